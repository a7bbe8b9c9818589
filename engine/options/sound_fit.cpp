// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/options/sound_fit.h"

#include "engine/options/encoder_names.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace engine::options {

namespace {

// The Windows Media Audio encoders refuse more than 48 kHz and more than two channels when they
// open, though they list no limits.
bool isWindowsMediaAudio(const AVCodec& codec)
{
    return codec.id == AV_CODEC_ID_WMAV1 || codec.id == AV_CODEC_ID_WMAV2;
}

// As the encoder opening picks: the asked rate where listed, else the nearest listed one.
int fitRate(const AVCodec& codec, int rate)
{
    if (const int* rates = codec.supported_samplerates) {
        int best = 0;
        for (const int* r = rates; *r; ++r) {
            if (*r == rate)
                return rate;
            if (!best || std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        }
        return best ? best : rate;
    }
    return isWindowsMediaAudio(codec) ? std::min(rate, 48000) : rate;
}

// As the encoder opening picks: the count where a layout has it, else the largest below.
int fitChannels(const AVCodec& codec, int channels)
{
    if (const AVChannelLayout* layouts = codec.ch_layouts) {
        int best = 0;
        for (const AVChannelLayout* l = layouts; l->nb_channels; ++l) {
            if (l->nb_channels == channels)
                return channels;
            if (l->nb_channels < channels)
                best = std::max(best, l->nb_channels);
        }
        return best ? best : channels;
    }
    return isWindowsMediaAudio(codec) ? std::min(channels, 2) : channels;
}

bool isLossless(const AVCodec& codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec.id);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS);
}

bool isInteger(AVSampleFormat f)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(f);
    return packed == AV_SAMPLE_FMT_U8 || packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32 ||
           packed == AV_SAMPLE_FMT_S64;
}

// The smallest integer sample format of a lossless encoder that holds `bits`, when the encoder
// offers more than one size; none when its one size decides the precision (PCM).
AVSampleFormat holdingFormat(const AVCodec& codec, int bits)
{
    if (!isLossless(codec) || !codec.sample_fmts || bits <= 0)
        return AV_SAMPLE_FMT_NONE;
    AVSampleFormat pick = AV_SAMPLE_FMT_NONE;
    int sizes = 0, lastSize = 0;
    for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (!isInteger(*f))
            continue;
        const int size = av_get_bytes_per_sample(*f);
        if (size != lastSize)
            ++sizes;
        lastSize = size;
        if (size * 8 >= bits && (pick == AV_SAMPLE_FMT_NONE || size < av_get_bytes_per_sample(pick)))
            pick = *f;
    }
    return sizes > 1 ? pick : AV_SAMPLE_FMT_NONE;
}

const AVCodec* audioEncoder(const std::string& name)
{
    std::string error;
    return findEncoder(name, AVMEDIA_TYPE_AUDIO, error).codec;
}

} // namespace

SoundFit fitSound(const std::string& encoder, const SoundShape& source)
{
    SoundFit fit;
    fit.shape = source;
    const AVCodec* codec = audioEncoder(encoder);
    if (!codec)
        return fit;
    if (source.sampleRate > 0)
        fit.shape.sampleRate = fitRate(*codec, source.sampleRate);
    if (source.channels > 0)
        fit.shape.channels = fitChannels(*codec, source.channels);
    if (const AVSampleFormat f = holdingFormat(*codec, source.bits); f != AV_SAMPLE_FMT_NONE)
        fit.sampleFormat = av_get_sample_fmt_name(f);
    fit.shape.bits = storedBits(encoder, source.bits);
    return fit;
}

int storedBits(const std::string& encoder, int bits)
{
    const AVCodec* codec = audioEncoder(encoder);
    if (!codec || !isLossless(*codec))
        return 0;
    if (const int pcm = av_get_exact_bits_per_sample(codec->id); pcm > 0)
        return pcm;
    const AVSampleFormat f = holdingFormat(*codec, bits);
    if (f == AV_SAMPLE_FMT_NONE)
        return 0;
    // The lossless encoders of this build write 32-bit samples as 24 bits: more is experimental.
    return std::min(bits <= 16 ? 16 : 24, av_get_bytes_per_sample(f) * 8);
}

bool isLosslessEncoder(const std::string& encoder)
{
    const AVCodec* codec = audioEncoder(encoder);
    return codec && isLossless(*codec);
}

bool isPcmEncoder(const std::string& encoder)
{
    const AVCodec* codec = audioEncoder(encoder);
    return codec && isLossless(*codec) && av_get_exact_bits_per_sample(codec->id) > 0;
}

} // namespace engine::options
