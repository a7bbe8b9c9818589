// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Encoder names as option texts and catalogues write them, resolved against this build of FFmpeg.
// Names of encoders that Debian's FFmpeg lacks map to the nearest one it has.

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace engine::options {

struct EncoderChoice {
    const AVCodec* codec = nullptr;
    std::string fourcc; // a tag to write so that players still see the asked-for codec ("xvid"), or ""
};

// Finds the encoder for `name` of media type `type`. On failure returns a null codec and sets
// `error` to a message naming the encoder.
EncoderChoice findEncoder(const std::string& name, AVMediaType type, std::string& error);

} // namespace engine::options
