// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/options/encoder_names.h"

#include <utility>

namespace engine::options {

namespace {

struct Alias {
    const char* asked;
    const char* use;
    const char* fourcc;
};

// Encoders missing from Debian's FFmpeg (or only experimental there) and what stands in for them.
// Consulted only when the asked name is not usable as it is.
const Alias kAliases[] = {
    {"libfaac", "aac", ""},
    {"libvo_aacenc", "aac", ""},
    {"libfdk_aac", "aac", ""},
    {"libaacplus", "aac", ""},
    {"faac", "aac", ""},
    {"libxvid", "mpeg4", "xvid"},
    {"xvid", "mpeg4", "xvid"},
    {"divx", "mpeg4", "DIVX"},
    {"vorbis", "libvorbis", ""},
    {"opus", "libopus", ""},
    {"libtwolame", "mp2", ""},
    {"libmp3lame", "libshine", ""},
    {"mp3", "libmp3lame", ""},
    {"libschroedinger", "vc2", ""},
    {"libdirac", "vc2", ""},
    {"msmpeg4v3", "msmpeg4", ""},
    {"libopenjpeg", "jpeg2000", ""},
    {"h264", "libx264", ""},
    {"x264", "libx264", ""},
    {"libkvazaar", "libx265", ""},
    {"hevc", "libx265", ""},
    {"vp8", "libvpx", ""},
    {"vp9", "libvpx-vp9", ""},
    {"libvpx_vp9", "libvpx-vp9", ""},
    {"theora", "libtheora", ""},
    {"libspeex", "libspeex", ""},
    {"libgsm", "libgsm", ""},
};

bool usable(const AVCodec* codec, AVMediaType type)
{
    return codec && codec->type == type && !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL);
}

} // namespace

EncoderChoice findEncoder(const std::string& name, AVMediaType type, std::string& error)
{
    const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : "video";
    const AVCodec* exact = avcodec_find_encoder_by_name(name.c_str());
    if (exact && exact->type != type) {
        error =
            "\"" + name + "\" is not " + (type == AVMEDIA_TYPE_AUDIO ? "an audio" : "a video") + " encoder";
        return {};
    }
    if (usable(exact, type))
        return {exact, ""};
    for (const Alias& alias : kAliases) {
        if (name != alias.asked)
            continue;
        const AVCodec* stand = avcodec_find_encoder_by_name(alias.use);
        if (usable(stand, type))
            return {stand, alias.fourcc};
    }
    // As the ffmpeg tool does: a codec name ("mp3", "h264") picks that codec's preferred encoder.
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str())) {
        const AVCodec* byId = avcodec_find_encoder(desc->id);
        if (usable(byId, type))
            return {byId, ""};
    }
    if (exact) // only experimental: the task may still ask for it with -strict experimental
        return {exact, ""};
    error = "The " + std::string(kind) + " encoder \"" + name + "\" is not available";
    return {};
}

} // namespace engine::options
