// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an audio encoder of this build writes of a source's sound when a task asks for the source's
// own sample rate, channels and precision: the same where the encoder takes them, else the nearest it
// does. The option texts name these values, so that a dry run shows what the output will hold.

#include <string>

namespace engine::options {

// A sound's shape; 0 where it is not known. `bits` is the precision of integer samples (16, 24);
// lossy and floating-point sound has none.
struct SoundShape {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
};

struct SoundFit {
    SoundShape shape;
    // The "-sample_fmt" value that keeps the source's precision, where the encoder has a choice of
    // integer sizes and the source's precision is known; "" leaves the encoder's own choice.
    std::string sampleFormat;
};

// The encoder is found as a task finds it (an alias stands in for a missing one). An unknown
// encoder or an unknown source value leaves that value unknown.
SoundFit fitSound(const std::string& encoder, const SoundShape& source);

// The precision `encoder` stores its samples at for a source of `bits` (0: not known): a fixed-size
// PCM encoder's own, a lossless encoder's choice for the source, 0 for a lossy encoder.
int storedBits(const std::string& encoder, int bits);

// True for an encoder that keeps every sample as it is (FLAC, ALAC, PCM).
bool isLosslessEncoder(const std::string& encoder);
// True for an encoder that stores every sample in a fixed number of bits, uncompressed (PCM).
bool isPcmEncoder(const std::string& encoder);

} // namespace engine::options
