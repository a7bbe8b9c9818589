// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"
#include "profiles/format.h"

#include <QString>

namespace wavelorn {

// The sound a format writes for a source: its "Original" values resolved against the source and what
// the encoder takes, as numbers to show and estimate with and as the option values a task writes.
struct OutputSound {
    // 0 where not known: an "Original" value of a source that was not probed.
    int SampleRate = 0;
    int Channels = 0;
    // The stored precision of lossless output (16, 24); 0 for lossy output, or lossless output of a
    // source of unknown precision through an encoder that has a choice.
    int Bits = 0;
    bool Lossless = false;
    bool Uncompressed = false; // PCM: every sample takes Bits
    // The values of "-ac", "-ar" and "-sample_fmt"; an empty one leaves its option out.
    QString ChannelsOption;
    QString SampleRateOption;
    QString SampleFormatOption;
};

// `source` is the sound "Original" stands for. An explicit value is written as the format holds it; an
// "Original" one only where the encoder cannot take the source's (the nearest one it takes), so the
// source's own goes through untouched.
OutputSound resolveOutputSound(const Format& format, const SourceSound& source);

// As above for a task that reads `input` while "Original" stands for `source` (every part of a join
// takes the first part's sound): a resolved value is written wherever `input` differs from it.
OutputSound resolveOutputSound(const Format& format, const SourceSound& source, const SourceSound& input);

} // namespace wavelorn
