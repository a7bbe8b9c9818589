// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers a task reports, computed from what its sink has done; pure, so that every rule of
// the report is tested without running a task.

#include <cstdint>

#include "engine/events.h"

namespace engine::pipeline {

struct ProgressState {
    int taskIndex = 0;
    int fileIndex = 0;
    int64_t frames = 0;        // video frames written, or audio frames when there is no video
    double elapsedSeconds = 0; // since the task started
    double quality = 0;        // the video encoder's last quantizer
    int64_t bytesWritten = 0;  // of the output so far
    int64_t doneUs = 0;        // the end of the last packet written
    int64_t totalUs = 0;       // what the output will hold; 0 when unknown
};

// `final`: the task's last report, which says "all of it" even when the encoder's last frame ran a
// little long or short. Without a known total the written length stands for it.
ProgressInfo makeProgress(const ProgressState& state, bool final);

} // namespace engine::pipeline
