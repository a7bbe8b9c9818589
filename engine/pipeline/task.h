// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One conversion task: its inputs read one after another (join) into one output. runTask() runs on
// a worker thread of the encoder and owns one more thread, the source stage (demux, decode, filter,
// resample); the calling thread is the sink stage (encode, mux). They meet in a bounded queue.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/options/task_spec.h"
#include "engine/pipeline/input_source.h"
#include "engine/pipeline/run_control.h"

namespace engine::pipeline {

struct TaskInput {
    std::string file;
    options::InputSpec spec;
    InputSource source;
};

// When one long sound is encoded on several cores at once (see split_encode.h).
struct SplitTuning {
    bool enabled = true;
    int64_t minUs = 120'000'000; // shorter sounds gain too little to pay for the extra encoders
    // Lossy codecs pay for every piece with frames encoded to settle and thrown away, so theirs are
    // long; lossless ones pay nothing, and shorter pieces are still in the cache when encoded.
    int64_t pieceUs = 60'000'000;
    int64_t losslessPieceUs = 10'000'000;
    // AAC's encoder settles for seconds before each piece (see split_encode.cpp); longer pieces keep
    // that cost near a tenth of the work.
    int64_t aacPieceUs = 120'000'000;
};

struct TaskOutput {
    std::string file;
    options::OutputSpec spec;
    bool videoInputHook = false;
    int hookBitsPerPixel = 24;
    bool join = false;
    bool measureLoudness = false;
    std::optional<double> normalizeLufs{};
    bool dropLevelTags = false;
    std::optional<std::timespec> modifiedTime{}; // given to the output as it takes its name
    SplitTuning split{};
};

struct TaskPlan {
    int index = 0;
    std::vector<TaskInput> inputs;
    TaskOutput output;
    int videoThreads = 0; // codec threads for video: 0 = as many as the machine has
    int splitWorkers = 0; // encoders one audio task may run at once; below 2 it runs on one
};

struct TaskCallbacks {
    std::function<void(const ProgressInfo&)> progress; // any thread
    std::function<void(HookInfo&)> hook;               // the task's source thread, once per frame
    // The task's worker thread, once the output is closed under its temporary name; see
    // Encoder::setOnOutputWritten.
    std::function<bool(const OutputWrittenInfo&, std::string& error)> outputWritten;
    // The task's worker thread, once, when its audio is to be encoded on `workers` encoders at once.
    std::function<void(int workers)> split;
};

// What can be checked before a run without reading media: output target, encoders, muxer, options,
// filter text. False with `error` in words.
bool validateTask(const TaskPlan& plan, std::string& error);

// Runs the task to its end. True when the output is in place. False with `error` empty when the run
// was stopped, with `error` set when the task failed; the output is then left as it was.
// `loudness` receives the output's measure when it asked for one and the task finished; `warning`
// what is wrong with a finished output all the same (see TerminateInfo::warning); `cause` what made
// a failed task fail.
bool runTask(const TaskPlan& plan, const TaskCallbacks& callbacks, RunControl& control, std::string& error,
             std::shared_ptr<const analysis::LoudnessMeter>* loudness = nullptr,
             std::string* warning = nullptr, FailureCause* cause = nullptr);

} // namespace engine::pipeline
