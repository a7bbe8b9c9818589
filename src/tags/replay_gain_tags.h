// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/tags.h"

#include <optional>

// ReplayGain 2.0 values in the tags of finished audio files. Gains are relative to a reference of
// -18 LUFS; peaks are the linear sample peaks (1.0 = full scale) of the samples given to the encoder,
// as ReplayGain 2.0 allows: measuring true peaks would cost the conversion a large share of its time.
//
// MP3, WAV and AIFF get ID3v2 TXXX frames ("REPLAYGAIN_TRACK_GAIN" ...), FLAC, Ogg Vorbis, Ogg FLAC
// and Speex Vorbis comments of the same names, M4A the iTunes free-form atoms
// ("----:com.apple.iTunes:replaygain_track_gain" ...). Opus gets R128_TRACK_GAIN and R128_ALBUM_GAIN
// as Q7.8 integers relative to -23 LUFS, the form Opus players read, and never REPLAYGAIN_*.

namespace wavelorn {

inline constexpr double kReplayGainReferenceLufs = -18.0;
inline constexpr double kOpusReferenceLufs = -23.0;

struct ReplayGainValues {
    std::optional<double> trackLufs;
    double trackPeak = 0;
    std::optional<double> albumLufs;
    double albumPeak = 0;
};

// "-5.00 dB": the gain that brings `lufs` to the reference.
QString replayGainText(double lufs);
// "0.891251"
QString replayGainPeakText(double peak);
// The Opus gain: 256 × (-23 - lufs), rounded, within a signed 16-bit number.
int opusR128Gain(double lufs);

// Writes the values that are set (track, album or both), replacing the file's level tags of the same
// kind; the file's other tags stay. `asName` as for writeTags. Unsupported for formats without a
// known place for them (WMA, AC3 ...), where the file is left unchanged.
TagWriteResult writeReplayGain(const QString& path, const ReplayGainValues& values,
                               const QString& asName = {});

// Writes the values into a finished file that is already in place: into a copy beside it, which then
// takes the file's name by a rename, so that a failure or a crash at any moment leaves either the old
// file or the new one, never a damaged one. The copy keeps the file's permissions, and its
// modification time when `keepModifiedTime`. While it is made it is locked, so that a run killed
// meanwhile leaves it for the next run to remove.
TagWriteResult rewriteWithReplayGain(const QString& path, const ReplayGainValues& values,
                                     bool keepModifiedTime = false);

} // namespace wavelorn
