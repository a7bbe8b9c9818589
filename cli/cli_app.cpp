// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_app.h"

#include "core/media_paths.h"
#include "core/program.h"
#include "core/unix_signals.h"
#include "support/qt_dispatcher.h"
#include "conversion/library_mirror.h"
#include "conversion/run_control.h"
#include "dvd/dvd_info_text.h"
#include "dvd/dvd_plugin.h"
#include "engine/capture/capture_input.h"
#include "engine/probe/decoder.h"
#include "media/cue_sheet.h"
#include "media/dvd_session.h"
#include "media/media_loader.h"
#include "preview/snapshot.h"
#include "profiles/format_names.h"
#include "recording/recording_task.h"
#include "support/file_names.h"
#include "support/translation.h"
#include "terminal_progress.h"
#include "terminal_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace wavelorn::cli {

namespace {

// How much besides the data and the errors the command prints; set once the command line is read.
Verbosity verbosity = Verbosity::Normal;

// Data: what the command was asked to print, and nothing else, goes to the standard output, so that
// a pipe or a file gets only that. Messages of other parts may carry a file's name or tags: no
// control character of theirs reaches the terminal, and bytes of a name that are not UTF-8 print
// escaped, never raw.
void printOut(const QString& text)
{
    // The flush after each write makes a line reach a pipe or file at once, in order with the
    // messages that printErr writes to the standard error.
    std::fputs(terminalText(filenames::escaped(text), LineBreaks::Keep).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The progress of the conversion under way, whose live area on the terminal a message must not land
// in; set by ProgressUnderMessages while the run lasts. User-interface thread only.
TerminalProgress* runProgress = nullptr;

// Every message to the standard error goes through here, so the live progress area is cleared and
// redrawn around each one. Outside a conversion runProgress is null and clearLiveArea is not
// called.
void printErr(const QString& text)
{
    // The message goes where the live area was, and the area comes back under it.
    const bool cleared = runProgress && runProgress->clearLiveArea();
    std::fputs(terminalText(filenames::escaped(text), LineBreaks::Keep).toUtf8().constData(), stderr);
    std::fflush(stderr);
    // The area is redrawn only when it was actually cleared, so a message printed while nothing
    // was drawn leaves no stray progress lines under it.
    if (cleared)
        runProgress->update();
}

// Progress, summaries and warnings: on the standard error, and not at all with --quiet.
void printInfo(const QString& text)
{
    if (verbosity != Verbosity::Quiet)
        printErr(text);
}

// What only --verbose prints.
void printDetail(const QString& text)
{
    if (verbosity == Verbosity::Verbose)
        printErr(text);
}

// Points runProgress at a run's progress for exactly the scope of this object. The destructor
// resets it to null rather than to any earlier value, so only one may live at a time. Copying is
// deleted because a copy's destructor would clear the pointer while the progress still runs.
class ProgressUnderMessages {
public:
    explicit ProgressUnderMessages(TerminalProgress& progress) { runProgress = &progress; }
    ~ProgressUnderMessages() { runProgress = nullptr; }
    ProgressUnderMessages(const ProgressUnderMessages&) = delete;
    ProgressUnderMessages& operator=(const ProgressUnderMessages&) = delete;
};

// Failures are written where a person running the command sees them; nothing is mailed.
struct StderrSink : ErrorSink {
    // The mark is ignored: on the command line only the message is shown, prefixed with "error: ".
    void reportError(const QString& message, const QString& mark) override
    {
        Q_UNUSED(mark);
        printErr(QStringLiteral("error: ") + message + QLatin1Char('\n'));
    }
};

// One object answers both the conversion's questions and the media-kind question. Its only state
// is yes, taken from --yes.
struct Answers : ConversionQuestions, MediaKindQuestion {
    bool yes = false;
    // Without --yes, the question is printed together with a hint about --yes, and the answer is
    // no, so already-converted items are not converted again.
    bool convertAgain() override
    {
        if (!yes)
            printInfo(Translate(QStringLiteral("Some items are already converted. Convert them again?")) +
                      QStringLiteral(" (no: pass --yes to convert them again)\n"));
        return yes;
    }
    void warn(const QString& message) override
    {
        printInfo(QStringLiteral("warning: ") + message + QLatin1Char('\n'));
    }
    // The command line starts from an empty list, so this is never asked; --yes would answer it.
    bool confirmReplace(const QString&) override { return yes; }
};

// Loading never cancels and shows nothing as it goes. Load failures are reported afterwards from
// LoadResult's failures in loadSources.
struct QuietLoading : LoadingView {
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void showLoadError(const QString&) override {}
};

// Folders, settings and translation; the caller reads the catalogue once its arguments hold, so a
// wrong language is refused before the catalogue is read in it. The program's failures go to `errors`.
std::unique_ptr<Program> makeProgram(ErrorSink& errors, int language = -1, bool makeFolders = true)
{
    // The error sink is set before prepareFoldersAndSettings, so failures there already reach the
    // caller's sink. A language of 0 or more overrides the stored setting after the settings are
    // read and before loadTranslation, so the translation is loaded in that language; -1 keeps the
    // stored one.
    const FolderEnvironment env = FolderEnvironment::fromSystem();
    const AppFolders folders = AppFolders::fromEnvironment(env);
    auto program = std::make_unique<Program>(env, std::make_unique<IniSettingsStorage>(folders.configFile));
    program->setErrorSink(errors);
    program->prepareFoldersAndSettings(QLocale::system().language(), makeFolders);
    if (language >= 0)
        program->settings.language = language;
    program->loadTranslation();
    return program;
}

// Trims the text first, so " 192 " becomes 192. Empty or non-numeric text becomes JSON null
// instead of 0, so a reader can tell "not set" from a real zero.
QJsonValue numberOrNull(const QString& text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? QJsonValue(n) : QJsonValue(QJsonValue::Null);
}

// Describes format f of profile p. "names" gathers every name that points at this pair, while
// "name" is the short one. The extension loses one leading dot, e.g. ".mp3" becomes "mp3". The id
// is "p/f", e.g. "2/5".
QJsonObject formatJson(const Catalogue& c, const QList<FormatName>& names, int p, int f)
{
    const Format& format = c.Profiles[p].Formats[f];
    QJsonArray all;
    for (const FormatName& n : names)
        if (n.profileIndex == p && n.formatIndex == f)
            all.append(n.name);
    QString extension = format.FormatExt.trimmed();
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return QJsonObject{
        {QStringLiteral("profileIndex"), p},
        {QStringLiteral("formatIndex"), f},
        {QStringLiteral("id"), QStringLiteral("%1/%2").arg(p).arg(f)},
        {QStringLiteral("name"), shortFormatName(names, p, f)},
        {QStringLiteral("names"), all},
        {QStringLiteral("title"), format.Title},
        {QStringLiteral("profile"), c.Profiles[p].Title},
        {QStringLiteral("extension"), extension},
        {QStringLiteral("audioOnly"), format.isAudio()},
        {QStringLiteral("audioCodec"), format.AudioCodecName},
        {QStringLiteral("audioBitRate"), numberOrNull(format.AudioBitRate)},
        {QStringLiteral("sampleRate"), numberOrNull(format.SampleRate)},
        {QStringLiteral("channels"), numberOrNull(format.Channel)},
        {QStringLiteral("videoCodec"), format.VideoCodecName},
        {QStringLiteral("width"), numberOrNull(format.Width)},
        {QStringLiteral("height"), numberOrNull(format.Height)},
    };
}

int runFormats(const Command& command)
{
    const int language = command.language;
    StderrSink sink;
    // Listing formats reads the catalogue and the settings and makes no folder of the user's.
    auto program = makeProgram(sink, language, false);
    const Translation& translation = program->translation;
    // Language 0 is never refused here. A higher number is refused when the translation file has
    // no such language, e.g. --lang 5 with three languages. The list of known languages is built
    // as "0 name, 1 name, ..."; when the file gives no names, it falls back to "0 English".
    if (language > 0 && language >= translation.languageCount()) {
        QString known;
        const QStringList names = translation.languageNames();
        for (int n = 0; n < names.size(); ++n)
            known +=
                QStringLiteral("%1%2 %3").arg(n == 0 ? QString() : QStringLiteral(", ")).arg(n).arg(names[n]);
        printErr(QStringLiteral("wavelorn-cli: --lang %1 is not a language of the translation file %2 (%3)\n")
                     .arg(language)
                     .arg(terminalText(program->folders.LanguagesFolder + QStringLiteral("/transl.dat")),
                          known.isEmpty() ? QStringLiteral("0 English") : known));
        return 2;
    }
    // The catalogue is read only after the language has passed the check, so its names come in the
    // chosen language.
    program->loadCatalogue();
    const Catalogue& c = program->catalogue;
    // The names are computed once and shared by all three output forms below.
    const QList<FormatName> names = formatNames(c.Profiles, c.CustomProfilesIndex);
    if (command.names) {
        for (const FormatName& n : names)
            printOut(n.name + QLatin1Char('\n'));
        return 0;
    }
    if (command.json) {
        QJsonArray all;
        for (int p = 0; p < c.Profiles.size(); ++p)
            for (int f = 0; f < c.Profiles[p].Formats.size(); ++f)
                all.append(formatJson(c, names, p, f));
        // The JSON text is written directly, not through printOut, whose escaping could alter the
        // document's text.
        std::fputs(QJsonDocument(all).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // Profiles without formats are left out. Each format prints as "p/f", its short name or "-",
    // and its title, separated by tabs.
    for (int p = 0; p < c.Profiles.size(); ++p) {
        if (c.Profiles[p].Formats.isEmpty())
            continue;
        printOut(c.Profiles[p].Title + QLatin1Char('\n'));
        for (int f = 0; f < c.Profiles[p].Formats.size(); ++f) {
            const QString name = shortFormatName(names, p, f);
            printOut(QStringLiteral("%1/%2\t%3\t%4\n")
                         .arg(p)
                         .arg(f)
                         .arg(name.isEmpty() ? QStringLiteral("-") : name, c.Profiles[p].Formats[f].Title));
        }
    }
    return 0;
}

// The names a list gives: the file FILE, or the standard input for "-". Nothing, after saying why,
// when it cannot be read.
std::optional<QStringList> readNameList(const QString& list, bool nulSeparated)
{
    // "-" reads the standard input, which is read to its end but never closed; a named file is
    // opened in binary mode so its bytes reach namesFromList unchanged.
    const bool standardInput = list == QLatin1String("-");
    std::FILE* file = standardInput ? stdin : std::fopen(filenames::toStd(list).c_str(), "rb");
    QByteArray bytes;
    if (file) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, qsizetype(got));
    }
    // The read failed if the file could not be opened or a read set the error flag. errno is
    // captured before fclose, which could change it.
    const bool failed = !file || std::ferror(file);
    const int error = errno;
    if (file && !standardInput)
        std::fclose(file);
    if (failed) {
        printErr(QStringLiteral("error: cannot read the list of files ") + terminalText(list) +
                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('\n'));
        return std::nullopt;
    }
    // nulSeparated tells namesFromList how the bytes separate the names.
    return namesFromList(bytes, nulSeparated);
}

// The files named on the command line, "-" and --files-from replaced by the names they give.
std::optional<QStringList> namedFiles(const QStringList& given, const QString& filesFrom, bool nulSeparated)
{
    // Names keep their order. Each "-" is replaced in place by the names read from the standard
    // input, and the --files-from names come after all the others. A list that cannot be read ends
    // the whole thing with nullopt; its reason was already printed.
    QStringList files;
    for (const QString& name : given) {
        if (name != QLatin1String("-")) {
            files << name;
            continue;
        }
        const std::optional<QStringList> listed = readNameList(name, nulSeparated);
        if (!listed)
            return std::nullopt;
        files << *listed;
    }
    if (!filesFrom.isEmpty()) {
        const std::optional<QStringList> listed = readNameList(filesFrom, nulSeparated);
        if (!listed)
            return std::nullopt;
        files << *listed;
    }
    return files;
}

// Microseconds to seconds, e.g. 2500000 becomes 2.5.
double seconds(int64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

// Tags are included only when non-empty, and year and track only when positive, so a missing tag
// is an absent key rather than an empty value. Each stream gets its index and a type; only
// picture, video and sound streams carry the common and detailed keys.
QJsonObject probeJson(const QString& file, engine::Decoder& decoder)
{
    const engine::FileStreamInfo info = decoder.fileStreamInfo();
    QJsonObject tags;
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &info.Title}, {"artist", &info.Author},   {"album", &info.Album},
        {"genre", &info.Genre}, {"comment", &info.Comment}, {"copyright", &info.Copyright}};
    for (const auto& [key, text] : texts)
        if (!text->empty())
            tags.insert(QLatin1String(key), filenames::forDisplay(filenames::fromBytes(*text)));
    if (info.Year > 0)
        tags.insert(QStringLiteral("year"), info.Year);
    if (info.Track > 0)
        tags.insert(QStringLiteral("track"), info.Track);
    QJsonArray streams;
    for (int i = 0; i < decoder.streamCount(); ++i) {
        QJsonObject stream{{QStringLiteral("index"), i}};
        // The keys every picture and sound stream has.
        const auto common = [&](const auto& info) {
            stream.insert(QStringLiteral("codec"), QString::fromStdString(info.CodecName));
            stream.insert(QStringLiteral("language"), QString::fromStdString(info.Language));
            stream.insert(QStringLiteral("duration"), seconds(info.DurationScaled));
            stream.insert(QStringLiteral("bitRate"), qint64(info.BitRate));
        };
        // Attached pictures share the video branch; the type is checked for a picture first so
        // that a cover is not reported as "video".
        if (decoder.isAttachedPicture(i) || decoder.isVideoStream(i)) {
            const engine::VideoStreamInfo v = decoder.videoStreamInfo(i);
            stream.insert(QStringLiteral("type"),
                          decoder.isAttachedPicture(i) ? QStringLiteral("picture") : QStringLiteral("video"));
            common(v);
            stream.insert(QStringLiteral("width"), v.Width);
            stream.insert(QStringLiteral("height"), v.Height);
            // A zero denominator gives 0.0 instead of a division by zero; 30000/1001, for example,
            // gives about 29.97.
            stream.insert(QStringLiteral("frameRate"),
                          v.FrameRate.den > 0 ? double(v.FrameRate.num) / double(v.FrameRate.den) : 0.0);
            stream.insert(QStringLiteral("aspectRatio"), v.AspectRatio);
        } else if (decoder.isAudioStream(i)) {
            const engine::AudioStreamInfo a = decoder.audioStreamInfo(i);
            stream.insert(QStringLiteral("type"), QStringLiteral("audio"));
            common(a);
            stream.insert(QStringLiteral("channels"), a.Channels);
            stream.insert(QStringLiteral("sampleRate"), a.SampleRate);
        } else {
            stream.insert(QStringLiteral("type"),
                          decoder.isSubtitleStream(i) ? QStringLiteral("subtitle") : QStringLiteral("other"));
        }
        streams.append(stream);
    }
    return QJsonObject{{QStringLiteral("file"), filenames::escaped(file)},
                       {QStringLiteral("duration"), seconds(info.Duration)},
                       {QStringLiteral("bitRate"), qint64(info.BitRate)},
                       {QStringLiteral("tags"), tags},
                       {QStringLiteral("streams"), streams}};
}

// "m:ss.fff" of a span's end in samples.
QString spanTime(int64_t sample, int rate)
{
    // Rounds to the nearest millisecond: sample 66150 at 44100 gives (66150000 + 22050) / 44100 =
    // 1500 ms, printed "0:01.500". Minutes are not folded into hours (3723000 ms prints
    // "62:03.000"), and a rate of 0 prints "0:00.000".
    const int64_t ms = rate > 0 ? (sample * 1000 + rate / 2) / rate : 0;
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The tracks of a cue sheet with their spans of the images, as loading divides them; false, said
// on the standard error, when the sheet or one of its images cannot be used.
bool probeCueSheet(const QString& file, bool json, QJsonArray& all)
{
    // Prints the error, adds an error entry when the output is JSON, and returns false, so each
    // failure below is a single return refuse(...).
    auto refuse = [&](const QString& error) {
        printErr(terminalText(file) + QStringLiteral(": ") + error + QLatin1Char('\n'));
        if (json)
            all.append(QJsonObject{{QStringLiteral("file"), filenames::escaped(file)},
                                   {QStringLiteral("error"), filenames::forDisplay(error)}});
        return false;
    };
    const Result<CueSheet> sheet = readCueSheet(file);
    if (!sheet)
        return refuse(sheet.error());
    QJsonArray tracks;
    QString text = QStringLiteral("Cue sheet: %1\nAlbum: %2\nPerformer: %3\nTracks: %4\n")
                       .arg(filenames::forDisplay(file), sheet->Title, sheet->Performer)
                       .arg(sheet->Tracks.size());
    // An image that no track uses is not resolved or opened, so it cannot fail the sheet.
    for (int f = 0; f < sheet->Files.size(); ++f) {
        if (std::none_of(sheet->Tracks.begin(), sheet->Tracks.end(),
                         [f](const CueTrack& t) { return t.FileIndex == f; }))
            continue;
        const Result<QString> image = resolveCueFile(file, sheet->Files[f]);
        if (!image)
            return refuse(image.error());
        engine::Decoder decoder;
        if (!decoder.loadFile(filenames::toStd(*image)))
            return refuse(filenames::forDisplay(*image) + QStringLiteral(": ") +
                          filenames::fromBytes(decoder.lastErrMsg()));
        // The rate comes from the first sound stream with a positive rate; span samples and times
        // below are all in that rate.
        int rate = 0;
        for (int s = 0; s < decoder.streamCount() && rate <= 0; ++s)
            if (decoder.isAudioStream(s))
                rate = decoder.audioStreamInfo(s).SampleRate;
        if (rate <= 0)
            return refuse(filenames::forDisplay(*image) + QStringLiteral(": no sound to divide into tracks"));
        // The image's length in samples, rounded, treating Duration as microseconds as seconds()
        // does: 180000000 µs at 44100 gives 7938000.
        const int64_t imageSamples = (decoder.fileStreamInfo().Duration * rate + 500000) / 1000000;
        // Holds one span per track of file f, in the sheet's track order, which is why k advances
        // only on tracks whose FileIndex is f.
        const std::vector<CueSpan> spans = spansOf(*sheet, f, rate);
        size_t k = 0;
        for (const CueTrack& track : sheet->Tracks) {
            if (track.FileIndex != f)
                continue;
            const CueSpan span = spans[k++];
            // A negative End marks a track that runs to the end of its image, so the image's own
            // length closes it.
            const int64_t end = span.End >= 0 ? span.End : imageSamples;
            // A track without its own performer takes the sheet's.
            const QString performer = track.Performer.isEmpty() ? sheet->Performer : track.Performer;
            text += QStringLiteral("  %1  %2-%3  %4%5  [%6]\n")
                        .arg(track.Number, 2, 10, QLatin1Char('0'))
                        .arg(spanTime(span.Start, rate), spanTime(end, rate), track.Title,
                             performer.isEmpty() ? QString() : QStringLiteral(" / ") + performer,
                             filenames::forDisplay(QFileInfo(*image).fileName()));
            tracks.append(QJsonObject{{QStringLiteral("track"), track.Number},
                                      {QStringLiteral("title"), track.Title},
                                      {QStringLiteral("artist"), performer},
                                      {QStringLiteral("image"), filenames::escaped(*image)},
                                      {QStringLiteral("start"), double(span.Start) / rate},
                                      {QStringLiteral("end"), double(end) / rate},
                                      {QStringLiteral("startSample"), qint64(span.Start)},
                                      {QStringLiteral("endSample"), qint64(end)},
                                      {QStringLiteral("sampleRate"), rate}});
        }
    }
    if (json)
        all.append(QJsonObject{{QStringLiteral("file"), filenames::escaped(file)},
                               {QStringLiteral("album"), sheet->Title},
                               {QStringLiteral("albumArtist"), sheet->Performer},
                               {QStringLiteral("tracks"), tracks}});
    else
        printOut(text);
    return true;
}

// A file that fails is reported and skipped, and the status becomes 1, but the other files are
// still probed. With --json one array is printed at the end, holding error entries beside the
// results.
int runProbe(const Command& command)
{
    const std::optional<QStringList> files =
        namedFiles(command.probeFiles, command.probeFilesFrom, command.probeNul);
    if (!files)
        return 1;
    int status = 0;
    QJsonArray all;
    for (const QString& file : *files) {
        // Cue sheets are recognised by name and described track by track rather than decoded as
        // media.
        if (isCueSheetName(file)) {
            if (!probeCueSheet(file, command.json, all))
                status = 1;
            continue;
        }
        engine::Decoder decoder;
        if (!decoder.loadFile(filenames::toStd(file))) {
            const QString error = filenames::fromBytes(decoder.lastErrMsg());
            printErr(terminalText(file) + QStringLiteral(": ") + error + QLatin1Char('\n'));
            if (command.json)
                all.append(QJsonObject{{QStringLiteral("file"), filenames::escaped(file)},
                                       {QStringLiteral("error"), filenames::forDisplay(error)}});
            status = 1;
            continue;
        }
        if (command.json)
            all.append(probeJson(file, decoder));
        else
            printOut(filenames::fromBytes(decoder.fileInfoText()) + QLatin1Char('\n'));
    }
    if (command.json) {
        std::fputs(QJsonDocument(all).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
    }
    return status;
}

// The DVD information text of every title, through the plug-in as the Load DVD command reads them.
// A title the plug-in cannot read is reported and skipped; the status is 0 only when all were read.
int runProbeDvd(const QString& path)
{
    // The plug-in is looked for in a folder derived from the program's own folder.
    if (!LoadDVDPlugIn(dvdPlugInFolder(QCoreApplication::applicationDirPath()))) {
        printErr(QStringLiteral("wavelorn-cli: ") + DVDPlugInLastError() + QLatin1Char('\n'));
        return 1;
    }
    const int count = EnumDVDTitles(path);
    // A count of zero or less means no titles; dvdNoTitlesMessage turns that count into the
    // message.
    if (count <= 0) {
        printErr(terminalText(path) + QStringLiteral(": ") + dvdNoTitlesMessage(count) + QLatin1Char('\n'));
        return 1;
    }
    printOut(dvdTitleCountLine(count, path) + QLatin1Char('\n'));
    int status = 0;
    const QLocale locale;
    for (int index = 0; index < count; ++index) {
        DvdTitle title;
        if (!GetDVDTitle(index, title)) {
            printErr(terminalText(path) + QStringLiteral(": Calling DVDGetTitle(#%1) failed.\n").arg(index));
            status = 1;
            continue;
        }
        // The language names come from the disc: printed as text of our own, but escaped.
        for (const QString& line : dvdTitleInfoLines(title, index, locale))
            printOut(terminalText(line) + QLatin1Char('\n'));
    }
    return status;
}

int runSnapshot(const Command& c)
{
    engine::Decoder decoder;
    if (!decoder.loadFile(filenames::toStd(c.snapshotFile))) {
        printErr(terminalText(c.snapshotFile) + QStringLiteral(": ") +
                 filenames::fromBytes(decoder.lastErrMsg()) + QLatin1Char('\n'));
        return 1;
    }
    // A missing picture at that time is a failure with the reason given, not an empty image.
    const Result<engine::Image> found = pictureAt(decoder, c.snapshotTime);
    if (!found) {
        printErr(terminalText(c.snapshotFile) + QStringLiteral(": no snapshot: ") + found.error() +
                 QLatin1Char('\n'));
        return 1;
    }
    const engine::Image& picture = *found;
    // The extension was checked when the command line was read.
    const SnapshotFormat format = snapshotFormatFor(c.snapshotOut).value_or(SnapshotFormat::Jpeg);
    // The picture is saved in the format chosen from the output name's extension; the file's path
    // and size are printed only after a successful save.
    if (const Status saved = saveSnapshot(picture, c.snapshotOut, format); !saved) {
        printErr(QStringLiteral("error: ") + saved.error() + QLatin1Char('\n'));
        return 1;
    }
    printOut(QStringLiteral("%1 (%2 x %3)\n")
                 .arg(terminalText(c.snapshotOut))
                 .arg(picture.width)
                 .arg(picture.height));
    return 0;
}

// Replaces the list with the DVD's titles, as Load DVD does, and checks the titles the command line
// chose. False after saying why.
bool loadDvd(Program& p, MediaLoader& loader, ConversionRequest& request, const ConvertOptions& o,
             Answers& answers)
{
    // The order follows Load DVD: the plug-in, the title count, prepare deciding whether to load,
    // begin, loading every title, and then the command line's choice of titles. Only the NoTitles
    // outcome prints a message here; any other outcome that is not Load just returns false.
    const QString path = o.dvdPath;
    if (!LoadDVDPlugIn(dvdPlugInFolder(QCoreApplication::applicationDirPath()))) {
        printErr(QStringLiteral("wavelorn-cli: ") + DVDPlugInLastError() + QLatin1Char('\n'));
        return false;
    }
    const int count = EnumDVDTitles(path);
    const DvdOpening opening = p.dvd.prepare(count, answers);
    if (opening.outcome == DvdOpening::NoTitles)
        printErr(terminalText(path) + QStringLiteral(": ") + dvdNoTitlesMessage(count) + QLatin1Char('\n'));
    if (opening.outcome != DvdOpening::Load)
        return false;
    p.dvd.begin(path);
    QuietLoading loading;
    p.dvd.load(loader, path, count, loading);
    // Warnings about the choice are printed without failing; only a choice that could not be made
    // fails the load.
    const DvdChoiceOutcome chosen = request.chooseDvdTitles(o.dvd, count, terminalText(path));
    for (const QString& warning : chosen.warnings)
        printInfo(QStringLiteral("warning: ") + warning + QLatin1Char('\n'));
    if (!chosen.chosen)
        printErr(QStringLiteral("error: ") + chosen.chosen.error() + QLatin1Char('\n'));
    return chosen.chosen.ok();
}

// A task without its own output name uses the plan's joined output; when both are empty, no output
// line is printed, but the output options still are.
void printPlan(const ConversionPlan& plan, const QString& heading)
{
    printOut(heading + QLatin1Char('\n'));
    for (const TaskSpec& t : plan.tasks) {
        printOut(QStringLiteral("  input:  ") + terminalText(t.inputFile) + QLatin1Char('\n'));
        printOut(QStringLiteral("    options:") + filenames::fromBytes(t.input.options) + QLatin1Char('\n'));
        const QString out = t.outputFile.isEmpty() ? plan.joinedOutput : t.outputFile;
        if (!out.isEmpty())
            printOut(QStringLiteral("  output: ") + terminalText(out) + QLatin1Char('\n'));
        printOut(QStringLiteral("    options:") + filenames::fromBytes(t.output.options) + QLatin1Char('\n'));
    }
}

// Carries the run's events to the terminal: redraws the progress, holds off sleep while running,
// quits the event loop at the end, and prints warnings and the outcome of each extra file.
class ConvertFrontEnd : public RunFrontEnd {
public:
    explicit ConvertFrontEnd(TerminalProgress& progress) : m_progress(progress) {}
    void statusesChanged() override { m_progress.update(); }
    void progressRefreshed() override { m_progress.progressRefreshed(); }
    // A long library run from a terminal must not end with the laptop asleep half-way.
    void runStateChanged(RunState state) override
    {
        if (state == RunState::Running)
            m_sleepInhibitor.acquire(Translate(QStringLiteral("Converting media files")));
        else
            m_sleepInhibitor.release();
    }
    // Ends QCoreApplication::exec in convertWithProgress unless a joining pass is still to come.
    // setList must have been called before the run ends, since m_list is read without a check.
    void runFinished() override
    {
        if (!m_list->JoinConvertedFilesNow)
            QCoreApplication::quit();
    }
    void setList(const MediaListState* list) { m_list = list; }
    // Indexes outside the list are ignored rather than read.
    void fileWarning(int item, const QString& message) override
    {
        if (!m_list || item < 0 || item >= m_list->count())
            return;
        printInfo(QStringLiteral("warning: ") +
                  terminalText(m_list->MediaList[static_cast<size_t>(item)].Source) + QStringLiteral(": ") +
                  message + QLatin1Char('\n'));
    }
    // A failed extra file is an error, a kept one is shown only with --verbose, and a written one
    // gets a line naming its kind.
    void extraFileDone(const ExtraResult& result) override
    {
        const ExtraFile& file = result.file;
        if (result.outcome == ExtraOutcome::Failed) {
            printErr(QStringLiteral("error: cannot write ") + terminalText(file.destination) +
                     QStringLiteral(": ") + result.error + QLatin1Char('\n'));
            return;
        }
        if (result.outcome == ExtraOutcome::Kept) {
            printDetail(QStringLiteral("kept: ") + terminalText(file.destination) + QLatin1Char('\n'));
            return;
        }
        switch (file.kind) {
        case ExtraKind::Companion:
            printInfo(QStringLiteral("copied: ") + terminalText(file.source) + QStringLiteral(" -> ") +
                      terminalText(file.destination) + QLatin1Char('\n'));
            break;
        case ExtraKind::LossyCopy:
            printInfo(QStringLiteral("copied unchanged (lossy source): ") + terminalText(file.source) +
                      QStringLiteral(" -> ") + terminalText(file.destination) + QLatin1Char('\n'));
            break;
        case ExtraKind::Cover:
            printInfo(QStringLiteral("cover written: ") + terminalText(file.destination) + QLatin1Char('\n'));
            break;
        case ExtraKind::Playlist:
            printInfo(QStringLiteral("playlist written: ") + terminalText(file.destination) +
                      QLatin1Char('\n'));
            break;
        }
    }

private:
    TerminalProgress& m_progress;
    const MediaListState* m_list = nullptr;
    SleepInhibitor m_sleepInhibitor;
};

// What loading the command line's files or DVD gave: the list is filled, or loading failed as a whole.
struct Loaded {
    bool ok = false;
    QStringList named; // the files and folders the command line named, lists read
    // The media files found under the named paths, with their relative paths, unreadable folders
    // and the count of skipped non-media files.
    MediaPaths paths;
    LoadResult result;
    // With --mirror: the record of the output folder and what it found; only the new and changed
    // files are loaded.
    std::unique_ptr<LibraryMirror> mirror;
    // What the mirror found: what to load and its relative paths, changed sources, the unchanged
    // count and warnings.
    MirrorPlan mirrorPlan;
};

// The edits made to every file, as a mirror's key holds them: other edits make other outputs.
QString mirrorEdits(const ConvertOptions& o)
{
    QString text;
    if (o.edits.trim)
        text += QStringLiteral("trim %1-%2 ").arg(o.edits.trim->first).arg(o.edits.trim->second);
    if (o.edits.volume)
        text += QStringLiteral("volume %1 ").arg(*o.edits.volume);
    for (const auto& [name, value] : o.edits.tags)
        text += QStringLiteral("tag %1=%2 ").arg(name, value);
    return text;
}

// A DVD is loaded alone, and the named files are ignored. Otherwise the named paths are made
// absolute and expanded into media files; with a mirror, only the plan's files are loaded. ok is
// true even when every file failed, so the caller checks the list's count.
Loaded loadSources(Program& p, ConversionRequest& request, const ConvertOptions& o, Answers& answers,
                   const QStringList& named)
{
    Loaded loaded;
    loaded.named = named;
    // Set on the list before the loader is made, so loading already knows whether videos are
    // joined.
    p.media.JoinAllVideos = o.join;
    MediaLoader loader(p.media, p.catalogue, p.history);
    loader.setSplitImages(request.splitImages());
    if (!o.dvdPath.isEmpty()) {
        loaded.ok = loadDvd(p, loader, request, o, answers);
        return loaded;
    }
    QStringList files;
    // Absolute paths, so the collected files and the mirror's roots are compared in one form.
    for (const QString& file : loaded.named)
        files << filenames::absolute(file);
    loaded.paths = collectMediaPaths(files, {request.outputFolder()}, request.splitImages());
    for (const QString& folder : loaded.paths.unreadableFolders)
        printInfo(QStringLiteral("warning: cannot read the folder ") + terminalText(folder) +
                  QStringLiteral(": its files are not added\n"));
    QStringList toLoad = loaded.paths.files;
    QStringList relative = loaded.paths.relativePaths;
    if (request.mirror()) {
        loaded.mirror =
            std::make_unique<LibraryMirror>(request.outputFolder(), request.mirrorKey(mirrorEdits(o)));
        // A record that cannot be opened is only a warning; the rest of the message says what that
        // means for this run.
        if (const Status opened = loaded.mirror->open(); !opened)
            printInfo(QStringLiteral("warning: ") + opened.error() +
                      QStringLiteral("; nothing is removed this time, and a new record is written\n"));
        // Only named folders are mirror roots; named single files are not.
        QStringList roots;
        for (const QString& file : files)
            if (filenames::isFolder(file))
                roots << file;
        loaded.mirrorPlan = loaded.mirror->plan(roots, loaded.paths.files, loaded.paths.relativePaths);
        for (const QString& warning : std::as_const(loaded.mirrorPlan.warnings))
            printInfo(QStringLiteral("warning: ") + warning + QLatin1Char('\n'));
        request.setMirrorPlan(loaded.mirrorPlan);
        toLoad = loaded.mirrorPlan.load;
        relative = loaded.mirrorPlan.loadRelative;
    }
    QuietLoading loading;
    loaded.result = loader.load(toLoad, loading, relative);
    for (const LoadFailure& failure : loaded.result.failures)
        printErr(terminalText(failure.file) + QStringLiteral(": ") + failure.error + QLatin1Char('\n'));
    loaded.ok = true;
    return loaded;
}

// Both passes as the run would start them; nothing when the first cannot start (a failure said).
std::optional<RunPreview> previewRun(Program& p, ConversionRequest& request, Answers& questions)
{
    // Preparing the preview may make temporary files; they are removed at once, since nothing is
    // converted yet.
    RunPreview preview = request.preview(questions, p.tempFiles);
    p.tempFiles.removeAll();
    const ConversionPlan& first = preview.firstPass;
    if (first.outcome == ConversionPlan::Failed)
        printErr(QStringLiteral("error: ") + first.errorMessage + QLatin1Char('\n'));
    // Outcomes other than Ready and Failed return nothing with no message.
    if (first.outcome != ConversionPlan::Ready)
        return std::nullopt;
    return preview;
}

// --dry-run: both passes' option texts, nothing converted.
int printDryRun(Program& p, ConversionRequest& request, Answers& questions, int status)
{
    const std::optional<RunPreview> previewed = previewRun(p, request, questions);
    if (!previewed)
        return 1;
    const RunPreview& preview = *previewed;
    const ConversionPlan& first = preview.firstPass;
    printPlan(first, preview.joiningPass ? QStringLiteral("First pass:") : QStringLiteral("Tasks:"));
    // The reason given for a skip depends on --no-clobber: with it, an existing output is enough
    // to skip.
    for (int index : std::as_const(first.skipped))
        printOut((request.choices().noClobber ? QStringLiteral("  skipped, output exists or up to date: ")
                                              : QStringLiteral("  skipped, output up to date: ")) +
                 terminalText(p.media.MediaList[static_cast<size_t>(index)].Source) + QLatin1Char('\n'));
    for (auto it = first.lossyCopies.cbegin(); it != first.lossyCopies.cend(); ++it)
        printOut(QStringLiteral("  copied unchanged (lossy source): ") +
                 terminalText(p.media.MediaList[static_cast<size_t>(it.key())].Source) +
                 QStringLiteral(" -> ") + terminalText(it.value()) + QLatin1Char('\n'));
    for (int index : std::as_const(first.lossySkipped))
        printOut(QStringLiteral("  left out (lossy source): ") +
                 terminalText(p.media.MediaList[static_cast<size_t>(index)].Source) + QLatin1Char('\n'));
    if (preview.joiningPass)
        printPlan(*preview.joiningPass, QStringLiteral("Joining pass:"));
    return status;
}

// --dry-run --mirror: what the run would convert, leave and remove, one line each; nothing is touched.
int printMirrorDryRun(Program& p, ConversionRequest& request, Answers& questions, const Loaded& loaded,
                      int status)
{
    // Maps each source to the outputs this run would write or leave in place; removals() uses it
    // to know which outputs stay.
    QMultiHash<QString, QString> written;
    if (p.media.count() > 0) {
        const std::optional<RunPreview> previewed = previewRun(p, request, questions);
        if (!previewed)
            return 1;
        const ConversionPlan& first = previewed->firstPass;
        for (const TaskSpec& task : first.tasks) {
            const MediaFile& item = p.media.MediaList[static_cast<size_t>(task.itemIndex)];
            printOut(QStringLiteral("convert: ") + terminalText(item.Source) + QStringLiteral(" -> ") +
                     terminalText(task.outputFile) + QLatin1Char('\n'));
            written.insert(mirrorSourceOf(item), task.outputFile);
        }
        // skipped and skippedOutputs are read as parallel lists; both bounds are checked so a
        // shorter list cannot be overrun.
        for (qsizetype i = 0; i < first.skipped.size() && i < first.skippedOutputs.size(); ++i) {
            const MediaFile& item = p.media.MediaList[static_cast<size_t>(first.skipped[i])];
            printOut(QStringLiteral("up to date: ") + terminalText(first.skippedOutputs[i]) +
                     QLatin1Char('\n'));
            // A skipped output counts as kept only when the plan did not mark its source as
            // changed.
            if (!loaded.mirrorPlan.changed.contains(mirrorSourceOf(item)))
                written.insert(mirrorSourceOf(item), first.skippedOutputs[i]);
        }
    }
    printOut(QStringLiteral("unchanged: %1 file(s)\n").arg(loaded.mirrorPlan.unchanged));
    for (const MirrorEntry& entry : loaded.mirror->removals(written))
        printOut(QStringLiteral("remove: ") + terminalText(loaded.mirror->outputPath(entry)) +
                 QLatin1Char('\n'));
    return status;
}

// The end of a mirror run: the record completed, then (unless the run was stopped) the outputs of
// removed and replaced files removed; the exit status.
int finishMirror(const Loaded& loaded, const ConversionRequest& request, int status)
{
    LibraryMirror& mirror = *loaded.mirror;
    // A status of 128 or more is a stop signal's, e.g. SIGINT, 2, gives 130; then nothing is
    // removed.
    const bool stopped = status >= 128;
    int removed = 0;
    if (!stopped) {
        // The record first: a removal that fails half-way must not lose the outputs written.
        (void)mirror.finish();
        // The second argument is true unless --delete was given, so removed outputs go to the
        // trash by default and are deleted only with --delete.
        const MirrorRemovals done = mirror.remove(mirror.removals(), !request.mirrorDeletes());
        for (const QString& file : done.removed)
            printDetail(QStringLiteral("removed: ") + terminalText(file) + QLatin1Char('\n'));
        for (const QString& warning : done.warnings)
            printInfo(QStringLiteral("warning: ") + warning + QLatin1Char('\n'));
        removed = static_cast<int>(done.removed.size());
        if (done.failed > 0 && status == 0)
            status = 1;
    }
    // Finished again after the removals so the record reflects them; after a stop this is the only
    // finish. Failing to save turns a success into status 1.
    if (const Status saved = mirror.finish(); !saved) {
        printErr(QStringLiteral("error: ") + saved.error() + QLatin1Char('\n'));
        if (status == 0)
            status = 1;
    }
    printInfo(QStringLiteral("mirror: %1 unchanged, %2 removed%3\n")
                  .arg(loaded.mirrorPlan.unchanged)
                  .arg(removed)
                  .arg(removed == 0              ? QString()
                       : request.mirrorDeletes() ? QStringLiteral(" (deleted)")
                                                 : QStringLiteral(" (moved to the trash)")));
    return status;
}

// "N of M file(s) converted ... into FOLDER" and the folders' other files.
// `chosen` is the number of items checked when the run started: a DVD's unchosen titles are not
// counted as left unconverted.
void printSummary(const Program& p, const ConversionRun& run, const Loaded& loaded, bool dvd, int chosen,
                  bool noClobber, const QString& pace)
{
    // Counts converted items over the whole list. The total for files adds the load failures to
    // the loaded items, e.g. 10 loaded and 2 failed print "of 12"; for a DVD it is the titles
    // chosen.
    int converted = 0;
    for (const MediaFile& item : p.media.MediaList)
        converted += item.isConverted() ? 1 : 0;
    const int total = dvd ? chosen : p.media.count() + static_cast<int>(loaded.result.failures.size());
    QString summary = QStringLiteral("%1 of %2 %3 converted")
                          .arg(converted)
                          .arg(total)
                          .arg(dvd ? QStringLiteral("title(s)") : QStringLiteral("file(s)"));
    if (!run.skippedItems().isEmpty())
        summary +=
            QStringLiteral(", %1 skipped (%2)")
                .arg(run.skippedItems().size())
                .arg(noClobber ? QStringLiteral("output exists") : QStringLiteral("output up to date"));
    // Only lossy copies that were actually written count here; other extra files are tallied
    // separately below.
    const auto lossyCopied =
        std::count_if(run.extraResults().begin(), run.extraResults().end(), [](const ExtraResult& r) {
            return r.file.kind == ExtraKind::LossyCopy && r.outcome == ExtraOutcome::Written;
        });
    if (lossyCopied > 0)
        summary += QStringLiteral(" (%1 lossy copied unchanged)").arg(lossyCopied);
    if (!run.lossySkipped().isEmpty())
        summary += QStringLiteral(", %1 lossy left out").arg(run.lossySkipped().size());
    if (!run.warnings().isEmpty())
        summary += QStringLiteral(", %1 with a warning").arg(run.warnings().size());
    if (!run.outputFolder().isEmpty())
        summary += QStringLiteral(" into ") + terminalText(run.outputFolder());
    printInfo(summary + QStringLiteral(" (") + pace + QStringLiteral(")\n"));
    // Sorted so the left-out files print in list order, whatever the set's order.
    QList<int> leftOut = run.lossySkipped().values();
    std::sort(leftOut.begin(), leftOut.end());
    for (int index : std::as_const(leftOut))
        printInfo(QStringLiteral("left out (lossy source, converting would lose more): ") +
                  terminalText(p.media.MediaList[static_cast<size_t>(index)].Source) + QLatin1Char('\n'));
    // Each extra file other than a lossy copy adds to exactly one of the three counters, chosen by
    // its outcome.
    int extras = 0, kept = 0, failed = 0;
    for (const ExtraResult& result : run.extraResults())
        if (result.file.kind != ExtraKind::LossyCopy)
            ++(result.outcome == ExtraOutcome::Written ? extras
               : result.outcome == ExtraOutcome::Kept  ? kept
                                                       : failed);
    if (extras + kept + failed > 0)
        printInfo(QStringLiteral(
                      "%1 other file(s) written, %2 kept, %3 failed (covers, playlists, companion files)\n")
                      .arg(extras)
                      .arg(kept)
                      .arg(failed));
    if (loaded.paths.skippedFiles > 0)
        printInfo(QStringLiteral("%1 other file(s) in the folders skipped (not media)\n")
                      .arg(loaded.paths.skippedFiles));
}

// Converts with live progress until the run ends or a stop signal ends it; the exit status.
int convertWithProgress(Program& p, const ConversionRequest& request, Answers& answers, StderrSink& sink,
                        const Loaded& loaded, bool dvd, int status)
{
    // Counted before the run starts, since it is the DVD summary's total.
    const int chosen = static_cast<int>(std::count_if(p.media.MediaList.begin(), p.media.MediaList.end(),
                                                      [](const MediaFile& item) { return item.Checked; }));
    // The progress mode follows the terminal, except that --quiet silences it and --verbose adds
    // percentages to plain output.
    TerminalProgress::Output output = TerminalProgress::forStandardError();
    if (verbosity == Verbosity::Quiet)
        output = TerminalProgress::Silent;
    else if (verbosity == Verbosity::Verbose && output == TerminalProgress::Plain)
        output = TerminalProgress::PlainWithPercentages;
    TerminalProgress progress(p.media, output);
    ConvertFrontEnd frontEnd(progress);
    frontEnd.setList(&p.media);
    QtDispatcher dispatcher(QCoreApplication::instance());
    engine::Encoder encoder(dispatcher);
    ConversionRun run(encoder, p.media, p.catalogue, p.tempFiles, answers, frontEnd, sink);
    // With a mirror, each converted item, kept song and extra file is recorded, and a save is
    // asked for after each so a stopped run keeps what it did.
    if (LibraryMirror* mirror = loaded.mirror.get()) {
        run.setOnItemConverted([&p, mirror](int item, const QString& output, bool upToDate) {
            mirror->recordConverted(p.media.MediaList[static_cast<size_t>(item)], output, upToDate);
            mirror->saveSoon();
        });
        run.setKeptSongs([mirror](bool withTags) { return mirror->keptSongs(withTags); });
        run.setOnExtraDone([&p, mirror](const ExtraResult& result) {
            const int item = result.file.item;
            // An extra file whose item is out of range is recorded with no item.
            mirror->recordExtra(result, item >= 0 && item < p.media.count()
                                            ? &p.media.MediaList[static_cast<size_t>(item)]
                                            : nullptr);
            mirror->saveSoon();
        });
    }
    // The settings were checked before anything was loaded.
    (void)request.configure(run);
    // A command-line run never opens the output folder.
    run.options().openOutputFolder = false;

    // The first stop signal, whose number the exit status carries (128 + the number, as a shell
    // reports a process the signal ended). Stopping waits for the tasks under way; a second signal
    // ends the process even when one of them cannot stop.
    int stopSignal = 0;
    UnixSignalWatcher signalWatcher(UnixSignalWatcher::SecondSignal::EndsProcess);
    // Only the first signal is acted on here: it is remembered for the exit status, a message is
    // printed, and the run is asked to stop.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, [&](int signal) {
        if (stopSignal != 0)
            return;
        stopSignal = signal;
        printErr(QStringLiteral("\nStopping... (interrupt again to end at once)\n"));
        run.Stop();
    });
    QTimer refresh;
    // Every 500 ms the progress is marked dirty so the elapsed time and pace are redrawn even when
    // no task reports.
    QObject::connect(&refresh, &QTimer::timeout, [&] { run.markProgressDirty(); });
    refresh.start(500);

    {
        // The scope ends before finish and the summary, so runProgress is null again when they
        // print.
        ProgressUnderMessages messages(progress);
        // A run that cannot start returns 1 after clearing the progress and the temporary files.
        if (!run.Convert()) {
            progress.finish();
            p.tempFiles.removeAll();
            return 1;
        }
        progress.update();
        // A run whose every file was up to date has ended already.
        if (run.running())
            QCoreApplication::exec();
        refresh.stop();
    }
    progress.finish();
    printSummary(p, run, loaded, dvd, chosen, request.choices().noClobber,
                 ProgressLayout::pace(p.media.MediaList, progress.elapsedSeconds()));
    p.tempFiles.removeAll();
    // A signal that came while the run was finishing, or since, never reached the event loop; from
    // here on the watcher's end lets the system's default end the process.
    if (stopSignal == 0)
        stopSignal = signalWatcher.takePending();
    // A stop signal wins over every other status.
    if (stopSignal != 0)
        return 128 + stopSignal;
    // An output converted short of its source is not what was asked for, though it is kept.
    return run.lastRunSucceeded() && run.warnings().isEmpty() ? status : 1;
}

// Checks come before anything is loaded: an unknown format, --delete without a mirror, a mirror
// with --join or --dvd, and a bad name pattern each give status 2. Then come the engine, the
// output folder, the named files, loading, and either a dry run or the conversion.
int runConvert(const ConvertOptions& o)
{
    StderrSink sink;
    auto program = makeProgram(sink);
    program->loadCatalogue();
    Program& p = *program;

    std::optional<ConversionRequest> asked = conversionRequest(p, o);
    if (!asked) {
        // Near names are offered only when some exist; the pointer to the formats list is printed
        // either way.
        const QStringList near =
            similarFormatNames(p.catalogue.Profiles, p.catalogue.CustomProfilesIndex, o.format);
        printErr(QStringLiteral("wavelorn-cli: no format ") + terminalText(o.format) +
                 (near.isEmpty() ? QString()
                                 : QStringLiteral("; did you mean ") + near.join(QStringLiteral(", ")) +
                                       QLatin1Char('?')) +
                 QStringLiteral("\nTry 'wavelorn-cli formats' for the list.\n"));
        return 2;
    }
    ConversionRequest& request = *asked;
    if (o.run.mirrorDeletes && !request.mirror()) {
        printErr(QStringLiteral("wavelorn-cli: --delete goes with --mirror (or the Mirror setting)\n"));
        return 2;
    }
    if (request.mirror() && (o.join || !o.dvdPath.isEmpty())) {
        printErr(QStringLiteral("wavelorn-cli: the Mirror setting keeps a copy of folders; pass --no-mirror "
                                "with --join or --dvd\n"));
        return 2;
    }
    // The settings' name pattern is checked as one typed here is.
    if (const Result<BuildSettings> settings = request.buildSettings(); !settings) {
        printErr(QStringLiteral("error: ") + settings.error() +
                 QStringLiteral(" (pass --name-pattern to replace it)\n"));
        return 2;
    }
    if (!p.loadEngine(QStringLiteral("CLM_FFLoadAVLib2")))
        return 1;
    // A folder named on the command line is made when missing, as a script expects.
    if (!o.run.outputFolder.isEmpty() && !filenames::makeFolders(o.run.outputFolder)) {
        printErr(QStringLiteral("error: cannot create the output folder ") +
                 terminalText(o.run.outputFolder) + QLatin1Char('\n'));
        return 1;
    }

    Answers answers;
    answers.yes = o.yes;
    const std::optional<QStringList> named = namedFiles(o.files, o.filesFrom, o.nulSeparated);
    if (!named)
        return 1;
    // Without --dvd, at least one name is required; an empty list given through "-" or
    // --files-from ends here.
    if (o.dvdPath.isEmpty() && named->isEmpty()) {
        printErr(QStringLiteral("error: the list of files named no file\n"));
        return 1;
    }
    const std::optional<FormatPlace> current = p.catalogue.place(p.catalogue.current());
    if (const Format* format = p.catalogue.currentFormat(); format && current)
        printDetail(QStringLiteral("format: ") + format->Title + QStringLiteral(" (") +
                    shortFormatName(formatNames(p.catalogue.Profiles, p.catalogue.CustomProfilesIndex),
                                    current->profileIndex, current->formatIndex) +
                    QStringLiteral(")\noutput folder: ") + terminalText(request.outputFolder()) +
                    QLatin1Char('\n'));
    const Loaded loaded = loadSources(p, request, o, answers, *named);
    if (!loaded.ok)
        return 1;
    // A file that failed to load makes the final status 1 even when the rest convert.
    const int status = loaded.result.failures.isEmpty() ? 0 : 1;
    if (loaded.mirror) {
        // Nothing to load is a mirror in step: only removals, if any, are left to do.
        request.applyToAll(o.edits);
        if (o.dryRun)
            return printMirrorDryRun(p, request, answers, loaded, status);
        // An empty list with a mirror skips converting but still goes on to finishMirror for the
        // removals.
        const int converted = p.media.count() == 0
                                  ? status
                                  : convertWithProgress(p, request, answers, sink, loaded, false, status);
        return finishMirror(loaded, request, converted);
    }
    if (p.media.count() == 0) {
        printErr(QStringLiteral("error: no file could be loaded\n"));
        return 1;
    }
    request.applyToAll(o.edits);

    if (o.dryRun)
        return printDryRun(p, request, answers, status);
    return convertWithProgress(p, request, answers, sink, loaded, !o.dvdPath.isEmpty(), status);
}

// Records the whole screen, or the --region part, with sound only when a device is named. The
// event loop runs until the recording ends; a stop signal finishes it rather than aborting it.
int runRecord(const RecordOptions& o)
{
    QDir folder(o.outputFolder);
    if (!folder.exists() && !QDir().mkpath(o.outputFolder)) {
        printErr(QStringLiteral("error: cannot make the output folder ") + o.outputFolder +
                 QLatin1Char('\n'));
        return 1;
    }
    RecordingRequest request;
    request.framesPerSecond = o.framesPerSecond;
    // The engine ends the recording at exactly this length of file, however long it took to start.
    request.maxSeconds = o.seconds.value_or(0);
    if (o.region) {
        request.source = RecordSource::PartOfScreen;
        const auto& r = *o.region;
        // The four values of the region are passed to regionCaptureArea in the order given.
        request.area = regionCaptureArea(r[0], r[1], r[2], r[3]);
    } else {
        std::string why;
        int width = 0, height = 0;
        if (!engine::capture::screenSize(width, height, why)) {
            printErr(QStringLiteral("error: cannot record the screen: ") + QString::fromStdString(why) +
                     QLatin1Char('\n'));
            return 1;
        }
        request.area = {0, 0, width, height};
    }
    if (o.soundDevice) {
        request.recordAudio = true;
        request.soundDevice = *o.soundDevice;
    }
    const QString file = recordingFileName(QDir(o.outputFolder).absolutePath(), QStringLiteral("Record"));

    QtDispatcher dispatcher(QCoreApplication::instance());
    RecordingTask recording(dispatcher);
    bool finished = false;
    QString failure;
    recording.setOnEnded([&](bool ok, const QString& error) {
        // Only ok marks success, and any error text is kept for the message below; either way the
        // event loop is quit.
        finished = ok;
        failure = error;
        QCoreApplication::quit();
    });
    int stopSignal = 0;
    UnixSignalWatcher signalWatcher(UnixSignalWatcher::SecondSignal::EndsProcess);
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, [&](int signal) {
        if (stopSignal != 0)
            return;
        stopSignal = signal;
        printInfo(QStringLiteral("\nFinishing the recording...\n"));
        recording.stop(false);
    });
    if (const Status started = recording.start(request, file); !started) {
        printErr(QStringLiteral("error: cannot start recording ") + file + QStringLiteral(": ") +
                 started.error() + QLatin1Char('\n'));
        return 1;
    }
    QCoreApplication::exec();
    // An end that was not ok with no error text is reported as cancelled.
    if (!finished) {
        printErr(QStringLiteral("error: the recording ") + file + QStringLiteral(" failed: ") +
                 (failure.isEmpty() ? QStringLiteral("it was cancelled") : failure) + QLatin1Char('\n'));
        return 1;
    }
    // A stop signal is how a recording without --seconds ends: the file is complete, so that is success.
    printOut(file + QLatin1Char('\n'));
    return 0;
}

} // namespace

// The command line's run choices replace the program's defaults as a whole. A given output folder
// is made absolute, and an unknown format gives nullopt.
std::optional<ConversionRequest> conversionRequest(Program& program, const ConvertOptions& options)
{
    ConversionRequest request = program.conversionRequest();
    request.choices() = options.run;
    if (!options.run.outputFolder.isEmpty())
        request.choices().outputFolder = filenames::absolute(options.run.outputFolder);
    if (!request.chooseFormat(options.format))
        return std::nullopt;
    return request;
}

int run(const Command& command)
{
    // Set before anything prints, so every command obeys --quiet and --verbose.
    verbosity = command.verbosity;
    switch (command.kind) {
    case Command::Help:
        printOut(usageText(command.topic));
        return 0;
    case Command::Version:
        printOut(versionText());
        return 0;
    case Command::Man:
        printOut(manPage(command.topic));
        return 0;
    case Command::Completion: {
        const QString script = completionScript(command.topic);
        if (script.isEmpty()) {
            printErr(QStringLiteral("wavelorn-cli: --completion needs bash, zsh or fish\n"));
            return 2;
        }
        printOut(script);
        return 0;
    }
    case Command::Invalid:
        printErr(usageErrorText(command));
        return 2;
    case Command::Formats:
        return runFormats(command);
    case Command::Probe:
        // With --dvd, the first named path is taken as the disc.
        return command.probeDvd ? runProbeDvd(command.probeFiles.first()) : runProbe(command);
    case Command::Snapshot:
        return runSnapshot(command);
    case Command::Convert:
        return runConvert(command.convert);
    case Command::Record:
        return runRecord(command.record);
    }
    // Reached only for a kind outside the cases above.
    return 2;
}

} // namespace wavelorn::cli
