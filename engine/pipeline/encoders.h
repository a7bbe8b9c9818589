// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Choosing and opening a task's encoders from the typed output description: encoder names mapped
// to this build, parameters checked against what each encoder supports, FFmpeg's own options passed
// through. Called on the task's worker thread before the stages start.

#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/filters/graph.h"
#include "engine/options/encoder_names.h"
#include "engine/options/task_spec.h"

namespace engine::pipeline {

// The encoder for one kind of stream: the asked one, or the format's default. Null + error when
// none can be used; `choice.codec` null without error when the format takes no such stream.
bool chooseEncoder(const options::OutputSpec& spec, const AVOutputFormat& format, const std::string& target,
                   AVMediaType type, options::EncoderChoice& choice, std::string& error);

// Checks that every pass-through option is known to the encoders chosen or to the muxer.
bool checkPassThrough(const options::OutputSpec& spec, const AVCodec* audio, const AVCodec* video,
                      const AVOutputFormat& format, std::string& error);

bool openAudioEncoder(const options::OutputSpec& spec, const options::EncoderChoice& choice,
                      const AVOutputFormat& format, const AVCodecContext& decoder,
                      av::CodecContextPtr& encoder, std::string& error);

// The pixel formats the video encoder takes, to end the filter chain with.
std::vector<AVPixelFormat> videoEncoderFormats(const options::OutputSpec& spec, const AVCodec& codec,
                                               std::string& error);

bool openVideoEncoder(const options::OutputSpec& spec, const options::EncoderChoice& choice,
                      const AVOutputFormat& format, const filters::VideoParams& picture, int threads,
                      av::CodecContextPtr& encoder, std::string& error);

} // namespace engine::pipeline
