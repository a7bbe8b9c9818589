#include "cli_app.h"

#include "core/media_paths.h"
#include "core/program.h"
#include "conversion/name_pattern.h"
#include "core/unix_signals.h"
#include "support/qt_dispatcher.h"
#include "conversion/run_control.h"
#include "dvd/dvd_info_text.h"
#include "dvd/dvd_plugin.h"
#include "tags/tag_texts.h"
#include "engine/capture/capture_input.h"
#include "engine/probe/decoder.h"
#include "media/dvd_items.h"
#include "media/media_loader.h"
#include "media/size_estimate.h"
#include "preview/snapshot.h"
#include "recording/recording_task.h"
#include "support/file_names.h"
#include "support/translation.h"
#include "terminal_progress.h"
#include "terminal_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace wavelorn::cli {

namespace {

// Messages of other parts may carry a file's name or tags: no control character of theirs reaches
// the terminal, and bytes of a name that are not UTF-8 print escaped, never raw.
void printOut(const QString& text)
{
    std::fputs(terminalText(filenames::escaped(text), LineBreaks::Keep).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The progress of the conversion under way, whose live area on the terminal a message must not land
// in; set by ProgressUnderMessages while the run lasts. User-interface thread only.
TerminalProgress* runProgress = nullptr;

void printErr(const QString& text)
{
    // The message goes where the live area was, and the area comes back under it.
    const bool cleared = runProgress && runProgress->clearLiveArea();
    std::fputs(terminalText(filenames::escaped(text), LineBreaks::Keep).toUtf8().constData(), stderr);
    std::fflush(stderr);
    if (cleared)
        runProgress->update();
}

class ProgressUnderMessages {
public:
    explicit ProgressUnderMessages(TerminalProgress& progress) { runProgress = &progress; }
    ~ProgressUnderMessages() { runProgress = nullptr; }
    ProgressUnderMessages(const ProgressUnderMessages&) = delete;
    ProgressUnderMessages& operator=(const ProgressUnderMessages&) = delete;
};

// Failures are written where a person running the command sees them; nothing is mailed.
struct StderrSink : ErrorSink {
    void reportError(const QString& message, const QString& mark) override
    {
        Q_UNUSED(mark);
        printErr(QStringLiteral("error: ") + message + QLatin1Char('\n'));
    }
};

struct Answers : ConversionQuestions {
    bool yes = false;
    bool convertAgain() override
    {
        if (!yes)
            printErr(Translate(QStringLiteral("Some items are already converted. Convert them again?")) +
                     QStringLiteral(" (no: pass --yes to convert them again)\n"));
        return yes;
    }
    void warn(const QString& message) override
    {
        printErr(QStringLiteral("warning: ") + message + QLatin1Char('\n'));
    }
};

struct QuietLoading : LoadingView {
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void showLoadError(const QString&) override {}
};

// Folders, settings and translation; the caller reads the catalogue once its arguments hold, so a
// wrong language is refused before the catalogue is read in it. The program's failures go to `errors`.
std::unique_ptr<Program> makeProgram(ErrorSink& errors, int language = -1)
{
    const FolderEnvironment env = FolderEnvironment::fromSystem();
    const AppFolders folders = AppFolders::fromEnvironment(env);
    auto program = std::make_unique<Program>(env, std::make_unique<IniSettingsStorage>(folders.configFile));
    program->setErrorSink(&errors);
    program->prepareFoldersAndSettings();
    if (language >= 0)
        program->settings.language = language;
    program->loadTranslation();
    return program;
}

// The format the command line names (see Catalogue::findFormat) becomes the current one; without a
// name the settings' current format stays.
bool chooseFormat(Catalogue& catalogue, const QString& wanted)
{
    if (wanted.isEmpty())
        return catalogue.currentFormat() != nullptr;
    const std::optional<std::pair<int, int>> found = catalogue.findFormat(wanted);
    if (!found)
        return false;
    catalogue.CurrentProfileIndex = found->first;
    catalogue.CurrentFormatIndex = found->second;
    return true;
}

int runFormats(int language)
{
    StderrSink sink;
    auto program = makeProgram(sink, language);
    const Translation& translation = program->translation;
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
    program->loadCatalogue();
    const Catalogue& c = program->catalogue;
    for (int p = 0; p < c.Profiles.size(); ++p) {
        if (c.Profiles[p].Formats.isEmpty())
            continue;
        printOut(c.Profiles[p].Title + QLatin1Char('\n'));
        for (int f = 0; f < c.Profiles[p].Formats.size(); ++f)
            printOut(QStringLiteral("%1/%2\t%3\n").arg(p).arg(f).arg(c.Profiles[p].Formats[f].Title));
    }
    return 0;
}

int runProbe(const QString& file)
{
    engine::Decoder decoder;
    if (!decoder.loadFile(filenames::toStd(file))) {
        printErr(terminalText(file) + QStringLiteral(": ") + filenames::fromBytes(decoder.lastErrMsg()) +
                 QLatin1Char('\n'));
        return 1;
    }
    printOut(filenames::fromBytes(decoder.fileInfoText()) + QLatin1Char('\n'));
    return 0;
}

// The DVD information text of every title, through the plug-in as the Load DVD command reads them.
// A title the plug-in cannot read is reported and skipped; the status is 0 only when all were read.
int runProbeDvd(const QString& path)
{
    if (!LoadDVDPlugIn(dvdPlugInFolder(QCoreApplication::applicationDirPath()))) {
        printErr(QStringLiteral("wavelorn-cli: ") + DVDPlugInLastError() + QLatin1Char('\n'));
        return 1;
    }
    const int count = EnumDVDTitles(path);
    if (count <= 0) {
        printErr(terminalText(path) +
                 QStringLiteral(": No DVD title(s) found. Common reason: invalid DVD.\n"));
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
    engine::Image picture;
    QString error;
    if (!pictureAt(decoder, c.snapshotTime, picture, &error)) {
        printErr(terminalText(c.snapshotFile) + QStringLiteral(": no snapshot: ") + error +
                 QLatin1Char('\n'));
        return 1;
    }
    // The extension was checked when the command line was read.
    const SnapshotFormat format = snapshotFormatFor(c.snapshotOut).value_or(SnapshotFormat::Jpeg);
    if (!saveSnapshot(picture, c.snapshotOut, format, &error)) {
        printErr(QStringLiteral("error: ") + error + QLatin1Char('\n'));
        return 1;
    }
    printOut(QStringLiteral("%1 (%2 x %3)\n")
                 .arg(terminalText(c.snapshotOut))
                 .arg(picture.width)
                 .arg(picture.height));
    return 0;
}

// The stream ids a title offers, as the DVD information text writes them.
QString streamIdList(const DvdTitle& t, bool audio)
{
    QStringList ids;
    const int count = audio ? std::clamp(t.AudioCount, 0, 8) : std::clamp(t.SubtitleCount, 0, 32);
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("0x") +
                   QString::number(audio ? t.Audio[i].StreamID : t.Subtitles[i].StreamID, 16).toUpper();
    return ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "));
}

bool offersStream(const DvdTitle& t, bool audio, int id)
{
    const int count = audio ? std::clamp(t.AudioCount, 0, 8) : std::clamp(t.SubtitleCount, 0, 32);
    for (int i = 0; i < count; ++i)
        if ((audio ? t.Audio[i].StreamID : t.Subtitles[i].StreamID) == id)
            return true;
    return false;
}

// Applies the command line's chapter and stream choice to a checked title; false after saying why,
// naming the DVD and the title.
bool chooseInTitle(MediaFile& item, const ConvertOptions& o, const QString& path)
{
    DvdTitleInfo& info = *item.DVDTitleInfo;
    const DvdTitle& t = info.Info;
    const QString which = terminalText(path) + QStringLiteral(": title %1").arg(info.Title + 1);
    if (o.dvdChapters) {
        const auto [from, to] = *o.dvdChapters;
        if (to > t.ChapterCount) {
            printErr(QStringLiteral("error: ") + which +
                     QStringLiteral(" has %1 chapter(s); --chapters %2-%3 asks for more\n")
                         .arg(t.ChapterCount)
                         .arg(from)
                         .arg(to));
            return false;
        }
        info.FromChapter = from;
        info.ToChapter = to;
        // The item's length becomes the chapters' length, so that --trim and the progress count within
        // them; the record holds the first hundred chapters' lengths.
        if (to <= 100) {
            double seconds = 0;
            for (int c = from; c <= to; ++c)
                seconds +=
                    std::isfinite(t.ChapterLength[c - 1]) ? std::max(0.0, t.ChapterLength[c - 1]) : 0.0;
            item.Trim.TimeStart = 0;
            item.Trim.TimeEnd = item.Trim.TrimmedLength = std::llround(seconds * 1000000.0);
        }
    }
    for (const bool audio : {true, false}) {
        const std::optional<int>& wanted = audio ? o.dvdAudio : o.dvdSubtitle;
        if (!wanted)
            continue;
        if (*wanted != 0 && !offersStream(t, audio, *wanted)) {
            printErr(QStringLiteral("error: ") + which +
                     QStringLiteral(" has no %1 stream 0x%2 (it has: %3)\n")
                         .arg(audio ? QStringLiteral("audio") : QStringLiteral("subtitle"))
                         .arg(QString::number(*wanted, 16).toUpper())
                         .arg(streamIdList(t, audio)));
            return false;
        }
        (audio ? info.AudioID : info.SubtitleID) = *wanted;
    }
    return true;
}

// Replaces the list with the DVD's titles, as Load DVD does, and checks the titles the command line
// chose: the longest by default. False after saying why.
bool loadDvd(MediaListState& list, MediaLoader& loader, const ConvertOptions& o)
{
    const QString path = o.dvdPath;
    if (!LoadDVDPlugIn(dvdPlugInFolder(QCoreApplication::applicationDirPath()))) {
        printErr(QStringLiteral("wavelorn-cli: ") + DVDPlugInLastError() + QLatin1Char('\n'));
        return false;
    }
    const int count = EnumDVDTitles(path);
    if (count <= 0) {
        printErr(terminalText(path) +
                 QStringLiteral(": No DVD title(s) found. Common reason: invalid DVD.\n"));
        return false;
    }
    QuietLoading loading;
    QStringList infoText;
    loader.loadDvdTitles(path, count, loading, infoText);
    std::vector<bool> read(static_cast<size_t>(count), false);
    for (const MediaFile& item : list.MediaList)
        if (item.DVDTitleInfo && item.DVDTitleInfo->Title >= 0 && item.DVDTitleInfo->Title < count)
            read[static_cast<size_t>(item.DVDTitleInfo->Title)] = true;
    for (int index = 0; index < count; ++index)
        if (!read[static_cast<size_t>(index)])
            printErr(QStringLiteral("warning: ") + terminalText(path) +
                     QStringLiteral(": title %1 could not be read and is left out\n").arg(index + 1));

    int chosen = -1;
    if (o.dvdTitle) {
        for (int i = 0; i < list.count(); ++i)
            if (list.MediaList[static_cast<size_t>(i)].DVDTitleInfo->Title == *o.dvdTitle - 1)
                chosen = i;
        if (chosen < 0) {
            printErr(QStringLiteral("error: ") + terminalText(path) +
                     (*o.dvdTitle > count
                          ? QStringLiteral(": there is no title %1; the DVD has %2 title(s)\n")
                                .arg(*o.dvdTitle)
                                .arg(count)
                          : QStringLiteral(": title %1 could not be read\n").arg(*o.dvdTitle)));
            return false;
        }
    } else if (!o.dvdAllTitles) {
        chosen = longestTitleIndex(list);
    }
    if (list.count() == 0) {
        printErr(QStringLiteral("error: ") + terminalText(path) +
                 QStringLiteral(": no title could be read\n"));
        return false;
    }
    for (int i = 0; i < list.count(); ++i) {
        MediaFile& item = list.MediaList[static_cast<size_t>(i)];
        item.Checked = o.dvdAllTitles || i == chosen;
        if (item.Checked && !chooseInTitle(item, o, path))
            return false;
    }
    return true;
}

void applyEdits(MediaFile& item, const ConvertOptions& o, const Catalogue& catalogue)
{
    if (o.trim) {
        // A source of unknown length (0) is not cut to nothing.
        TrimRange& trim = item.Trim;
        const int64_t length = trim.TrimmedLength > 0 ? trim.TrimmedLength : INT64_MAX;
        trim.TimeStart = std::min(o.trim->first, length);
        trim.TimeEnd = std::min(o.trim->second, length);
        trim.TrimmedLength = trim.TimeEnd - trim.TimeStart;
    }
    if (o.volume)
        item.Edits.Volume = *o.volume;
    // The names were checked when the command line was read.
    for (const auto& [name, value] : o.tags)
        if (QString* text = tagText(item.Tags, name))
            *text = filenames::forDisplay(value); // a tag is text: bytes that are not UTF-8 cannot be kept
    if (const Format* f = catalogue.format(item.ProfileInd, item.FormatInd))
        EstimateItemSize(item, *f);
}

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

class ConvertFrontEnd : public RunFrontEnd {
public:
    explicit ConvertFrontEnd(TerminalProgress& progress) : m_progress(progress) {}
    void statusesChanged() override { m_progress.update(); }
    // A long library run from a terminal must not end with the laptop asleep half-way.
    void runStateChanged(RunState state) override
    {
        if (state == RunState::Running)
            m_sleepInhibitor.acquire(Translate(QStringLiteral("Converting media files")));
        else
            m_sleepInhibitor.release();
    }
    void runFinished() override
    {
        if (!m_list->JoinConvertedFilesNow)
            QCoreApplication::quit();
    }
    void setList(const MediaListState* list) { m_list = list; }

private:
    TerminalProgress& m_progress;
    const MediaListState* m_list = nullptr;
    SleepInhibitor m_sleepInhibitor;
};

int runConvert(const ConvertOptions& o)
{
    StderrSink sink;
    auto program = makeProgram(sink);
    program->loadCatalogue();
    Program& p = *program;
    int status = 0;

    if (!chooseFormat(p.catalogue, o.format)) {
        printErr(QStringLiteral("error: no format ") + terminalText(o.format) +
                 QStringLiteral(" (see: wavelorn-cli formats)\n"));
        return 2;
    }
    if (!p.loadEngine(QStringLiteral("CLM_FFLoadAVLib2"))) {
        return 1;
    }

    // A folder named on the command line is made when missing, as a script expects.
    if (!o.outputFolder.isEmpty() && !filenames::makeFolders(o.outputFolder)) {
        printErr(QStringLiteral("error: cannot create the output folder ") + terminalText(o.outputFolder) +
                 QLatin1Char('\n'));
        return 1;
    }

    p.media.JoinAllVideos = o.join;
    MediaLoader loader(p.media, p.catalogue, p.history);
    QuietLoading loading;
    QStringList files;
    for (const QString& file : o.files)
        files << filenames::absolute(file);
    const QString outputFolder =
        o.outputFolder.isEmpty() ? p.folders.OutputPath : filenames::absolute(o.outputFolder);
    const bool dvd = !o.dvdPath.isEmpty();
    const MediaPaths paths =
        dvd ? MediaPaths{}
            : collectMediaPaths(files, mediaFilePatterns(p.catalogue.OpenFileFilter), {outputFolder});
    for (const QString& folder : paths.unreadableFolders)
        printErr(QStringLiteral("warning: cannot read the folder ") + terminalText(folder) +
                 QStringLiteral(": its files are not added\n"));
    LoadResult loaded;
    if (dvd) {
        if (!loadDvd(p.media, loader, o))
            return 1;
    } else {
        loaded = loader.load(paths.files, loading, paths.relativePaths);
    }
    for (const LoadFailure& failure : loaded.failures)
        printErr(terminalText(failure.file) + QStringLiteral(": ") + failure.error + QLatin1Char('\n'));
    if (!loaded.failures.isEmpty())
        status = 1;
    if (p.media.count() == 0) {
        printErr(QStringLiteral("error: no file could be loaded\n"));
        return 1;
    }
    int chosenTitles = 0;
    for (MediaFile& item : p.media.MediaList) {
        applyEdits(item, o, p.catalogue);
        chosenTitles += item.Checked ? 1 : 0;
    }

    BuildSettings settings;
    settings.destinationFolder = outputFolder;
    settings.tempFilesFolder = p.folders.TempFilesFolder;
    settings.fallbackFolder = p.folders.fallbackTempFolder;
    settings.cpuCount = p.CpuCount;
    settings.useAllCPUs = o.jobs == 0 && p.settings.UseAllCPUs;
    settings.customCPUNumber = o.jobs > 0 ? o.jobs : p.settings.CustomCPUNumber;
    settings.naming.keepTree = o.keepTree.value_or(p.settings.KeepFolderStructure);
    settings.naming.pattern = o.namePattern.value_or(p.settings.OutputNamePattern);
    settings.skipExisting = o.skipExisting.value_or(p.settings.SkipExistingOutputs);
    settings.splitLongAudio = o.splitLongAudio.value_or(p.settings.SplitLongAudio);
    // A stored pattern is checked as one typed here is; a broken one would name every file wrongly.
    if (const QString problem = namePatternProblem(settings.naming.pattern); !problem.isEmpty()) {
        printErr(QStringLiteral("error: the output name pattern of the settings \"") +
                 settings.naming.pattern + QStringLiteral("\": ") + problem +
                 QStringLiteral(" (pass --name-pattern to replace it)\n"));
        return 2;
    }
    settings.loudness = p.settings.loudness;
    if (o.replayGain)
        settings.loudness.replayGain = *o.replayGain;
    if (o.normalizeLufs) {
        settings.loudness.normalize = true;
        settings.loudness.normalizeLufs = *o.normalizeLufs;
    }

    Answers answers;
    answers.yes = o.yes;
    if (o.dryRun) {
        ConversionPlan plan = buildConversion(p.media, p.catalogue, settings, answers, p.tempFiles);
        if (plan.outcome == ConversionPlan::Failed)
            printErr(QStringLiteral("error: ") + plan.errorMessage + QLatin1Char('\n'));
        if (plan.outcome != ConversionPlan::Ready) {
            p.tempFiles.removeAll();
            return 1;
        }
        printPlan(plan, p.media.JoinAllVideos ? QStringLiteral("First pass:") : QStringLiteral("Tasks:"));
        for (int index : std::as_const(plan.skipped))
            printOut(QStringLiteral("  skipped, output up to date: ") +
                     terminalText(p.media.MediaList[static_cast<size_t>(index)].Source) + QLatin1Char('\n'));
        if (p.media.JoinAllVideos) {
            p.media.JoinConvertedFilesNow = true;
            settings.runFolder = plan.runFolder;
            printPlan(buildConversion(p.media, p.catalogue, settings, answers, p.tempFiles),
                      QStringLiteral("Joining pass:"));
        }
        p.tempFiles.removeAll();
        return status;
    }

    TerminalProgress progress(p.media);
    ConvertFrontEnd frontEnd(progress);
    frontEnd.setList(&p.media);
    QtDispatcher dispatcher(QCoreApplication::instance());
    engine::Encoder encoder(dispatcher);
    ConversionRun run(encoder, p.media, p.catalogue, p.tempFiles, answers, frontEnd, sink);
    run.setSettings(settings);
    run.options().openOutputFolder = false;

    // The first stop signal, whose number the exit status carries (128 + the number, as a shell
    // reports a process the signal ended).
    int stopSignal = 0;
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, [&](int signal) {
        if (stopSignal != 0)
            return;
        stopSignal = signal;
        printErr(QStringLiteral("\nStopping...\n"));
        run.Stop();
    });
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] { run.markProgressDirty(); });
    refresh.start(500);

    {
        ProgressUnderMessages messages(progress);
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

    int converted = 0;
    for (const MediaFile& item : p.media.MediaList)
        converted += item.isConverted() ? 1 : 0;
    // A DVD's unchosen titles are not counted as left unconverted.
    const int total = dvd ? chosenTitles : p.media.count() + static_cast<int>(loaded.failures.size());
    QString summary = QStringLiteral("%1 of %2 %3 converted")
                          .arg(converted)
                          .arg(total)
                          .arg(dvd ? QStringLiteral("title(s)") : QStringLiteral("file(s)"));
    if (!run.skippedItems().isEmpty())
        summary += QStringLiteral(", %1 skipped (output up to date)").arg(run.skippedItems().size());
    if (run.outputFolder().isEmpty())
        printOut(summary + QStringLiteral("\n"));
    else
        printOut(summary + QStringLiteral(" into ") + terminalText(run.outputFolder()) + QLatin1Char('\n'));
    if (paths.skippedFiles > 0)
        printOut(
            QStringLiteral("%1 other file(s) in the folders skipped (not media)\n").arg(paths.skippedFiles));
    p.tempFiles.removeAll();
    // A signal that came while the run was finishing, or since, never reached the event loop; from
    // here on the watcher's end lets the system's default end the process.
    if (stopSignal == 0)
        stopSignal = signalWatcher.takePending();
    if (stopSignal != 0)
        status = 128 + stopSignal;
    else if (!run.lastRunSucceeded())
        status = 1;
    return status;
}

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
        finished = ok;
        failure = error;
        QCoreApplication::quit();
    });
    int stopSignal = 0;
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, [&](int signal) {
        if (stopSignal != 0)
            return;
        stopSignal = signal;
        printErr(QStringLiteral("\nFinishing the recording...\n"));
        recording.stop(false);
    });
    QString error;
    if (!recording.start(request, file, error)) {
        printErr(QStringLiteral("error: cannot start recording ") + file + QStringLiteral(": ") + error +
                 QLatin1Char('\n'));
        return 1;
    }
    QCoreApplication::exec();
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

int run(const Command& command)
{
    switch (command.kind) {
    case Command::Help:
        printOut(usageText());
        return 0;
    case Command::Invalid:
        printErr(QStringLiteral("wavelorn-cli: ") + command.error + QStringLiteral("\n\n") + usageText());
        return 2;
    case Command::Formats:
        return runFormats(command.language);
    case Command::Probe:
        return command.probeDvd ? runProbeDvd(command.probeFile) : runProbe(command.probeFile);
    case Command::Snapshot:
        return runSnapshot(command);
    case Command::Convert:
        return runConvert(command.convert);
    case Command::Record:
        return runRecord(command.record);
    }
    return 2;
}

} // namespace wavelorn::cli
