// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The outline of a file's sound for drawing it: the lowest and highest sample in each of a number of
// equal slices of time. Only the sound is read: the demuxer drops every other stream and nothing is
// resampled or converted beyond reading the decoded samples where they lie.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::analysis {

// Full scale is -1 to 1 whatever the stored format. A slice the sound never reached (past its end)
// stays 0, 0.
struct PeakPair {
    float low = 0;
    float high = 0;

    bool operator==(const PeakPair&) const = default;
};

struct SoundPeaks {
    std::vector<PeakPair> peaks;
    // The span the slices divide, microseconds.
    int64_t spanUs = 0;
    // Empty on success; otherwise why, naming the file. A cancelled run says so and holds no peaks.
    std::string error;
    bool cancelled = false;

    bool ok() const { return error.empty() && !cancelled; }
};

struct PeakRequest {
    std::string path;
    int buckets = 0;
    // The part of the file to outline; a span of 0 runs to the end of the sound.
    int64_t startUs = 0;
    int64_t spanUs = 0;
    // Set from any thread: the decode stops at its next packet or blocking read.
    const std::atomic<bool>* cancel = nullptr;
};

// Decodes the first audio stream of a local file (the one a player plays) and takes the lowest and
// highest sample over all channels per slice. Any thread; nothing is shared between calls.
SoundPeaks computeSoundPeaks(const PeakRequest& request);

} // namespace engine::analysis
