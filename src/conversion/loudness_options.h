// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a run does about loudness; the settings, the preferences window and the command line share it.

namespace wavelorn {

enum class ReplayGainMode { Off = 0, Track = 1, Album = 2 };

struct LoudnessOptions {
    ReplayGainMode replayGain = ReplayGainMode::Off;
    bool normalize = false;
    double normalizeLufs = -18.0; // the target of "Normalise loudness"

    bool operator==(const LoudnessOptions&) const = default;
};

inline constexpr double kMinNormalizeLufs = -70.0;
inline constexpr double kMaxNormalizeLufs = -5.0;

} // namespace wavelorn
