#include "cli_options.h"

#include "conversion/name_pattern.h"
#include "preview/snapshot.h"
#include "support/timetext.h"
#include "tags/tag_texts.h"

namespace wavelorn::cli {

namespace {

Command invalid(const QString& why)
{
    Command c;
    c.kind = Command::Invalid;
    c.error = why;
    return c;
}

// A stream id as the DVD information text shows it ("0x80") or in decimal ("128").
std::optional<int> streamId(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    const int id =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    return ok && id >= 0 && id <= 0xFF ? std::optional<int>(id) : std::nullopt;
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  wavelorn-cli formats [--lang N]\n"
        "  wavelorn-cli convert [options] FILE|FOLDER...\n"
        "  wavelorn-cli convert [options] --dvd PATH [--title N|all] [--chapters A-B] [--audio ID]\n"
        "                                 [--subtitle ID]\n"
        "  wavelorn-cli probe FILE\n"
        "  wavelorn-cli probe --dvd PATH\n"
        "  wavelorn-cli snapshot FILE TIME OUT.jpg|OUT.bmp\n"
        "  wavelorn-cli record --screen [--region X,Y,W,H] [--sound DEVICE] [--fps N] [--seconds N] -o DIR\n"
        "\n"
        "Convert options:\n"
        "  -f, --format P/F|TITLE   output format: profile/format indices or a format's exact title\n"
        "                           (default: the current format of the settings)\n"
        "  -o, --output DIR         output folder (default: the settings' output folder)\n"
        "  -j, --jobs N             files converted at the same time (default: the processor setting)\n"
        "      --join               join all files into one output\n"
        "      --trim START-END     convert only this part of every file (hh:mm:ss-hh:mm:ss)\n"
        "      --volume PERCENT     audio volume, 100 is unchanged\n"
        "      --tag NAME=VALUE     set a tag: title, artist, album, genre, year or track\n"
        "      --keep-tree          repeat the subfolders of a FOLDER under the output folder\n"
        "      --name-pattern PATTERN\n"
        "                           name outputs from tags, \"/\" making folders, e.g.\n"
        "                           \"{albumartist}/{album}/{track:02} - {title}\"; fields: {title} "
        "{artist}\n"
        "                           {albumartist} {album} {disc} {genre} {year} {track} {track:02}\n"
        "                           {filename}; an empty PATTERN names outputs after their titles\n"
        "      --skip-existing      leave out files whose output exists and is newer than the file\n"
        "      --no-keep-tree, --no-skip-existing   turn the setting off for this run\n"
        "      --no-split           encode a long sound file on one core only, even when it is\n"
        "                           the only file left to convert (--split: on every core)\n"
        "      --replaygain off|track|album\n"
        "                           write ReplayGain tags (-18 LUFS reference; album: per album tag)\n"
        "      --normalize[=LUFS]   bring each output to this loudness (default -18), true peak\n"
        "                           at most -1 dBTP; reads each file twice\n"
        "      --dry-run            print each task's option texts and convert nothing\n"
        "  -y, --yes                answer yes to questions (convert already converted files again)\n"
        "\n"
        "A FOLDER adds every media file below it, in natural order; its other files are skipped and\n"
        "counted. The exit status is 0 only when every file was converted or skipped as up to date.\n"
        "\n"
        "probe --dvd describes the titles of the DVD in the drive PATH (such as /dev/sr0) or in the\n"
        "folder PATH that holds VIDEO_TS.\n"
        "\n"
        "convert --dvd converts titles of that DVD like files, with the convert options above:\n"
        "  --title N|all            the title number as probe --dvd shows it, or every title\n"
        "                           (default: the longest title)\n"
        "  --chapters A-B           only chapters A to B of each title (default: all)\n"
        "  --audio ID               the audio stream's ID as probe --dvd shows it (0x80 or 128);\n"
        "                           0 converts no sound (default: the title's first audio stream)\n"
        "  --subtitle ID            burn in this subtitle stream (0x20 or 32); 0 for none\n"
        "                           (default: the title's first subtitle stream)\n"
        "\n"
        "snapshot writes the picture at TIME (hh:mm:ss or hh:mm:ss.zzz) as a JPEG of quality 90 or a BMP,\n"
        "as OUT's extension says, through the same decoding as the preview's snapshots.\n"
        "\n"
        "record records the X11 screen (or the region X,Y,W,H of it) as H.264 into an MP4 file in DIR,\n"
        "with the pointer drawn in and, with --sound, AAC sound from the ALSA device DEVICE (-1 is\n"
        "ALSA's default, 0, 1, ... the sound cards), at N frames per second (default 5), for N seconds\n"
        "or until SIGINT or SIGTERM; either way the file is finished and complete. It prints the file's\n"
        "name.\n");
}

Command parseCommandLine(const QStringList& arguments)
{
    Command c;
    if (arguments.size() < 2)
        return c;
    const QString verb = arguments.at(1);
    if (verb == QLatin1String("-h") || verb == QLatin1String("--help") || verb == QLatin1String("help"))
        return c;

    auto valueOf = [&arguments](qsizetype& i, QString& value) {
        const QString arg = arguments.at(i);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            return true;
        }
        if (i + 1 >= arguments.size())
            return false;
        value = arguments.at(++i);
        return true;
    };
    auto nameOf = [](const QString& arg) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        return arg.startsWith(QLatin1String("--")) && eq > 0 ? arg.left(eq) : arg;
    };

    if (verb == QLatin1String("formats")) {
        c.kind = Command::Formats;
        for (qsizetype i = 2; i < arguments.size(); ++i) {
            QString value;
            if (nameOf(arguments.at(i)) != QLatin1String("--lang") || !valueOf(i, value))
                return invalid(QStringLiteral("unknown argument: ") + arguments.at(i));
            bool ok = false;
            c.language = value.toInt(&ok);
            if (!ok || c.language < 0)
                return invalid(QStringLiteral("--lang needs a language number"));
        }
        return c;
    }
    if (verb == QLatin1String("probe")) {
        if (arguments.size() > 2 && nameOf(arguments.at(2)) == QLatin1String("--dvd")) {
            qsizetype i = 2;
            QString path;
            if (!valueOf(i, path) || path.isEmpty() || i + 1 != arguments.size())
                return invalid(QStringLiteral("probe --dvd needs exactly one DVD drive or folder"));
            c.kind = Command::Probe;
            c.probeDvd = true;
            c.probeFile = path;
            return c;
        }
        if (arguments.size() != 3)
            return invalid(QStringLiteral("probe needs exactly one file"));
        c.kind = Command::Probe;
        c.probeFile = arguments.at(2);
        return c;
    }
    if (verb == QLatin1String("snapshot")) {
        if (arguments.size() != 5)
            return invalid(QStringLiteral("snapshot needs FILE TIME OUT"));
        const std::optional<int64_t> time = TimeTextToMicroseconds(arguments.at(3));
        if (!time)
            return invalid(QStringLiteral("snapshot needs TIME as hh:mm:ss or hh:mm:ss.zzz, not ") +
                           arguments.at(3));
        if (!snapshotFormatFor(arguments.at(4)))
            return invalid(QStringLiteral("snapshot writes .jpg, .jpeg or .bmp files, not ") +
                           arguments.at(4));
        c.kind = Command::Snapshot;
        c.snapshotFile = arguments.at(2);
        c.snapshotTime = *time;
        c.snapshotOut = arguments.at(4);
        return c;
    }
    if (verb == QLatin1String("record")) {
        c.kind = Command::Record;
        RecordOptions& r = c.record;
        for (qsizetype i = 2; i < arguments.size(); ++i) {
            const QString name = nameOf(arguments.at(i));
            QString value;
            if (name == QLatin1String("--screen")) {
                r.screen = true;
                continue;
            }
            if (name != QLatin1String("--region") && name != QLatin1String("--sound") &&
                name != QLatin1String("--fps") && name != QLatin1String("--seconds") &&
                name != QLatin1String("-o") && name != QLatin1String("--output"))
                return invalid(QStringLiteral("unknown argument: ") + arguments.at(i));
            if (!valueOf(i, value))
                return invalid(name + QStringLiteral(" needs a value"));
            bool ok = false;
            if (name == QLatin1String("--region")) {
                const QStringList parts = value.split(QLatin1Char(','));
                std::array<int, 4> region{};
                ok = parts.size() == 4;
                for (int k = 0; ok && k < 4; ++k)
                    region[size_t(k)] = parts.at(k).toInt(&ok);
                if (!ok || region[0] < 0 || region[1] < 0 || region[2] <= 0 || region[3] <= 0)
                    return invalid(
                        QStringLiteral("--region needs X,Y,W,H with a positive width and height, not ") +
                        value);
                r.region = region;
            } else if (name == QLatin1String("--sound")) {
                value.toInt(&ok);
                if (!ok)
                    return invalid(
                        QStringLiteral("--sound needs a device number (-1 for the default), not ") + value);
                r.soundDevice = value;
            } else if (name == QLatin1String("--fps")) {
                r.framesPerSecond = value.toInt(&ok);
                if (!ok || r.framesPerSecond < 1 || r.framesPerSecond > 60)
                    return invalid(QStringLiteral("--fps needs a whole number from 1 to 60, not ") + value);
            } else if (name == QLatin1String("--seconds")) {
                const double seconds = value.toDouble(&ok);
                if (!ok || !(seconds > 0) || seconds > 86400)
                    return invalid(QStringLiteral("--seconds needs a number of seconds above 0, not ") +
                                   value);
                r.seconds = seconds;
            } else {
                if (value.isEmpty())
                    return invalid(QStringLiteral("-o needs an output folder"));
                r.outputFolder = value;
            }
        }
        if (!r.screen)
            return invalid(QStringLiteral("record needs --screen (the screen is the only source here)"));
        if (r.outputFolder.isEmpty())
            return invalid(QStringLiteral("record needs -o DIR, the folder for the recording"));
        return c;
    }
    if (verb != QLatin1String("convert"))
        return invalid(QStringLiteral("unknown command: ") + verb);

    c.kind = Command::Convert;
    ConvertOptions& o = c.convert;
    bool filesOnly = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        if (filesOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            o.files << arg;
            continue;
        }
        const QString name = nameOf(arg);
        QString value;
        if (name == QLatin1String("--")) {
            filesOnly = true;
        } else if (name == QLatin1String("--join")) {
            o.join = true;
        } else if (name == QLatin1String("--keep-tree") || name == QLatin1String("--no-keep-tree")) {
            o.keepTree = name == QLatin1String("--keep-tree");
        } else if (name == QLatin1String("--split") || name == QLatin1String("--no-split")) {
            o.splitLongAudio = name == QLatin1String("--split");
        } else if (name == QLatin1String("--skip-existing") || name == QLatin1String("--no-skip-existing")) {
            o.skipExisting = name == QLatin1String("--skip-existing");
        } else if (name == QLatin1String("--name-pattern")) {
            if (!valueOf(i, value))
                return invalid(QStringLiteral("--name-pattern needs a pattern"));
            const QString problem = namePatternProblem(value);
            if (!problem.isEmpty())
                return invalid(QStringLiteral("--name-pattern \"") + value + QStringLiteral("\": ") +
                               problem);
            o.namePattern = value;
        } else if (name == QLatin1String("--dvd")) {
            if (!valueOf(i, o.dvdPath) || o.dvdPath.isEmpty())
                return invalid(QStringLiteral("--dvd needs a DVD drive or a folder holding VIDEO_TS"));
        } else if (name == QLatin1String("--title")) {
            bool ok = false;
            int n = 0;
            if (valueOf(i, value) && value == QLatin1String("all"))
                o.dvdAllTitles = true;
            else if (n = value.toInt(&ok), ok && n >= 1 && n <= 99)
                o.dvdTitle = n;
            else
                return invalid(QStringLiteral("--title needs a title number from 1 to 99, or all"));
        } else if (name == QLatin1String("--chapters")) {
            const QString bad = QStringLiteral("--chapters needs A-B, two chapter numbers with A at most B");
            if (!valueOf(i, value))
                return invalid(bad);
            const QStringList parts = value.split(QLatin1Char('-'));
            bool okA = false, okB = false;
            const int a = parts.size() == 2 ? parts[0].toInt(&okA) : 0;
            const int b = parts.size() == 2 ? parts[1].toInt(&okB) : 0;
            if (!okA || !okB || a < 1 || b < a || b > 999)
                return invalid(bad);
            o.dvdChapters = std::make_pair(a, b);
        } else if (name == QLatin1String("--audio") || name == QLatin1String("--subtitle")) {
            std::optional<int> id;
            if (!valueOf(i, value) || !(id = streamId(value)))
                return invalid(name +
                               QStringLiteral(" needs a stream ID such as 0x80 or 128, or 0 for none"));
            (name == QLatin1String("--audio") ? o.dvdAudio : o.dvdSubtitle) = id;
        } else if (name == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else if (name == QLatin1String("-y") || name == QLatin1String("--yes")) {
            o.yes = true;
        } else if (name == QLatin1String("-f") || name == QLatin1String("--format")) {
            if (!valueOf(i, o.format))
                return invalid(QStringLiteral("--format needs a value"));
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            if (!valueOf(i, o.outputFolder))
                return invalid(QStringLiteral("--output needs a folder"));
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            bool ok = false;
            if (!valueOf(i, value) || (o.jobs = value.toInt(&ok), !ok) || o.jobs < 1)
                return invalid(QStringLiteral("--jobs needs a number of at least 1"));
        } else if (name == QLatin1String("--volume")) {
            bool ok = false;
            int v = 0;
            if (!valueOf(i, value) || (v = value.toInt(&ok), !ok) || v < 0 || v > 5000)
                return invalid(QStringLiteral("--volume needs a percentage from 0 to 5000"));
            o.volume = v;
        } else if (name == QLatin1String("--trim")) {
            if (!valueOf(i, value))
                return invalid(QStringLiteral("--trim needs START-END"));
            const QStringList parts = value.split(QLatin1Char('-'));
            const QString bad = QStringLiteral("--trim needs START-END as hh:mm:ss with END after START");
            if (parts.size() != 2)
                return invalid(bad);
            const std::optional<int64_t> start = TimeTextToMicroseconds(parts[0]);
            const std::optional<int64_t> end = TimeTextToMicroseconds(parts[1]);
            if (!start.has_value() || !end.has_value() || end.value() <= start.value())
                return invalid(bad);
            o.trim = std::make_pair(start.value(), end.value());
        } else if (name == QLatin1String("--replaygain")) {
            const QStringList modes{QStringLiteral("off"), QStringLiteral("track"), QStringLiteral("album")};
            if (!valueOf(i, value) || !modes.contains(value.trimmed().toLower()))
                return invalid(QStringLiteral("--replaygain needs off, track or album"));
            o.replayGain = static_cast<ReplayGainMode>(modes.indexOf(value.trimmed().toLower()));
        } else if (name == QLatin1String("--normalize")) {
            // The target only after "=": a file name that follows is no target.
            double target = -18.0;
            if (arg.contains(QLatin1Char('='))) {
                bool ok = false;
                target = arg.section(QLatin1Char('='), 1).trimmed().toDouble(&ok);
                if (!ok || target < kMinNormalizeLufs || target > kMaxNormalizeLufs)
                    return invalid(QStringLiteral("--normalize needs a loudness from -70 to -5 LUFS"));
            }
            o.normalizeLufs = target;
        } else if (name == QLatin1String("--tag")) {
            if (!valueOf(i, value) || !value.contains(QLatin1Char('=')))
                return invalid(QStringLiteral("--tag needs NAME=VALUE"));
            const QString tag = value.section(QLatin1Char('='), 0, 0).trimmed().toLower();
            const QString text = value.section(QLatin1Char('='), 1);
            if (!tagNames().contains(tag))
                return invalid(QStringLiteral("unknown tag: ") + tag + QStringLiteral(" (") +
                               tagNames().join(QStringLiteral(", ")) + QLatin1Char(')'));
            const QString problem = tagValueProblem(tag, text);
            if (!problem.isEmpty())
                return invalid(QStringLiteral("--tag ") + problem);
            o.tags << std::make_pair(tag, text);
        } else {
            return invalid(QStringLiteral("unknown option: ") + arg);
        }
    }
    const bool dvdChoices = o.dvdTitle || o.dvdAllTitles || o.dvdChapters || o.dvdAudio || o.dvdSubtitle;
    if (o.dvdPath.isEmpty() && dvdChoices)
        return invalid(QStringLiteral("--title, --chapters, --audio and --subtitle need --dvd PATH"));
    if (!o.dvdPath.isEmpty() && !o.files.isEmpty())
        return invalid(QStringLiteral("convert --dvd converts the DVD's titles and takes no files (got ") +
                       o.files.first() + QLatin1Char(')'));
    if (o.dvdTitle && o.dvdAllTitles)
        return invalid(QStringLiteral("--title takes one number or all, not both"));
    if (o.dvdPath.isEmpty() && o.files.isEmpty())
        return invalid(QStringLiteral("convert needs at least one file"));
    return c;
}

} // namespace wavelorn::cli
