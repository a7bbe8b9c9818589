// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/album_gain.h"
#include "conversion/desktop_session.h"
#include "conversion/library_extras.h"
#include "conversion/task_builder.h"
#include "engine/encoder.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

namespace wavelorn {

class Catalogue;
class ErrorSink;
class TempFolder;

// What a run asks of its front end: the windows enable controls, repaint the list and open the
// folder; the command line prints; tests record.
// A file the run could not convert because of the file itself (no sound for a sound format, damaged,
// unreadable): the user's to mend, so it is told what to do and offered no error report.
struct FileFailure {
    int item = -1;
    QString file;   // the source, as the list names it
    QString reason; // translated: what is wrong and what to do
    QString detail; // the engine's own words, for the history
};

class RunFrontEnd {
public:
    virtual ~RunFrontEnd() = default;
    enum class RunState { Idle, Running, Paused };
    // Idle: every control usable, Pause and Stop not. Running: the editing controls and Convert
    // disabled, Pause and Stop usable. Paused: Convert (which resumes) and Stop usable, Pause not.
    virtual void runStateChanged(RunState state) { (void)state; }
    virtual void statusesChanged() {}
    // The half-second refresh of the running items' percentages; every other change of the statuses
    // comes through statusesChanged. The command line prints a running item's percentage only here.
    virtual void progressRefreshed() { statusesChanged(); }
    virtual void openFolder(const QString& folder) { (void)folder; }
    // Saves the settings, then asks the system to power off (see requestPowerOff); true when the
    // request was accepted. On a refusal the run reports it and returns to idle. Tests never power
    // anything off: they record the call.
    virtual bool shutDown() { return false; }
    // The run is over (after the joining pass of a joined run).
    virtual void runFinished() {}
    // True when the front end shows the failure itself (the window lists a run's failed files in one
    // window at its end); otherwise the run reports it as an error that offers no report.
    virtual bool fileFailed(const FileFailure& failure)
    {
        (void)failure;
        return false;
    }
    // The tasks are built and about to start: the preview player lets go of the sound and the processor.
    virtual void conversionStarting() {}
    // The item at list index `item` converted, but its output is wrong all the same: `message` says
    // how ("only 0.01 s of 3:00 could be decoded"). Also kept in warnings().
    virtual void fileWarning(int item, const QString& message)
    {
        (void)item;
        (void)message;
    }
    // A file of the library's besides the conversions was written, kept or not written: a companion
    // file, a cover, a playlist or a lossy source copied unchanged. Also kept in extraResults().
    virtual void extraFileDone(const ExtraResult& result) { (void)result; }
};

// The whole run at a glance, for a status line and the desktop's task-bar entry.
struct RunProgress {
    int files = 0;    // items the run converts
    int finished = 0; // of them, converted or failed
    int failed = 0;
    double fraction = 0; // of the run's media length, 0 to 1
    double elapsedSeconds = 0;
    double secondsLeft = -1; // negative while nothing has been converted to judge the pace by
};

struct RunOptions {
    bool openOutputFolder = true;
    bool shutDownComputer = false;
};

// Follows a conversion from Convert to its end: builds and starts the tasks, turns the engine's
// events into statuses, pauses, resumes and stops, runs the joining pass, writes tags and performs
// the after-conversion action. User-interface thread only, like the engine's events.
// Failures go to `errors`, the front end's own way of showing them (the error window, the terminal).
// An album's gain is written into its finished outputs on a background thread, one album after
// another; the run reports its end only once every such rewrite is over, and its destruction waits
// for them.
class ConversionRun {
public:
    ConversionRun(engine::Encoder& encoder, MediaListState& list, Catalogue& catalogue, TempFolder& tempFiles,
                  ConversionQuestions& questions, RunFrontEnd& frontEnd, ErrorSink& errors);
    ~ConversionRun();
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    void setSettings(const BuildSettings& settings) { m_settings = settings; }
    RunOptions& options() { return m_options; }

    // Convert: resumes a paused run, otherwise builds and starts a new one. False when nothing started.
    // When every checked item is skipped the run ends within this call (running() is false after it)
    // and the answer is true.
    bool Convert();
    void Pause();
    void Stop();
    // The half-second refresh: the next progress event shows the statuses (progressRefreshed).
    void markProgressDirty() { m_progressDirty = true; }

    bool running() const { return m_running; }
    bool paused() const { return m_encoder.paused(); }
    // The run's output folder (after Convert).
    const QString& outputFolder() const { return m_outputFolder; }
    // Items of the last run that failed, by list index.
    const QSet<int>& failedItems() const { return m_failedItems; }
    // Items the last run left out because their outputs were up to date, by list index.
    const QSet<int>& skippedItems() const { return m_skippedItems; }
    // Items of the last run that converted with a warning (see RunFrontEnd::fileWarning), by list index.
    const QHash<int, QString>& warnings() const { return m_warnings; }
    bool lastRunSucceeded() const { return m_lastRunSucceeded; }
    // The files the last finished run wrote, by list index (the joined output under every item).
    const QHash<int, QString>& outputs() const { return m_outputs; }
    // The companion files, covers, playlists and lossy copies of the last finished run, in the order
    // they were handled.
    const QList<ExtraResult>& extraResults() const { return m_extraResults; }
    // Lossy sources the last run copied unchanged (list index -> copy) or left out.
    const QHash<int, QString>& lossyCopies() const { return m_lossyCopies; }
    const QSet<int>& lossySkipped() const { return m_lossySkipped; }
    // What the last finished run did with its items (valid from runFinished on).
    const RunCounts& lastRunCounts() const { return m_counts; }
    // Where the current run stands (the last run's end once it is over).
    RunProgress progress() const;

    // True while album values are still being written into finished outputs.
    bool rewritingAlbums() const { return m_pendingRewrites > 0; }
    // For tests: runs on the rewriting thread before each output gets its album values.
    void setAlbumRewriteHook(std::function<void(const QString& output)> hook)
    {
        m_albumRewriteHook = std::move(hook);
    }

    // Called as each item's output is complete under its own name, and at the start for each item
    // left out as up to date (`upToDate`); items converted on their own only, and album values may
    // still be added to an output later. A mirror records its outputs as they come, so that a killed
    // run leaves a record the next run can trust.
    void setOnItemConverted(std::function<void(int item, const QString& output, bool upToDate)> handler)
    {
        m_onItemConverted = std::move(handler);
    }

    // Called for each file written beside the outputs (companion files, lossy songs copied, covers,
    // playlists), whatever came of it; a mirror records the copies so that it can remove them once
    // their source is gone.
    void setOnExtraDone(std::function<void(const ExtraResult&)> handler)
    {
        m_onExtraDone = std::move(handler);
    }
    // Songs whose outputs are already in place and that the list does not hold (a mirror leaves
    // unchanged songs unread): the playlists and companion files of the run cover them too. The
    // argument says whether their lengths and tags are needed.
    void setKeptSongs(std::function<QList<PlacedSong>(bool withTags)> provider)
    {
        m_keptSongs = std::move(provider);
    }

    // Event handlers, public so that a front end without the encoder's dispatcher can feed them.
    void onProgress(const engine::ProgressInfo& info);
    void onTerminate(const engine::TerminateInfo& info);

private:
    bool startPlan(const ConversionPlan& plan);
    void finishRun();
    // Hands the engine what each task writes into its output before the output takes its name.
    void prepareOutputTags(const ConversionPlan& plan);
    void removeRunFolder();
    // Removes what killed runs left in the folders of the plan's outputs, written or skipped.
    void sweepLeftovers(const ConversionPlan& plan);
    void removeEmptyMadeFolders();
    // Writes the library's other files once the songs are in place: lossy copies, companion files,
    // covers, then playlists of what is there.
    void writeLibraryFiles();
    // Every file of writeLibraryFiles ends here: the history, the front end and extraResults().
    void extraDone(const ExtraResult& result);
    // The item gets the failed state and the reason goes into the history.
    void markFailed(int itemIndex, const QString& reason);
    // Adds the album's gain to its outputs once its last task has ended.
    void writeAlbumGain(const engine::TerminateInfo& info);
    // Back on the run's thread when an album's rewrite is over, with the outputs that kept their old tags.
    void albumRewritten(const QStringList& failed);
    void drawTextOverlay(engine::HookInfo& hook);
    int itemOfTask(int task) const;

    engine::Encoder& m_encoder;
    MediaListState& m_list;
    Catalogue& m_catalogue;
    TempFolder& m_tempFiles;
    ConversionQuestions& m_questions;
    RunFrontEnd& m_frontEnd;
    ErrorSink& m_errors;
    BuildSettings m_settings;
    RunOptions m_options;

    bool m_running = false;
    bool m_progressDirty = false;
    bool m_stoppedByUser = false;
    bool m_lastRunSucceeded = false;
    QString m_outputFolder;
    // The private folder of the run's temporary files, from the first pass through the joining pass.
    QString m_runFolder;
    std::vector<int> m_taskItems; // task index -> list index
    std::vector<int> m_runItems;  // the items of the run's first pass, in list order
    QElapsedTimer m_clock;        // from the start of the first pass
    QHash<int, QString> m_outputs;
    QSet<int> m_failedItems;
    QHash<int, QString> m_warnings;
    QStringList m_madeFolders; // output subfolders this run made
    QSet<int> m_skippedItems;
    QHash<int, QString> m_keptOutputs; // outputs of skipped items, up to date or kept
    QHash<int, QString> m_lossyCopies;
    QSet<int> m_lossySkipped;
    QList<ExtraResult> m_extraResults;
    AlbumGain m_albumGain;
    RunCounts m_counts;
    // Read by the encoder's worker threads while a run goes on; replaced only between runs.
    std::shared_ptr<const std::vector<TextOverlayEdit>> m_overlays;
    // Album rewrites queued or running; the run's last event waits for them when it comes first.
    int m_pendingRewrites = 0;
    bool m_finishDeferred = false;
    std::function<void(const QString&)> m_albumRewriteHook;
    std::function<void(int, const QString&, bool)> m_onItemConverted;
    std::function<void(const ExtraResult&)> m_onExtraDone;
    std::function<QList<PlacedSong>(bool)> m_keptSongs;
    // False once the run is gone: a rewrite's report that is still queued on the thread then does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // One thread: the rewrites copy whole files, and two at once would only compete for the same disk.
    QThreadPool m_rewrites;
};

} // namespace wavelorn
