// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/progress.h"

#include <algorithm>

namespace engine::pipeline {

// The current length is clamped to the known total, so 10.04 s written of a 10 s total reports 10
// s; the final report gives the total itself even when less was written.
ProgressInfo makeProgress(const ProgressState& s, bool final)
{
    ProgressInfo info;
    info.taskIndex = s.taskIndex;
    info.fileIndex = s.fileIndex;
    info.frameNumber = s.frames;
    info.fps = s.elapsedSeconds > 0 ? double(s.frames) / s.elapsedSeconds : 0;
    info.quality = s.quality;
    info.currentSize = s.bytesWritten;
    const bool known = s.totalUs > 0;
    info.currentDuration = final && known ? s.totalUs : known ? std::min(s.doneUs, s.totalUs) : s.doneUs;
    info.totalDuration = known ? s.totalUs : info.currentDuration;
    // Kilobits per second of output time: 1,000,000 bytes over 2 s written gives 8,000,000 / 2 /
    // 1000 = 4000.
    info.bitRate = s.doneUs > 0 ? double(s.bytesWritten) * 8.0 / (double(s.doneUs) / 1e6) / 1000.0 : 0;
    return info;
}

} // namespace engine::pipeline
