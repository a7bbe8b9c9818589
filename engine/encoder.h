// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversion engine as the program sees it: tasks described by option texts, run on the
// engine's worker threads, reporting through the program's Dispatcher.
//
// Every member is called from the program's thread. OnProgress and OnTerminate run on that thread
// (posted through the Dispatcher); OnVideoInputHook runs on a task's worker thread, once per decoded
// frame, before the filters see it, so its handler only draws on the picture it is given.
//
// Option texts are ffmpeg-style ("-c:a libmp3lame -b:a 192k -vf \"scale=640:480\""); a file path
// placed inside a "-vf" graph must go through engine::filters::escapeFilterPath()
// (engine/filters/graph_text.h) so that no file name can change the graph.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/events.h"

namespace engine {

struct InputOptions {
    std::string options; // ffmpeg-style option text for this input ("-vn -ss_microsecond 1500000")
    int tag = 0;         // the program's own values, kept with the input
    int data = 0;
};

struct OutputOptions {
    std::string options;         // ffmpeg-style option text for the output
    bool videoInputHook = false; // call OnVideoInputHook for every decoded frame
    int videoHookBitsPixel = 24; // 24 or 32: the hook picture's layout (see Bitmap)
    bool join = false;           // write the task's inputs one after another into the output
    // Measure the output's EBU R128 loudness on the samples given to its encoder; the measure comes
    // with the task's OutputWrittenInfo and TerminateInfo.
    bool measureLoudness = false;
    // Bring the output to this integrated loudness (LUFS) with one constant gain, lowered so that the
    // true peak stays at or below -1 dBTP. A constant gain cannot be known before the end of the sound,
    // so such a task reads its input twice: a first pass only decodes and measures.
    std::optional<double> normalizeLufs{};
    // Leave the source's level tags (ReplayGain, R128 gains) out of the output even where the engine
    // sees no change of level (it drops them itself after a join, a cut, another volume or
    // normalisation): the program writes its own.
    bool dropLevelTags = false;
    // A long sound alone in a run may be encoded in pieces on every core; the output is the same
    // stream as one encoder would write, sample for sample in length. Off: one encoder, one core.
    bool splitLongAudio = true;
    // The modification time the output gets as it takes its name (after its tags are written);
    // unset: the time it was written.
    std::optional<std::timespec> modifiedTime{};
    int tag = 0;
    int data = 0;
};

class Encoder {
public:
    // `dispatcher` must outlive the encoder.
    explicit Encoder(Dispatcher& dispatcher);
    ~Encoder(); // stops a run and waits for it; no handler runs afterwards
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Handlers are taken when a run starts.
    void setOnProgress(std::function<void(const ProgressInfo&)> handler);
    void setOnTerminate(std::function<void(const TerminateInfo&)> handler);
    void setOnVideoInputHook(std::function<void(HookInfo&)> handler);
    // Runs on a task's worker thread when its output is written and closed under its temporary name,
    // before the rename: the place to write tags, so that the rename stays the last step. Returning
    // false with `error` fails the task; the temporary file is then removed and any earlier file of the
    // output's name stays as it was.
    void setOnOutputWritten(std::function<bool(const OutputWrittenInfo&, std::string& error)> handler);

    // Index of the new task (0, 1, ... in call order), or -1 with lastErrMsg() set.
    int addTask(const std::string& inputFile, const InputOptions& options);
    // >= 0 on success: the file becomes the task's next input (a joined task's next part).
    int addInput(int task, const std::string& file, const InputOptions& options);
    // >= 0 on success; -1 with lastErrMsg() when the output cannot be set up as asked.
    int setOutput(int task, const std::string& file, const OutputOptions& options);
    bool removeTask(int task);
    void clearTasks();
    int tasksCount() const;

    // Runs the tasks with at most `maxParallel` at once and returns at once. False with lastErrMsg()
    // when nothing can start (no task, a task without output, a run still going).
    bool start(int maxParallel);
    void pause();
    void resume();
    bool paused() const;
    // Cancels running and pending tasks; their terminate events and the run's last event still follow.
    void stop(bool wait);
    // Ends the running tasks' inputs where they are: what they hold is encoded and their outputs are
    // finished and put in place, complete and playable (a recording's Stop). Pending tasks do not start.
    void finish(bool wait);
    // True from start() until the run's last event has been posted.
    bool working() const;
    const std::string& lastErrMsg() const;
    // Where the events go: the program's own background work reports back to its thread through it.
    Dispatcher& dispatcher() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace engine
