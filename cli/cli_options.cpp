#include "cli_options.h"

#include "conversion/name_pattern.h"
#include "preview/snapshot.h"
#include "support/timetext.h"
#include "tags/tag_texts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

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

// "--name=value" or "--name value"; a short option takes its value from the next argument.
struct Argument {
    QString name;
    std::optional<QString> inlineValue;
};

Argument splitArgument(const QString& arg)
{
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (arg.startsWith(QLatin1String("--")) && eq > 0)
        return {arg.left(eq), arg.mid(eq + 1)};
    return {arg, std::nullopt};
}

// One option of a command: the names it answers to, the value it takes, what the help says of it,
// and what it does with its value: an error text when the value is refused. The parser, the
// checks and the help text all read this one table.
template <typename Options> struct Option {
    enum Takes { Flag, Value, InlineValue }; // InlineValue: only as --name=VALUE, else absent
    QStringList names;
    Takes takes;
    QString valueName; // for the help: "P/F|TITLE"
    QString help;      // lines after the first start with '\n'
    QString missing;   // what to say when the value is missing; empty: "NAME needs a value"
    std::function<std::optional<QString>(Options&, const QString& name, const QString& value)> apply;
};

template <typename Options> using OptionTable = std::vector<Option<Options>>;

// The help lines of a table: names and value in a column of 25, then the help, wrapped as written.
template <typename Options> QString helpLines(const OptionTable<Options>& table)
{
    constexpr int kColumn = 27;
    QString text;
    for (const Option<Options>& o : table) {
        QString left = QStringLiteral("  ");
        if (!o.names.first().startsWith(QLatin1String("--")))
            left += o.names.join(QStringLiteral(", "));
        else
            left += QStringLiteral("    ") + o.names.join(QStringLiteral(", "));
        if (o.takes == Option<Options>::Value)
            left += QLatin1Char(' ') + o.valueName;
        else if (o.takes == Option<Options>::InlineValue)
            left += QStringLiteral("[=") + o.valueName + QLatin1Char(']');
        const QStringList lines = o.help.split(QLatin1Char('\n'));
        if (left.size() + 1 > kColumn)
            text += left + QLatin1Char('\n') + QString(kColumn, QLatin1Char(' ')) + lines.first() +
                    QLatin1Char('\n');
        else
            text += left.leftJustified(kColumn, QLatin1Char(' ')) + lines.first() + QLatin1Char('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(kColumn, QLatin1Char(' ')) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

// Reads the options of `table` from arguments[from...]; what is no option goes to `positional`
// (everything after "--" too). An error text names the argument refused.
template <typename Options>
std::optional<QString> parseOptions(const QStringList& arguments, qsizetype from,
                                    const OptionTable<Options>& table, Options& options,
                                    const std::function<void(const QString&)>& positional,
                                    const QString& unknownWhat)
{
    bool positionalOnly = false;
    for (qsizetype i = from; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        if (positionalOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            positionalOnly = true;
            continue;
        }
        const Argument split = splitArgument(arg);
        const auto found = std::find_if(table.begin(), table.end(), [&](const Option<Options>& o) {
            return o.names.contains(split.name);
        });
        if (found == table.end())
            return unknownWhat + arg;
        QString value;
        if (found->takes == Option<Options>::Value) {
            if (split.inlineValue)
                value = *split.inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            else
                return found->missing.isEmpty() ? split.name + QStringLiteral(" needs a value")
                                                : found->missing;
        } else if (found->takes == Option<Options>::InlineValue) {
            value = split.inlineValue.value_or(QString());
        } else if (split.inlineValue) {
            return split.name + QStringLiteral(" takes no value");
        }
        if (std::optional<QString> error = found->apply(options, split.name, value))
            return error;
    }
    return std::nullopt;
}

// Whole numbers only: "3", not "3.5" or "3x".
std::optional<int> wholeNumber(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

using ConvertOption = Option<ConvertOptions>;
using RecordOption = Option<RecordOptions>;

const OptionTable<ConvertOptions>& convertOptions()
{
    static const OptionTable<ConvertOptions> table = {
        {{QStringLiteral("-f"), QStringLiteral("--format")},
         ConvertOption::Value,
         QStringLiteral("P/F|TITLE"),
         QStringLiteral("output format: profile/format indices or a format's exact title\n"
                        "(default: the current format of the settings)"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             o.format = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-o"), QStringLiteral("--output")},
         ConvertOption::Value,
         QStringLiteral("DIR"),
         QStringLiteral("output folder (default: the settings' output folder)"),
         QStringLiteral("--output needs a folder"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             o.run.outputFolder = v;
             return std::nullopt;
         }},
        {{QStringLiteral("-j"), QStringLiteral("--jobs")},
         ConvertOption::Value,
         QStringLiteral("N"),
         QStringLiteral("files converted at the same time (default: the processor setting)"),
         QStringLiteral("--jobs needs a number of at least 1"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1)
                 return QStringLiteral("--jobs needs a number of at least 1");
             o.run.jobs = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--join")},
         ConvertOption::Flag,
         {},
         QStringLiteral("join all files into one output"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.join = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--trim")},
         ConvertOption::Value,
         QStringLiteral("START-END"),
         QStringLiteral("convert only this part of every file (hh:mm:ss-hh:mm:ss)"),
         QStringLiteral("--trim needs START-END"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const QString bad = QStringLiteral("--trim needs START-END as hh:mm:ss with END after START");
             const QStringList parts = v.split(QLatin1Char('-'));
             if (parts.size() != 2)
                 return bad;
             const Result<int64_t> start = TimeTextToMicroseconds(parts[0]);
             const Result<int64_t> end = TimeTextToMicroseconds(parts[1]);
             if (!start || !end || *end <= *start)
                 return bad;
             o.edits.trim = std::make_pair(*start, *end);
             return std::nullopt;
         }},
        {{QStringLiteral("--volume")},
         ConvertOption::Value,
         QStringLiteral("PERCENT"),
         QStringLiteral("audio volume, 100 is unchanged"),
         QStringLiteral("--volume needs a percentage from 0 to 5000"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 0 || *n > 5000)
                 return QStringLiteral("--volume needs a percentage from 0 to 5000");
             o.edits.volume = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--tag")},
         ConvertOption::Value,
         QStringLiteral("NAME=VALUE"),
         QStringLiteral("set a tag: title, artist, album, genre, year or track"),
         QStringLiteral("--tag needs NAME=VALUE"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             if (!v.contains(QLatin1Char('=')))
                 return QStringLiteral("--tag needs NAME=VALUE");
             const QString tag = v.section(QLatin1Char('='), 0, 0).trimmed().toLower();
             const QString text = v.section(QLatin1Char('='), 1);
             if (!tagNames().contains(tag))
                 return QStringLiteral("unknown tag: ") + tag + QStringLiteral(" (") +
                        tagNames().join(QStringLiteral(", ")) + QLatin1Char(')');
             if (const Status storable = checkTagValue(tag, text); !storable)
                 return QStringLiteral("--tag ") + storable.error();
             o.edits.tags << std::make_pair(tag, text);
             return std::nullopt;
         }},
        {{QStringLiteral("--keep-tree"), QStringLiteral("--no-keep-tree")},
         ConvertOption::Flag,
         {},
         QStringLiteral("repeat the subfolders of a FOLDER under the output folder (--no-keep-tree:\n"
                        "not, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             o.run.keepTree = name == QLatin1String("--keep-tree");
             return std::nullopt;
         }},
        {{QStringLiteral("--name-pattern")},
         ConvertOption::Value,
         QStringLiteral("PATTERN"),
         QStringLiteral("name outputs from tags, \"/\" making folders, e.g.\n"
                        "\"{albumartist}/{album}/{track:02} - {title}\"; fields: {title} {artist}\n"
                        "{albumartist} {album} {disc} {genre} {year} {track} {track:02}\n"
                        "{filename}; an empty PATTERN names outputs after their titles"),
         QStringLiteral("--name-pattern needs a pattern"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             if (const Status usable = checkNamePattern(v); !usable)
                 return QStringLiteral("--name-pattern \"") + v + QStringLiteral("\": ") + usable.error();
             o.run.namePattern = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--skip-existing"), QStringLiteral("--no-skip-existing")},
         ConvertOption::Flag,
         {},
         QStringLiteral("leave out files whose output exists and is newer than the file\n"
                        "(--no-skip-existing: convert them, whatever the setting)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             o.run.skipExisting = name == QLatin1String("--skip-existing");
             return std::nullopt;
         }},
        {{QStringLiteral("--no-split"), QStringLiteral("--split")},
         ConvertOption::Flag,
         {},
         QStringLiteral("encode a long sound file on one core only, even when it is\n"
                        "the only file left to convert (--split: on every core)"),
         {},
         [](ConvertOptions& o, const QString& name, const QString&) -> std::optional<QString> {
             o.run.splitLongAudio = name == QLatin1String("--split");
             return std::nullopt;
         }},
        {{QStringLiteral("--replaygain")},
         ConvertOption::Value,
         QStringLiteral("off|track|album"),
         QStringLiteral("write ReplayGain tags (-18 LUFS reference; album: per album tag)"),
         QStringLiteral("--replaygain needs off, track or album"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const QStringList modes{QStringLiteral("off"), QStringLiteral("track"), QStringLiteral("album")};
             const qsizetype mode = modes.indexOf(v.trimmed().toLower());
             if (mode < 0)
                 return QStringLiteral("--replaygain needs off, track or album");
             o.run.replayGain = static_cast<ReplayGainMode>(mode);
             return std::nullopt;
         }},
        // The target only after "=": a file name that follows is no target.
        {{QStringLiteral("--normalize")},
         ConvertOption::InlineValue,
         QStringLiteral("LUFS"),
         QStringLiteral("bring each output to this loudness (default -18), true peak\n"
                        "at most -1 dBTP; reads each file twice"),
         {},
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             double target = -18.0;
             if (!v.isEmpty()) {
                 bool ok = false;
                 target = v.trimmed().toDouble(&ok);
                 if (!ok || target < kMinNormalizeLufs || target > kMaxNormalizeLufs)
                     return QStringLiteral("--normalize needs a loudness from -70 to -5 LUFS");
             }
             o.run.normalizeLufs = target;
             return std::nullopt;
         }},
        {{QStringLiteral("--dry-run")},
         ConvertOption::Flag,
         {},
         QStringLiteral("print each task's option texts and convert nothing"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.dryRun = true;
             return std::nullopt;
         }},
        {{QStringLiteral("-y"), QStringLiteral("--yes")},
         ConvertOption::Flag,
         {},
         QStringLiteral("answer yes to questions (convert already converted files again)"),
         {},
         [](ConvertOptions& o, const QString&, const QString&) -> std::optional<QString> {
             o.yes = true;
             return std::nullopt;
         }},
    };
    return table;
}

// convert --dvd and the choices of its titles.
const OptionTable<ConvertOptions>& dvdOptions()
{
    static const OptionTable<ConvertOptions> table = {
        {{QStringLiteral("--dvd")},
         ConvertOption::Value,
         QStringLiteral("PATH"),
         QStringLiteral("the DVD in the drive PATH (/dev/sr0) or in the folder PATH that holds\n"
                        "VIDEO_TS, instead of files"),
         QStringLiteral("--dvd needs a DVD drive or a folder holding VIDEO_TS"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             if (v.isEmpty())
                 return QStringLiteral("--dvd needs a DVD drive or a folder holding VIDEO_TS");
             o.dvdPath = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--title")},
         ConvertOption::Value,
         QStringLiteral("N|all"),
         QStringLiteral("the title number as probe --dvd shows it, or every title\n"
                        "(default: the longest title)"),
         QStringLiteral("--title needs a title number from 1 to 99, or all"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             if (v == QLatin1String("all")) {
                 o.dvd.allTitles = true;
                 return std::nullopt;
             }
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1 || *n > 99)
                 return QStringLiteral("--title needs a title number from 1 to 99, or all");
             o.dvd.title = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--chapters")},
         ConvertOption::Value,
         QStringLiteral("A-B"),
         QStringLiteral("only chapters A to B of each title (default: all)"),
         QStringLiteral("--chapters needs A-B, two chapter numbers with A at most B"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             const QStringList parts = v.split(QLatin1Char('-'));
             const std::optional<int> a = parts.size() == 2 ? wholeNumber(parts[0]) : std::nullopt;
             const std::optional<int> b = parts.size() == 2 ? wholeNumber(parts[1]) : std::nullopt;
             if (!a || !b || *a < 1 || *b < *a || *b > 999)
                 return QStringLiteral("--chapters needs A-B, two chapter numbers with A at most B");
             o.dvd.chapters = std::make_pair(*a, *b);
             return std::nullopt;
         }},
        {{QStringLiteral("--audio")},
         ConvertOption::Value,
         QStringLiteral("ID"),
         QStringLiteral("the audio stream's ID as probe --dvd shows it (0x80 or 128);\n"
                        "0 converts no sound (default: the title's first audio stream)"),
         QStringLiteral("--audio needs a stream ID such as 0x80 or 128, or 0 for none"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             o.dvd.audio = streamId(v);
             if (!o.dvd.audio)
                 return QStringLiteral("--audio needs a stream ID such as 0x80 or 128, or 0 for none");
             return std::nullopt;
         }},
        {{QStringLiteral("--subtitle")},
         ConvertOption::Value,
         QStringLiteral("ID"),
         QStringLiteral("burn in this subtitle stream (0x20 or 32); 0 for none\n"
                        "(default: the title's first subtitle stream)"),
         QStringLiteral("--subtitle needs a stream ID such as 0x80 or 128, or 0 for none"),
         [](ConvertOptions& o, const QString&, const QString& v) -> std::optional<QString> {
             o.dvd.subtitle = streamId(v);
             if (!o.dvd.subtitle)
                 return QStringLiteral("--subtitle needs a stream ID such as 0x80 or 128, or 0 for none");
             return std::nullopt;
         }},
    };
    return table;
}

const OptionTable<RecordOptions>& recordOptions()
{
    static const OptionTable<RecordOptions> table = {
        {{QStringLiteral("--screen")},
         RecordOption::Flag,
         {},
         QStringLiteral("record the X11 screen"),
         {},
         [](RecordOptions& r, const QString&, const QString&) -> std::optional<QString> {
             r.screen = true;
             return std::nullopt;
         }},
        {{QStringLiteral("--region")},
         RecordOption::Value,
         QStringLiteral("X,Y,W,H"),
         QStringLiteral("only this part of the screen"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             const QStringList parts = v.split(QLatin1Char(','));
             std::array<int, 4> region{};
             bool ok = parts.size() == 4;
             for (int k = 0; ok && k < 4; ++k)
                 region[size_t(k)] = parts.at(k).toInt(&ok);
             if (!ok || region[0] < 0 || region[1] < 0 || region[2] <= 0 || region[3] <= 0)
                 return QStringLiteral("--region needs X,Y,W,H with a positive width and height, not ") + v;
             r.region = region;
             return std::nullopt;
         }},
        {{QStringLiteral("--sound")},
         RecordOption::Value,
         QStringLiteral("DEVICE"),
         QStringLiteral("AAC sound from the ALSA device DEVICE (-1 is ALSA's default, 0, 1, ...\n"
                        "the sound cards)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             if (!wholeNumber(v))
                 return QStringLiteral("--sound needs a device number (-1 for the default), not ") + v;
             r.soundDevice = v;
             return std::nullopt;
         }},
        {{QStringLiteral("--fps")},
         RecordOption::Value,
         QStringLiteral("N"),
         QStringLiteral("frames per second (default 5)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             const std::optional<int> n = wholeNumber(v);
             if (!n || *n < 1 || *n > 60)
                 return QStringLiteral("--fps needs a whole number from 1 to 60, not ") + v;
             r.framesPerSecond = *n;
             return std::nullopt;
         }},
        {{QStringLiteral("--seconds")},
         RecordOption::Value,
         QStringLiteral("N"),
         QStringLiteral("stop after N seconds (default: at SIGINT or SIGTERM)"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             bool ok = false;
             const double seconds = v.toDouble(&ok);
             if (!ok || !(seconds > 0) || seconds > 86400)
                 return QStringLiteral("--seconds needs a number of seconds above 0, not ") + v;
             r.seconds = seconds;
             return std::nullopt;
         }},
        {{QStringLiteral("-o"), QStringLiteral("--output")},
         RecordOption::Value,
         QStringLiteral("DIR"),
         QStringLiteral("the folder for the recording"),
         {},
         [](RecordOptions& r, const QString&, const QString& v) -> std::optional<QString> {
             if (v.isEmpty())
                 return QStringLiteral("-o needs an output folder");
             r.outputFolder = v;
             return std::nullopt;
         }},
    };
    return table;
}

template <typename Options>
OptionTable<Options> joined(const OptionTable<Options>& a, const OptionTable<Options>& b)
{
    OptionTable<Options> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

Command parseFormats(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Formats;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const Argument arg = splitArgument(arguments.at(i));
        if (arg.name != QLatin1String("--lang"))
            return invalid(QStringLiteral("unknown argument: ") + arguments.at(i));
        const std::optional<QString> value =
            arg.inlineValue ? arg.inlineValue
                            : (i + 1 < arguments.size() ? std::optional(arguments.at(++i)) : std::nullopt);
        const std::optional<int> language = value ? wholeNumber(*value) : std::nullopt;
        if (!language || *language < 0)
            return invalid(QStringLiteral("--lang needs a language number"));
        c.language = *language;
    }
    return c;
}

Command parseProbe(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Probe;
    if (arguments.size() > 2 && splitArgument(arguments.at(2)).name == QLatin1String("--dvd")) {
        const Argument arg = splitArgument(arguments.at(2));
        const qsizetype count = arg.inlineValue ? 3 : 4;
        const QString path = arg.inlineValue ? *arg.inlineValue : arguments.value(3);
        if (path.isEmpty() || arguments.size() != count)
            return invalid(QStringLiteral("probe --dvd needs exactly one DVD drive or folder"));
        c.probeDvd = true;
        c.probeFile = path;
        return c;
    }
    if (arguments.size() != 3)
        return invalid(QStringLiteral("probe needs exactly one file"));
    c.probeFile = arguments.at(2);
    return c;
}

Command parseSnapshot(const QStringList& arguments)
{
    if (arguments.size() != 5)
        return invalid(QStringLiteral("snapshot needs FILE TIME OUT"));
    const Result<int64_t> time = TimeTextToMicroseconds(arguments.at(3));
    if (!time)
        return invalid(QStringLiteral("snapshot needs TIME as hh:mm:ss or hh:mm:ss.zzz, not ") +
                       arguments.at(3));
    if (!snapshotFormatFor(arguments.at(4)))
        return invalid(QStringLiteral("snapshot writes .jpg, .jpeg or .bmp files, not ") + arguments.at(4));
    Command c;
    c.kind = Command::Snapshot;
    c.snapshotFile = arguments.at(2);
    c.snapshotTime = *time;
    c.snapshotOut = arguments.at(4);
    return c;
}

Command parseRecord(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Record;
    RecordOptions& r = c.record;
    // Recording takes no file names.
    std::optional<QString> stray;
    const std::optional<QString> error = parseOptions<RecordOptions>(
        arguments, 2, recordOptions(), r,
        [&](const QString& arg) {
            if (!stray)
                stray = QStringLiteral("unknown argument: ") + arg;
        },
        QStringLiteral("unknown argument: "));
    if (error || stray)
        return invalid(error ? *error : *stray);
    if (!r.screen)
        return invalid(QStringLiteral("record needs --screen (the screen is the only source here)"));
    if (r.outputFolder.isEmpty())
        return invalid(QStringLiteral("record needs -o DIR, the folder for the recording"));
    return c;
}

// The choices that belong together: DVD choices need a DVD, a DVD takes no files.
std::optional<QString> convertProblem(const ConvertOptions& o)
{
    const bool dvdChoices = o.dvd.title || o.dvd.allTitles || o.dvd.chapters || o.dvd.audio || o.dvd.subtitle;
    if (o.dvdPath.isEmpty() && dvdChoices)
        return QStringLiteral("--title, --chapters, --audio and --subtitle need --dvd PATH");
    if (!o.dvdPath.isEmpty() && !o.files.isEmpty())
        return QStringLiteral("convert --dvd converts the DVD's titles and takes no files (got ") +
               o.files.first() + QLatin1Char(')');
    if (o.dvd.title && o.dvd.allTitles)
        return QStringLiteral("--title takes one number or all, not both");
    if (o.dvdPath.isEmpty() && o.files.isEmpty())
        return QStringLiteral("convert needs at least one file");
    return std::nullopt;
}

Command parseConvert(const QStringList& arguments)
{
    Command c;
    c.kind = Command::Convert;
    ConvertOptions& o = c.convert;
    static const OptionTable<ConvertOptions> all = joined(convertOptions(), dvdOptions());
    std::optional<QString> error = parseOptions<ConvertOptions>(
        arguments, 2, all, o, [&](const QString& file) { o.files << file; },
        QStringLiteral("unknown option: "));
    if (!error)
        error = convertProblem(o);
    return error ? invalid(*error) : c;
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
               "  wavelorn-cli record --screen [--region X,Y,W,H] [--sound DEVICE] [--fps N] [--seconds N] "
               "-o DIR\n"
               "\n"
               "Convert options:\n") +
           helpLines(convertOptions()) +
           QStringLiteral(
               "\n"
               "A FOLDER adds every media file below it, in natural order; its other files are skipped and\n"
               "counted. The exit status is 0 only when every file was converted or skipped as up to date.\n"
               "\n"
               "probe --dvd describes the titles of the DVD in the drive PATH (such as /dev/sr0) or in the\n"
               "folder PATH that holds VIDEO_TS.\n"
               "\n"
               "convert --dvd converts titles of that DVD like files, with the convert options above:\n") +
           helpLines(dvdOptions()) +
           QStringLiteral(
               "\n"
               "snapshot writes the picture at TIME (hh:mm:ss or hh:mm:ss.zzz) as a JPEG of quality 90 or a "
               "BMP,\n"
               "as OUT's extension says, through the same decoding as the preview's snapshots.\n"
               "\n"
               "record records the X11 screen (or a region of it) as H.264 into an MP4 file in DIR, with "
               "the\n"
               "pointer drawn in, for N seconds or until SIGINT or SIGTERM; either way the file is finished\n"
               "and complete. It prints the file's name.\n") +
           helpLines(recordOptions());
}

Command parseCommandLine(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return {};
    const QString verb = arguments.at(1);
    if (verb == QLatin1String("-h") || verb == QLatin1String("--help") || verb == QLatin1String("help"))
        return {};
    const std::pair<const char*, Command (*)(const QStringList&)> verbs[] = {
        {"formats", parseFormats}, {"probe", parseProbe},     {"snapshot", parseSnapshot},
        {"record", parseRecord},   {"convert", parseConvert},
    };
    for (const auto& [name, parse] : verbs)
        if (verb == QLatin1String(name))
            return parse(arguments);
    return invalid(QStringLiteral("unknown command: ") + verb);
}

} // namespace wavelorn::cli
