// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/run_control.h"

#include "engine/analysis/loudness.h"
#include "engine/output/output_file.h"
#include "media/list_operations.h"
#include "profiles/catalogue.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/natural_order.h"
#include "support/temp_folder.h"
#include "support/translation.h"
#include "tags/replay_gain_tags.h"
#include "tags/tags.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include <unistd.h>

namespace wavelorn {

// The tags and cover of one task's output.
struct OutputTags {
    // The output-written hook leaves an output untouched when `write` is false. The jobs are
    // indexed by engine task, not by list item.
    bool write = false;
    TagTexts tags;                                 // written unless all are empty
    QList<std::pair<QString, QString>> properties; // further tags, see TagSet::Properties
    QString coverSource;     // the source whose cover picture goes along; empty for none
    int coverSize = 0;       // longest side of the picture; 0 keeps its size
    bool replayGain = false; // the track's gain and peak from the task's measure
    QString failedMessage;   // translated on the user-interface thread, used on a worker
};

namespace {

// An output format counts as audio only when its IsAudioFormat text, trimmed, is exactly "1". An
// unknown format counts as not audio.
bool isAudioFormat(const Catalogue& catalogue, const MediaFile& item)
{
    const Format* format = catalogue.formatFor(item.OutputFormat);
    return format && format->IsAudioFormat.trimmed() == QLatin1String("1");
}

// Worker thread: writes a task's tags into its output while it is still under its temporary name, so
// that a failure leaves no half-tagged file under the final name.
bool writeOutputTags(const OutputTags& job, const engine::OutputWrittenInfo& info, std::string& error)
{
    // The tags go into the temporary file the engine wrote. The final name is passed along only
    // for messages.
    const QString path = filenames::fromBytes(info.tempFile);
    const QString name = filenames::fromBytes(info.outputFile);
    TagSet tags;
    // Only the TagTexts part of the TagSet is assigned; the cover and the properties are set
    // separately.
    static_cast<TagTexts&>(tags) = job.tags;
    tags.Properties = job.properties;
    if (!job.coverSource.isEmpty())
        tags.cover = readCoverArt(job.coverSource);
    if (tags.cover && job.coverSize > 0)
        tags.cover = scaledPicture(*tags.cover, job.coverSize);
    // There are three cases. Text tags are written with writeTags, which also takes any cover. A
    // cover alone goes through writeCoverArt. With neither, `written` keeps its default value.
    TagWriteResult written;
    if (!tags.textEmpty())
        written = writeTags(path, tags, name);
    else if (tags.cover)
        written = writeCoverArt(path, *tags.cover, name);
    // ReplayGain is written last, and only when the earlier write did not fail, the job asks for
    // it, and the measure found an integrated loudness. Its result replaces `written`, so its own
    // failure alone decides the outcome.
    if (written.status != TagWriteStatus::SaveFailed && job.replayGain && info.loudness &&
        info.loudness->integratedLufs()) {
        ReplayGainValues values;
        values.trackLufs = info.loudness->integratedLufs();
        values.trackPeak = info.loudness->truePeak();
        written = writeReplayGain(path, values, name);
    }
    if (written.status != TagWriteStatus::SaveFailed)
        return true;
    // The message reads as the translated failure text followed by the quoted output name, for
    // example: Failed…: "song.mp3".
    error = job.failedMessage.toStdString() + ": \"" + info.outputFile + "\"";
    return false;
}

QString folderOf(const QString& path)
{
    // For "/music/a.mp3" this gives "/music". A slash only at position 0 ("/a.mp3"), or no slash
    // at all, gives "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Empty names (the joining pass) and folders already there need nothing. The folders it makes are
// added to `made`.
bool makeOutputFolder(const QString& outputFile, QStringList& made)
{
    if (outputFile.isEmpty())
        return true;
    const QString folder = folderOf(outputFile);
    if (filenames::isFolder(folder))
        return true;
    // The walk goes up from the output's folder until it meets a folder that already exists or the
    // root. For "/out/A/B/c.mp3", where only "/out" exists, the list is ["/out/A/B", "/out/A"].
    // These are added to `made` only once makeFolders has reported success.
    QStringList missing;
    for (QString f = folder; !f.isEmpty() && f != QStringLiteral("/") && !filenames::isFolder(f);
         f = folderOf(f))
        missing.append(f);
    if (!filenames::makeFolders(folder))
        return false;
    made.append(missing);
    return true;
}

} // namespace

ConversionRun::ConversionRun(engine::Encoder& encoder, MediaListState& list, Catalogue& catalogue,
                             TempFolder& tempFiles, ConversionQuestions& questions, RunFrontEnd& frontEnd,
                             ErrorSink& errors)
    : m_encoder(encoder), m_list(list), m_catalogue(catalogue), m_tempFiles(tempFiles),
      m_questions(questions), m_frontEnd(frontEnd), m_errors(errors)
{
    // Both callbacks capture `this`; the destructor clears them so the engine cannot call into a
    // destroyed run.
    m_encoder.setOnProgress([this](const engine::ProgressInfo& info) { onProgress(info); });
    m_encoder.setOnTerminate([this](const engine::TerminateInfo& info) { onTerminate(info); });
    // With a single thread, album rewrites run one at a time, in the order they were started.
    m_rewrites.setMaxThreadCount(1);
}

ConversionRun::~ConversionRun()
{
    // A rewrite ends with a rename; stopping it halfway is not possible, and what it has queued is
    // finished as well rather than leaving an album with its values in only some of its files.
    m_rewrites.waitForDone();
    *m_alive = false;
    // The alive flag is set first, so an albumRewritten call still queued on the dispatcher is
    // dropped. Clearing the hooks then stops the engine from calling this object at all.
    m_encoder.setOnProgress({});
    m_encoder.setOnTerminate({});
    m_encoder.setOnVideoInputHook({});
    m_encoder.setOnOutputWritten({});
}

bool ConversionRun::Convert()
{
    // Convert while the engine is paused acts as Resume: no new plan is built.
    if (m_running && m_encoder.paused()) {
        AddHistoryEntry(QStringLiteral("Resume is clicked."));
        m_encoder.resume();
        m_frontEnd.runStateChanged(RunFrontEnd::RunState::Running);
        m_frontEnd.statusesChanged();
        return true;
    }
    // The last run is still writing its albums' values: a new one could write the same files.
    if (m_pendingRewrites > 0)
        return false;
    // The joining pass is started by finishRun itself rather than by a click, so it writes no
    // history line of its own.
    if (!m_list.JoinConvertedFilesNow)
        AddHistoryEntry(QStringLiteral("Convert is clicked."));

    // The joining pass reuses the run folder that holds the first pass's parts, instead of letting
    // the plan make a new one.
    BuildSettings settings = m_settings;
    if (m_list.JoinConvertedFilesNow)
        settings.runFolder = m_runFolder;
    const ConversionPlan plan = buildConversion(m_list, m_catalogue, settings, m_questions, m_tempFiles);
    m_frontEnd.statusesChanged();
    switch (plan.outcome) {
    case ConversionPlan::NothingChecked:
    case ConversionPlan::Declined:
        return false;
    case ConversionPlan::Failed:
        m_errors.reportError(plan.errorMessage, plan.errorMark);
        return false;
    case ConversionPlan::Ready:
        break;
    }
    m_runFolder = plan.runFolder;
    // The skipped, kept, lossy and warning state is reset only for a first pass. The joining pass
    // keeps the first pass's values so that finishRun can still count them.
    if (!m_list.JoinConvertedFilesNow) {
        m_skippedItems = QSet<int>(plan.skipped.begin(), plan.skipped.end());
        m_keptOutputs.clear();
        // Skipped items and their outputs are paired by position, and only when the two lists have
        // the same length. Otherwise no kept output is recorded.
        if (plan.skipped.size() == plan.skippedOutputs.size())
            for (qsizetype k = 0; k < plan.skipped.size(); ++k)
                m_keptOutputs.insert(plan.skipped[k], plan.skippedOutputs[k]);
        m_lossyCopies = plan.lossyCopies;
        m_lossySkipped = QSet<int>(plan.lossySkipped.begin(), plan.lossySkipped.end());
        m_extraResults.clear();
        m_warnings.clear();
        sweepLeftovers(plan);
        // Up-to-date items are reported with the flag true before any task runs. Joins are left
        // out because their items have no output of their own.
        if (m_onItemConverted && !m_list.JoinAllVideos && plan.skipped.size() == plan.skippedOutputs.size())
            for (qsizetype i = 0; i < plan.skipped.size(); ++i)
                m_onItemConverted(plan.skipped[i], plan.skippedOutputs[i], true);
    }
    if (!plan.skipped.isEmpty())
        AddHistoryEntry(Translate(QStringLiteral("Items skipped, their output is up to date:")) +
                        QLatin1Char(' ') + QString::number(plan.skipped.size()));
    for (int index : plan.lossySkipped)
        AddHistoryEntry(QStringLiteral("Lossy source left out, converting it would lose more: ") +
                        filenames::forDisplay(m_list.MediaList[static_cast<size_t>(index)].Source));
    // A plan with no tasks ends here only when it skipped or copied something. A plan with nothing
    // at all goes on to startPlan, which returns false once the engine holds no task.
    if (plan.tasks.isEmpty() &&
        (!plan.skipped.isEmpty() || !plan.lossyCopies.isEmpty() || !plan.lossySkipped.isEmpty())) {
        // Everything is up to date: the run is over before it began, and that is a success.
        m_outputFolder = plan.OutputFolder;
        m_failedItems.clear();
        m_outputs.clear();
        m_taskItems.clear();
        finishRun();
        return true;
    }
    m_frontEnd.conversionStarting();
    if (!m_list.JoinConvertedFilesNow) {
        // m_runItems holds the sorted, unique item indices of the tasks; progress() weighs only
        // these. The clock starts only on a first pass, so the elapsed time spans both passes of a
        // join.
        m_runItems.clear();
        for (const TaskSpec& task : plan.tasks)
            m_runItems.push_back(task.itemIndex);
        std::sort(m_runItems.begin(), m_runItems.end());
        m_runItems.erase(std::unique(m_runItems.begin(), m_runItems.end()), m_runItems.end());
        m_clock.start();
    }
    if (startPlan(plan))
        return true;
    // A start that fails leaves no run folder behind.
    removeRunFolder();
    return false;
}

void ConversionRun::sweepLeftovers(const ConversionPlan& plan)
{
    // Every folder an output will be written to, or kept in, is swept once; the set removes
    // repeats. Empty output names (the joining pass) are skipped.
    QSet<QString> folders;
    for (const TaskSpec& task : plan.tasks)
        if (!task.outputFile.isEmpty())
            folders.insert(folderOf(task.outputFile));
    for (const QString& output : plan.skippedOutputs)
        folders.insert(folderOf(output));
    for (const QString& folder : std::as_const(folders))
        engine::output::sweepLeftovers(filenames::toStd(folder));
}

void ConversionRun::removeRunFolder()
{
    m_tempFiles.removeRunFolder(m_runFolder);
    m_runFolder.clear();
}

bool ConversionRun::startPlan(const ConversionPlan& plan)
{
    const bool joiningPass = m_list.JoinConvertedFilesNow;
    m_outputFolder = plan.OutputFolder;
    m_encoder.clearTasks();
    m_taskItems.clear();
    // A joining pass keeps the failed items and the outputs of the first pass.
    if (!joiningPass) {
        m_failedItems.clear();
        m_outputs.clear();
    }
    // The overlays get one entry per accepted task, in step with m_taskItems, so the hook's
    // taskIndex indexes both.
    auto overlays = std::make_shared<std::vector<TextOverlayEdit>>();

    // The engine's words may quote a name by its bytes.
    auto engineError = [this] { return filenames::fromBytes(m_encoder.lastErrMsg()); };
    for (const TaskSpec& task : plan.tasks) {
        // With several parts, the first becomes engine task 0 and every later one is added as
        // another input of task 0. The engine then runs one task, and only the first part's item
        // goes into m_taskItems. Any refusal ends the start.
        if (joiningPass && m_list.count() > 1) {
            if (m_encoder.tasksCount() > 0) {
                if (m_encoder.addInput(0, filenames::toStd(task.inputFile), task.input) < 0) {
                    m_errors.reportError(engineError(), QStringLiteral("CLM_FFAddInputFileToMerged"));
                    return false;
                }
            } else if (m_encoder.addTask(filenames::toStd(task.inputFile), task.input) < 0) {
                m_errors.reportError(engineError(), QStringLiteral("CLM_FFAddTaskToMerged"));
                return false;
            } else {
                m_taskItems.push_back(task.itemIndex);
                overlays->push_back(task.overlay);
            }
            continue;
        }
        // Subfolders of the output folder (kept structure, a pattern's folders) are made now, when the
        // run starts, not while planning: a plan that is only shown writes nothing.
        if (!makeOutputFolder(task.outputFile, m_madeFolders)) {
            const QString why = Translate(QStringLiteral("Cannot create the output folder")) +
                                QStringLiteral(" \"") + filenames::forDisplay(folderOf(task.outputFile)) +
                                QLatin1Char('"');
            m_errors.reportError(why, QStringLiteral("CLM_SetOutputFile"));
            markFailed(task.itemIndex, why);
            continue;
        }
        // An item the engine refuses fails alone; the others of the batch still convert. The parts of a
        // join are all needed, so there one refusal ends the start.
        const int k = m_encoder.addTask(filenames::toStd(task.inputFile), task.input);
        if (k < 0) {
            m_errors.reportError(engineError(), QStringLiteral("CLM_FFAddTaskToMeged"));
            if (m_list.JoinAllVideos)
                return false;
            markFailed(task.itemIndex, engineError());
            continue;
        }
        if (m_encoder.setOutput(k, filenames::toStd(task.outputFile), task.output) < 0) {
            const QString why = engineError();
            m_errors.reportError(
                Translate(QStringLiteral("Cannot set output file")) + QStringLiteral(": ") + why +
                    QLatin1Char('\n') +
                    Translate(QStringLiteral("Please choose other output folder or rename output file.")),
                QStringLiteral("CLM_SetOutputFile"));
            // A task whose output cannot be set is taken back out, so the engine never runs it
            // without an output.
            m_encoder.removeTask(k);
            if (m_list.JoinAllVideos)
                return false;
            markFailed(task.itemIndex, why);
            continue;
        }
        // Only outputs of items converted on their own are recorded here; a join's parts are
        // temporary. In the joining pass every item is recorded with the joined file instead.
        if (!m_list.JoinAllVideos)
            m_outputs.insert(task.itemIndex, task.outputFile);
        m_taskItems.push_back(task.itemIndex);
        overlays->push_back(task.overlay);
    }

    if (m_encoder.tasksCount() == 0) {
        // Every item was refused: nothing runs, and the list shows why.
        m_frontEnd.statusesChanged();
        m_frontEnd.runStateChanged(RunFrontEnd::RunState::Idle);
        return false;
    }

    if (joiningPass) {
        // The joined output takes the first task's options with the join flag set, and it goes on
        // task 0, the only engine task.
        engine::OutputOptions joined = plan.tasks.first().output;
        joined.join = true;
        if (m_encoder.setOutput(0, filenames::toStd(plan.joinedOutput), joined) < 0) {
            m_errors.reportError(Translate(QStringLiteral("Cannot set output file (merged)")) +
                                     QStringLiteral(": ") + engineError(),
                                 QStringLiteral("CLM_SetOutputFileMerge"));
            return false;
        }
        for (const TaskSpec& task : plan.tasks)
            m_outputs.insert(task.itemIndex, plan.joinedOutput);
    }

    // Tags are prepared only now, because their jobs are indexed by the accepted tasks in
    // m_taskItems.
    prepareOutputTags(plan);
    m_overlays = overlays;
    bool anyOverlay = false;
    for (const TextOverlayEdit& overlay : *overlays)
        anyOverlay |= overlay.Enabled;
    // The hook is installed only when some overlay is enabled. For a task without one it sets
    // update to false.
    if (anyOverlay)
        m_encoder.setOnVideoInputHook([this, overlays](engine::HookInfo& hook) {
            if (hook.taskIndex >= 0 && hook.taskIndex < static_cast<int>(overlays->size()) &&
                (*overlays)[static_cast<size_t>(hook.taskIndex)].Enabled)
                drawTextOverlay(hook);
            else
                hook.update = false;
        });
    else
        m_encoder.setOnVideoInputHook({});

    m_frontEnd.runStateChanged(RunFrontEnd::RunState::Running);
    AddHistoryEntry(Translate(QStringLiteral("Started Conversion.")));
    if (!m_encoder.start(plan.parallel)) {
        m_errors.reportError(engineError(), QStringLiteral("CLM_FFAddTaskToMeged"));
        m_frontEnd.runStateChanged(RunFrontEnd::RunState::Idle);
        return false;
    }
    m_running = true;
    // A new first pass clears any leftover Stop. A joining pass keeps a Stop given while it was
    // being started.
    m_stoppedByUser = m_stoppedByUser && joiningPass;
    return true;
}

void ConversionRun::prepareOutputTags(const ConversionPlan& plan)
{
    // There is one job per accepted task, each with `write` false until chosen below.
    auto jobs = std::make_shared<std::vector<OutputTags>>(m_taskItems.size());
    const QString failed = Translate(QString::fromLatin1(kFailedToSaveTags));
    const ReplayGainMode replayGain = m_settings.loudness.replayGain;
    std::vector<AlbumGain::Track> albums;
    if (m_list.JoinConvertedFilesNow) {
        // The joined file carries the tags of the last checked item that has any; no cover.
        if (!jobs->empty()) {
            // The loop keeps overwriting job 0, so the last checked audio item with text tags
            // wins.
            for (const TaskSpec& task : plan.tasks) {
                const MediaFile& item = m_list.MediaList[static_cast<size_t>(task.itemIndex)];
                if (isAudioFormat(m_catalogue, item) && !item.Tags.textEmpty()) {
                    (*jobs)[0].write = true;
                    (*jobs)[0].tags = item.Tags;
                }
            }
            (*jobs)[0].failedMessage = failed;
            // The joined file is one track: its own gain, no album.
            const MediaFile& first = m_list.MediaList[static_cast<size_t>(plan.tasks.first().itemIndex)];
            // Gain for the joined file depends on the first item's format. It also sets `write`,
            // so a joined file without tags still gets its gain.
            if (replayGain != ReplayGainMode::Off && isAudioFormat(m_catalogue, first))
                (*jobs)[0].replayGain = (*jobs)[0].write = true;
        }
    } else if (!m_list.JoinAllVideos) {
        // An album with an item the engine refused already lacks a track: no album values for it.
        QSet<QString> incompleteAlbums;
        for (int index : std::as_const(m_failedItems))
            incompleteAlbums.insert(m_list.MediaList[static_cast<size_t>(index)].Tags.Album.trimmed());
        for (size_t k = 0; k < m_taskItems.size(); ++k) {
            const MediaFile& item = m_list.MediaList[static_cast<size_t>(m_taskItems[k])];
            if (!isAudioFormat(m_catalogue, item))
                continue;
            OutputTags& job = (*jobs)[k];
            job.write = true;
            job.tags = item.Tags;
            job.properties = imageTrackProperties(item);
            job.coverSource = item.Source;
            job.coverSize = m_settings.library.coverSize;
            job.failedMessage = failed;
            job.replayGain = replayGain != ReplayGainMode::Off;
            // Each album track is listed with its task index, its album name and its output path.
            if (replayGain == ReplayGainMode::Album && !incompleteAlbums.contains(item.Tags.Album.trimmed()))
                albums.push_back({static_cast<int>(k), item.Tags.Album, m_outputs.value(m_taskItems[k])});
        }
    }
    // The album-gain tracker starts from this run's tracks. The list is empty when album mode is
    // off or the list is a join.
    m_albumGain.reset(albums);
    // The hook runs on a worker thread and holds the jobs by shared pointer rather than through
    // `this`. A task index outside the jobs is accepted untouched.
    m_encoder.setOnOutputWritten([jobs](const engine::OutputWrittenInfo& info, std::string& error) {
        if (info.taskIndex < 0 || info.taskIndex >= static_cast<int>(jobs->size()))
            return true;
        const OutputTags& job = (*jobs)[static_cast<size_t>(info.taskIndex)];
        return !job.write || writeOutputTags(job, info, error);
    });
}

void ConversionRun::markFailed(int itemIndex, const QString& reason)
{
    if (itemIndex < 0 || itemIndex >= m_list.count())
        return;
    m_failedItems.insert(itemIndex);
    MediaFile& item = m_list.MediaList[static_cast<size_t>(itemIndex)];
    item.Progress = ItemStatus::failed();
    AddHistoryEntry(reason);
}

void ConversionRun::drawTextOverlay(engine::HookInfo& hook)
{
    // The local copy of the shared pointer keeps the overlays alive while drawing, even if
    // m_overlays is replaced.
    const auto overlays = m_overlays;
    if (!overlays || !hook.bitmap || hook.bitmap->isNull())
        return;
    const TextOverlayEdit& overlay = (*overlays)[static_cast<size_t>(hook.taskIndex)];
    engine::Image& picture = *hook.bitmap;
    // QImage wraps the engine's pixel buffer without copying, so the painting changes the frame in
    // place. 32 bits per pixel are read as ARGB32, anything else as RGB888.
    QImage image(picture.pixels.data(), picture.width, picture.height, picture.stride,
                 picture.bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(overlay.Font.font);
    painter.setPen(overlay.Font.color);
    painter.translate(overlay.X, overlay.Y);
    if (overlay.Font.orientation != 0)
        painter.rotate(-overlay.Font.orientation / 10.0);
    painter.drawText(QRect(0, 0, picture.width * 4, picture.height * 4), Qt::AlignLeft | Qt::AlignTop,
                     overlay.Text);
    hook.update = true;
}

RunProgress ConversionRun::progress() const
{
    RunProgress progress;
    double total = 0, done = 0, converted = 0;
    // Each item weighs its length in seconds: the trimmed length if positive, else the source
    // length, in microseconds divided by 1e6, with negative lengths counted as 0.
    for (int index : m_runItems) {
        if (index < 0 || index >= m_list.count())
            continue;
        const MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        const int64_t length = item.Trim.TrimmedLength > 0 ? item.Trim.TrimmedLength : item.Trim.SourceLength;
        const double seconds = static_cast<double>(std::max<int64_t>(0, length)) / 1e6;
        ++progress.files;
        total += seconds;
        // A failed item counts as finished and done, but not as converted.
        if (m_failedItems.contains(index)) {
            ++progress.finished;
            ++progress.failed;
            done += seconds;
        } else if (item.isConverted()) {
            ++progress.finished;
            done += seconds;
            converted += seconds;
        } else if (item.Progress.isRunning()) {
            const double part = seconds * std::clamp(double(item.Progress.percent()), 0.0, 100.0) / 100.0;
            done += part;
            converted += part;
        }
    }
    // Items of 100 s and 300 s, the first converted and the second at 50%, give a done of 250 and
    // a fraction of 250/400 = 0.625. Without any lengths, the fraction is the share of finished
    // files.
    progress.fraction = total > 0            ? std::clamp(done / total, 0.0, 1.0)
                        : progress.files > 0 ? double(progress.finished) / progress.files
                                             : 0.0;
    progress.elapsedSeconds = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0.0;
    // The pace counts only what was converted: a failed file takes no time of its own length.
    if (converted > 0 && progress.elapsedSeconds > 0.5)
        progress.secondsLeft = std::max(0.0, total - done) * progress.elapsedSeconds / converted;
    return progress;
}

int ConversionRun::itemOfTask(int task) const
{
    if (task < 0 || task >= static_cast<int>(m_taskItems.size()))
        return -1;
    return m_taskItems[static_cast<size_t>(task)];
}

void ConversionRun::onProgress(const engine::ProgressInfo& info)
{
    const bool joiningPass = m_list.JoinConvertedFilesNow;
    const bool firstJoinedPass = m_list.JoinAllVideos && !joiningPass;
    // In a first pass, an event updates only its own task's item. In the joining pass, the one
    // joined task's percent goes to every checked item.
    const int target = itemOfTask(info.taskIndex);
    for (int index = 0; index < m_list.count(); ++index) {
        MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        if (!item.Checked || m_failedItems.contains(index))
            continue;
        if ((!joiningPass && index != target) || info.totalDuration <= 0)
            continue;
        // For example, 30 s done of 120 s gives 25%.
        float percent = static_cast<float>(static_cast<double>(info.currentDuration * 100) /
                                           static_cast<double>(info.totalDuration));
        // The parts are only done once they are joined.
        if (firstJoinedPass)
            percent = std::min(percent, 99.0f);
        // Until its task has made headway the item still awaits it.
        if (percent <= 0.0f)
            item.Progress = ItemStatus::awaiting();
        else
            item.Progress = joiningPass ? ItemStatus::joining(percent) : ItemStatus::converting(percent);
    }
    // The front end is told only when the flag was raised. Lowering it keeps later events quiet
    // until it is raised again.
    if (!m_progressDirty)
        return;
    m_progressDirty = false;
    m_frontEnd.progressRefreshed();
}

namespace {

// What a fault of the source means to the user, and what they can do about it.
QString sourceFaultText(engine::FailureCause cause)
{
    // SourceUnreadable and Other share the generic text below.
    switch (cause) {
    case engine::FailureCause::NoAudio:
        return Translate(QStringLiteral(
            "It has no sound to convert. Choose a video format for it, or leave it unchecked."));
    case engine::FailureCause::NoVideo:
        return Translate(QStringLiteral("It has no picture to convert. Choose a sound format for it."));
    case engine::FailureCause::NoStream:
        return Translate(QStringLiteral("It holds no sound or picture that can be converted."));
    case engine::FailureCause::NothingDecoded:
        return Translate(QStringLiteral(
            "Nothing in it could be decoded: the file may be damaged, or the trim may start past its end."));
    case engine::FailureCause::SourceUnreadable:
    case engine::FailureCause::Other:
        break;
    }
    return Translate(QStringLiteral(
        "It cannot be read: the file may be damaged or of a kind that cannot be read. Check that "
        "it plays in a media player."));
}

} // namespace

void ConversionRun::onTerminate(const engine::TerminateInfo& info)
{
    // After Stop the cancelled tasks end as the user asked; they are not failures.
    if (info.exception && !m_stoppedByUser) {
        const QString message = filenames::fromBytes(info.exceptionMsg);
        // A failed task is never shown as finished: its item gets a state of its own.
        if (m_list.JoinConvertedFilesNow) {
            // In the joining pass one engine task carries every checked item, so all of them fail
            // together.
            for (int index = 0; index < m_list.count(); ++index)
                if (m_list.MediaList[static_cast<size_t>(index)].Checked)
                    m_failedItems.insert(index);
        } else if (const int item = itemOfTask(info.taskIndex); item >= 0) {
            m_failedItems.insert(item);
        }
        // Every failed item is marked again, including those refused at start.
        for (int index : std::as_const(m_failedItems)) {
            MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
            item.Progress = ItemStatus::failed();
        }
        m_frontEnd.statusesChanged();
        // A fault of a known kind goes to the front end as a file failure. If the front end does
        // not take it, it goes to the error sink with the item's name. The joining pass and the
        // Other kind always give the generic message.
        const int item = m_list.JoinConvertedFilesNow ? -1 : itemOfTask(info.taskIndex);
        if (info.cause != engine::FailureCause::Other && item >= 0) {
            FileFailure failure;
            failure.item = item;
            failure.file = m_list.MediaList[static_cast<size_t>(item)].Source;
            failure.reason = sourceFaultText(info.cause);
            failure.detail = message;
            if (!m_frontEnd.fileFailed(failure))
                m_errors.report(
                    Failure{filenames::forDisplay(failure.file) + QStringLiteral(": ") + failure.reason,
                            {},
                            failure.detail});
        } else {
            m_errors.reportError(Translate(QStringLiteral("Conversion terminated with error")) +
                                     QStringLiteral(": ") + message,
                                 QStringLiteral("CLM_Terminate"));
        }
        AddHistoryEntry(message);
    }
    if (info.taskIndex >= 0 && info.finished && !info.warning.empty() && !m_stoppedByUser) {
        const QString warning = filenames::fromBytes(info.warning);
        // Only the first warning of each item is kept and shown; later ones for the same item are
        // ignored until a new first pass clears them.
        for (int index = 0; index < m_list.count(); ++index) {
            const bool concerned = m_list.JoinConvertedFilesNow
                                       ? m_list.MediaList[static_cast<size_t>(index)].Checked
                                       : index == itemOfTask(info.taskIndex);
            if (!concerned || m_warnings.contains(index))
                continue;
            m_warnings.insert(index, warning);
            AddHistoryEntry(filenames::forDisplay(m_list.MediaList[static_cast<size_t>(index)].Source) +
                            QStringLiteral(": ") + warning);
            m_frontEnd.fileWarning(index, warning);
        }
    }
    // A converted item is reported with the flag false, as converted rather than up to date.
    if (info.taskIndex >= 0 && info.finished && !info.exception && !m_list.JoinAllVideos && m_onItemConverted)
        if (const int item = itemOfTask(info.taskIndex); item >= 0 && m_outputs.contains(item))
            m_onItemConverted(item, m_outputs.value(item), false);
    // Task events end here after album gain. Only the run's own event (negative taskIndex) can
    // finish the run, and it waits while album rewrites are pending.
    if (info.taskIndex >= 0) {
        writeAlbumGain(info);
        return;
    }
    if (!info.finished)
        return;
    if (m_pendingRewrites > 0) {
        m_finishDeferred = true;
        return;
    }
    finishRun();
}

void ConversionRun::writeAlbumGain(const engine::TerminateInfo& info)
{
    // `ready` is set only once the tracker holds a complete album; each ended task passes on its
    // success and its loudness.
    const auto ready = m_albumGain.taskEnded(info.taskIndex, info.finished && !info.exception, info.loudness);
    if (!ready)
        return;
    // The outputs are complete and in place: each gets the album's values through a tagged copy that
    // is renamed over it, so that no failure can leave it damaged. A failure leaves the track values.
    // Copying a whole album takes seconds: it happens on the rewriting thread, which reports back
    // through the engine's dispatcher, in order with the engine's own events.
    ++m_pendingRewrites;
    // The pending count was raised before the job starts, so Convert refuses a new run and
    // onTerminate defers the finish until it drops again.
    engine::Dispatcher& dispatcher = m_encoder.dispatcher();
    // The job captures copies of everything it uses. The shared alive flag lets the posted reply
    // see whether the run still exists.
    m_rewrites.start([this, outputs = ready->outputs, values = ready->values, hook = m_albumRewriteHook,
                      keepDates = m_settings.keepDates, alive = m_alive, &dispatcher] {
        QStringList failed;
        for (const QString& output : outputs) {
            bool saved = false;
            try {
                // The hook runs before each rewrite; an exception from it also leaves that file in
                // `failed`.
                if (hook)
                    hook(output);
                saved = rewriteWithReplayGain(output, values, keepDates).saved();
            } catch (...) {
                // Out of memory: the file keeps its track values, and the run still gets its report.
            }
            if (!saved)
                failed << output;
        }
        // The reply goes through the engine's dispatcher, so it arrives in order with the engine's
        // events on the thread that handles them.
        dispatcher.post([this, alive, failed] {
            if (*alive)
                albumRewritten(failed);
        });
    });
}

void ConversionRun::albumRewritten(const QStringList& failed)
{
    for (const QString& output : failed)
        AddHistoryEntry(Translate(QStringLiteral("Could not write the album gain into")) +
                        QStringLiteral(" \"") + output + QLatin1Char('"'));
    // Each finished album lowers the count. The last one finishes a run whose end came while it
    // was still working.
    if (--m_pendingRewrites > 0 || !m_finishDeferred)
        return;
    m_finishDeferred = false;
    finishRun();
}

// The subfolders this run made for outputs that never came (a stop, a failure) would be left empty
// in the user's library. Only empty ones go, deepest first: rmdir never takes anything inside.
void ConversionRun::removeEmptyMadeFolders()
{
    // Longest first puts a child before its parent: "/out/A/B" is removed before "/out/A", which
    // can then be empty too.
    std::sort(m_madeFolders.begin(), m_madeFolders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : std::as_const(m_madeFolders))
        ::rmdir(filenames::toStd(folder).c_str());
    m_madeFolders.clear();
}

void ConversionRun::finishRun()
{
    bool firstJoinedPass = m_list.JoinAllVideos && !m_list.JoinConvertedFilesNow;
    m_running = false;
    removeEmptyMadeFolders();
    // A join left out whole, as its output exists and is to be kept, has no parts to join: the run
    // ends here, as one whose every item is up to date.
    if (firstJoinedPass && !m_skippedItems.isEmpty()) {
        // When every checked item was skipped, there is nothing to join, and the run ends as a
        // normal one.
        bool allSkipped = true;
        for (int index = 0; index < m_list.count(); ++index)
            allSkipped = allSkipped && (!m_list.MediaList[static_cast<size_t>(index)].Checked ||
                                        m_skippedItems.contains(index));
        firstJoinedPass = !allSkipped;
    }

    if (firstJoinedPass) {
        if (m_stoppedByUser || !m_failedItems.isEmpty()) {
            // A stopped or broken first pass has no complete set of parts to join.
            m_counts = {0, static_cast<int>(m_failedItems.size()), 0};
            // The checked items that did not fail are counted as skipped and shown as cancelled.
            for (int index = 0; index < m_list.count(); ++index) {
                MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
                if (!item.Checked || m_failedItems.contains(index))
                    continue;
                ++m_counts.skipped;
                item.Progress = ItemStatus::cancelled();
            }
            m_stoppedByUser = false;
            m_lastRunSucceeded = false;
            removeRunFolder();
            m_frontEnd.statusesChanged();
            m_frontEnd.runStateChanged(RunFrontEnd::RunState::Idle);
            m_frontEnd.runFinished();
            return;
        }
        // The second pass runs through Convert with the joining flag set. If it does not start,
        // the flag is lowered again and the run ends as failed.
        m_list.JoinConvertedFilesNow = true;
        if (!Convert()) {
            m_list.JoinConvertedFilesNow = false;
            m_lastRunSucceeded = false;
            removeRunFolder();
            m_frontEnd.runStateChanged(RunFrontEnd::RunState::Idle);
            m_frontEnd.runFinished();
        }
        return;
    }

    // The parts, or any other temporary files, go with the run folder.
    removeRunFolder();
    bool extrasWritten = true;
    // Lossy copies, companions, covers and playlists are written only for a finished run of
    // separate items, outside DVD mode.
    if (!m_stoppedByUser && !m_list.JoinAllVideos && !m_list.DVDMode) {
        writeLibraryFiles();
        for (const ExtraResult& result : std::as_const(m_extraResults))
            extrasWritten = extrasWritten && result.outcome != ExtraOutcome::Failed;
    }
    const bool succeeded = !m_stoppedByUser && m_failedItems.isEmpty() && extrasWritten;
    // Whoever pressed Stop is at the computer: powering it off then would close their other work.
    const bool powerOff = m_options.shutDownComputer && !m_stoppedByUser;
    // A refused power-off leaves the computer on with the user away: say so.
    if (!powerOff || !m_frontEnd.shutDown()) {
        if (powerOff)
            m_errors.reportError(Translate(QStringLiteral("Cannot shut down the computer.")),
                                 QStringLiteral("CLM_Shut"));
        if (succeeded)
            AddHistoryEntry(QStringLiteral("Conversion successfully done."));
    }
    // The controls come back also while the system powers off: it may be held up, or cancelled.
    m_frontEnd.runStateChanged(RunFrontEnd::RunState::Idle);

    m_list.JoinConvertedFilesNow = false;
    m_counts = {};
    for (int index = 0; index < m_list.count(); ++index) {
        MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        if (!item.Checked)
            continue;
        // Skipped items are unchecked but keep their "Skipped" status and count as skipped.
        if (m_skippedItems.contains(index) || m_lossySkipped.contains(index)) {
            item.Checked = false; // keeps its "Skipped"
            ++m_counts.skipped;
            continue;
        }
        if (m_failedItems.contains(index)) {
            item.Progress = ItemStatus::failed();
        } else if (!m_stoppedByUser) {
            item.Progress = ItemStatus::converted();
        } else if (!item.isConverted()) {
            item.Progress = ItemStatus::cancelled();
        }
        // Failed items count as failed. Items that were converted, which is all the rest when the
        // run was not stopped, count as converted. The items cancelled by a Stop count as skipped.
        ++(m_failedItems.contains(index) ? m_counts.failed
           : item.isConverted()          ? m_counts.converted
                                         : m_counts.skipped);
        item.Checked = false;
    }
    m_stoppedByUser = false;
    m_lastRunSucceeded = succeeded;
    m_frontEnd.statusesChanged();
    // The folder is not opened while the computer powers off.
    if (m_options.openOutputFolder && !powerOff)
        m_frontEnd.openFolder(m_outputFolder);
    m_frontEnd.runFinished();
}

void ConversionRun::writeLibraryFiles()
{
    const LibraryOptions& library = m_settings.library;
    const ExtrasRules rules{m_outputFolder, m_settings.skipExisting, m_settings.noClobber, library.coverSize};
    // Lossy copies are made in list order, sorted by index.
    QList<int> copies = m_lossyCopies.keys();
    std::sort(copies.begin(), copies.end());
    for (int index : std::as_const(copies)) {
        const MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        const ExtraResult result =
            performExtra({ExtraKind::LossyCopy, item.Source, m_lossyCopies.value(index), index, {}}, rules);
        // A failed copy marks its item failed, so the run does not count as a success. A copy kept
        // as up to date counts as skipped.
        if (result.outcome == ExtraOutcome::Failed)
            markFailed(index, QStringLiteral("Cannot copy ") + filenames::forDisplay(item.Source) +
                                  QStringLiteral(": ") + result.error);
        else if (result.outcome == ExtraOutcome::Kept)
            m_skippedItems.insert(index); // its copy is there and up to date, as a kept output is
        extraDone(result);
    }
    // With no companions, no cover and no playlists wanted, only the lossy copies above are made.
    if (!library.copyExtras && !library.writeCover && library.playlists == PlaylistMode::Off)
        return;

    QList<PlacedSong> songs;
    QSet<QString> sources;
    for (int index = 0; index < m_list.count(); ++index) {
        const MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        // `sources` holds every source of the list, checked or not, and is handed to
        // planCompanions.
        sources.insert(item.Source);
        if (!item.Checked || m_failedItems.contains(index))
            continue;
        // An item's output is its lossy copy first, then its kept output, then its converted
        // output; outputs missing on disk are left out.
        const QString output = m_lossyCopies.contains(index)   ? m_lossyCopies.value(index)
                               : m_keptOutputs.contains(index) ? m_keptOutputs.value(index)
                                                               : m_outputs.value(index);
        if (output.isEmpty() || !filenames::exists(output))
            continue;
        const int64_t length = item.Trim.TrimmedLength > 0 ? item.Trim.TrimmedLength : item.Trim.SourceLength;
        songs.append({index, item.Source, output, length, item.Tags.Artist, item.Tags.Title});
    }
    if (m_keptSongs) {
        // The argument is true when playlists are wanted. stable_sort keeps equal sources in their
        // existing order.
        songs += m_keptSongs(library.playlists != PlaylistMode::Off);
        // In the order a folder walk gives, so that a folder's playlist reads as it did when all of
        // its songs were converted together.
        std::stable_sort(songs.begin(), songs.end(), [](const PlacedSong& a, const PlacedSong& b) {
            return naturalLess(a.source, b.source);
        });
    }
    QList<ExtraFile> files;
    if (library.copyExtras)
        files += planCompanions(songs, library.extrasPatterns, sources);
    // Covers are planned after the companions and receive that list.
    if (library.writeCover)
        files += planCovers(songs, files);
    files += planPlaylists(songs, library.playlists, m_outputFolder);
    for (const ExtraFile& file : std::as_const(files))
        extraDone(performExtra(file, rules));
}

void ConversionRun::extraDone(const ExtraResult& result)
{
    // The table is indexed by the ExtraKind value, so its order must follow the enum.
    static const char* const kinds[] = {"Companion file", "Cover", "Playlist",
                                        "Lossy source copied unchanged"};
    const ExtraFile& file = result.file;
    QString entry = QString::fromLatin1(kinds[static_cast<int>(file.kind)]) + QStringLiteral(": ") +
                    filenames::forDisplay(file.destination);
    if (result.outcome == ExtraOutcome::Kept)
        entry += QStringLiteral(" (kept)");
    else if (result.outcome == ExtraOutcome::Failed)
        entry += QStringLiteral(" not written: ") + result.error;
    AddHistoryEntry(entry);
    m_extraResults.append(result);
    m_frontEnd.extraFileDone(result);
    if (m_onExtraDone)
        m_onExtraDone(result);
}

void ConversionRun::Pause()
{
    AddHistoryEntry(QStringLiteral("Pause is clicked."));
    m_encoder.pause();
    m_frontEnd.runStateChanged(RunFrontEnd::RunState::Paused);
    m_frontEnd.statusesChanged();
}

void ConversionRun::Stop()
{
    AddHistoryEntry(QStringLiteral("Stop is clicked."));
    // The flag is set before stopping, so the cancelled tasks' terminate events are not taken as
    // failures.
    m_stoppedByUser = true;
    m_encoder.stop(true);
    // A paused engine is resumed, so its stopped tasks can end and report.
    if (m_encoder.paused())
        m_encoder.resume();
    AddHistoryEntry(Translate(QStringLiteral("Conversion stopped by user.")));
}

} // namespace wavelorn
