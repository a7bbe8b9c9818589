// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/encoders.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine/av/error.h"
#include "engine/util/rational.h"

namespace engine::pipeline {

namespace {

// Option flags for a generic codec-context lookup: encoding options of this stream kind only, so
// an audio-only generic option does not count as known for video.
int optionFlags(AVMediaType type)
{
    return AV_OPT_FLAG_ENCODING_PARAM |
           (type == AVMEDIA_TYPE_AUDIO ? AV_OPT_FLAG_AUDIO_PARAM : AV_OPT_FLAG_VIDEO_PARAM);
}

// Whether an encoder accepts the option: first among the generic codec-context options of this
// kind, then among the codec's private options. AV_OPT_SEARCH_FAKE_OBJ searches the classes
// without allocating a context. A null codec, meaning no encoder of that kind, knows nothing.
bool codecKnows(const AVCodec* codec, const std::string& name, AVMediaType type)
{
    if (!codec)
        return false;
    const AVClass* generic = avcodec_get_class();
    if (av_opt_find(&generic, name.c_str(), nullptr, optionFlags(type), AV_OPT_SEARCH_FAKE_OBJ))
        return true;
    const AVClass* own = codec->priv_class;
    return own &&
           av_opt_find(&own, name.c_str(), nullptr, AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SEARCH_FAKE_OBJ);
}

// The same lookup for the muxer: generic format-context options first, then the muxer's private
// class.
bool muxerKnows(const AVOutputFormat& format, const std::string& name)
{
    const AVClass* generic = avformat_get_class();
    if (av_opt_find(&generic, name.c_str(), nullptr, AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SEARCH_FAKE_OBJ))
        return true;
    const AVClass* own = format.priv_class;
    return own &&
           av_opt_find(&own, name.c_str(), nullptr, AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SEARCH_FAKE_OBJ);
}

// Options for one encoder: those meant for its kind of stream that it knows.
AVDictionary* encoderOptions(const options::OutputSpec& spec, const AVCodec* codec, AVMediaType type)
{
    AVDictionary* dict = nullptr;
    const char kind = type == AVMEDIA_TYPE_AUDIO ? 'a' : 'v';
    // A streamType of 0 applies to both kinds, while 'a' or 'v' applies to one. Entries this
    // encoder does not know are left out, so an untagged option meant for the muxer or the other
    // encoder does not fail openWith.
    for (const auto& pass : spec.codecOptions)
        if ((pass.streamType == 0 || pass.streamType == kind) && codecKnows(codec, pass.name, type))
            av_dict_set(&dict, pass.name.c_str(), pass.value.c_str(), 0);
    return dict;
}

// Takes ownership of `dict` and frees it on every path. avcodec_open2 leaves the entries it did
// not use in the dictionary; the first of them is an error even when the open succeeded. An open
// failure is reported before any leftover option.
bool openWith(AVCodecContext* ctx, const AVCodec* codec, AVDictionary* dict, std::string& error)
{
    int rc = avcodec_open2(ctx, codec, &dict);
    // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this yields the first unused
    // one.
    const AVDictionaryEntry* left = av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string leftName = left ? left->key : "";
    av_dict_free(&dict);
    if (rc < 0) {
        error = "Cannot open the encoder \"" + std::string(codec->name) + "\": " + av::errorText(rc);
        if (rc == AVERROR(EINVAL))
            error += " (check its options: bit rate, sample rate, channels, picture size, frame rate)";
        return false;
    }
    if (!leftName.empty()) {
        error = "The encoder \"" + std::string(codec->name) + "\" does not accept the option -" + leftName;
        return false;
    }
    return true;
}

// Settings shared by audio and video, each applied only when given. A quality becomes a
// fixed-quality lambda: -q 2 sets QSCALE and global_quality to 2 × FF_QP2LAMBDA. Formats with
// AVFMT_GLOBALHEADER get the codec's headers as extradata instead of inside the stream.
void applyCommon(AVCodecContext* ctx, const AVOutputFormat& format, std::optional<int64_t> bitRate,
                 std::optional<double> quality, std::optional<int> strict)
{
    if (bitRate)
        ctx->bit_rate = *bitRate;
    if (quality) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = int(FF_QP2LAMBDA * *quality);
    }
    if (strict)
        ctx->strict_std_compliance = *strict;
    if (format.flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Shorter tags are padded with spaces and longer ones cut to four characters: "mp4" gives
// 'm','p','4',' '.
unsigned fourcc(const std::string& tag)
{
    char c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < tag.size() && i < 4; ++i)
        c[i] = tag[i];
    return MKTAG(c[0], c[1], c[2], c[3]);
}

} // namespace

// `choice` is cleared first, so every early return leaves codec null. A named encoder goes through
// options::findEncoder, which sets `error` itself. Otherwise the format's default codec for this
// kind is used, and true with a null codec means the output takes no such stream.
bool chooseEncoder(const options::OutputSpec& spec, const AVOutputFormat& format, const std::string& target,
                   AVMediaType type, options::EncoderChoice& choice, std::string& error)
{
    choice = {};
    const std::string& asked = type == AVMEDIA_TYPE_AUDIO ? spec.audioCodec : spec.videoCodec;
    if (asked == "copy") {
        error = "Copying streams unchanged (\"copy\") is not supported; name an encoder";
        return false;
    }
    if (!asked.empty()) {
        choice = options::findEncoder(asked, type, error);
        return choice.codec != nullptr;
    }
    // The output's target name is passed as the file name for the guess.
    AVCodecID id = av_guess_codec(&format, nullptr, target.c_str(), nullptr, type);
    // Audio-only formats list a picture codec for cover art; that is not a video to encode.
    if (id == AV_CODEC_ID_NONE ||
        (type == AVMEDIA_TYPE_VIDEO &&
         (id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_BMP) &&
         format.audio_codec != AV_CODEC_ID_NONE))
        return true;
    // The format names a default codec that this build cannot encode.
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        error = std::string("No encoder for the format's default codec ") + avcodec_get_name(id);
        return false;
    }
    choice.codec = codec;
    return true;
}

// An option tagged 'v' is checked only against the video encoder, one tagged 'a' only against the
// audio encoder, and an untagged one against both encoders and the muxer. When no encoder applies,
// for example -x:v with no video encoder, the message says "of the output".
bool checkPassThrough(const options::OutputSpec& spec, const AVCodec* audio, const AVCodec* video,
                      const AVOutputFormat& format, std::string& error)
{
    for (const auto& pass : spec.codecOptions) {
        bool known = (pass.streamType != 'v' && codecKnows(audio, pass.name, AVMEDIA_TYPE_AUDIO)) ||
                     (pass.streamType != 'a' && codecKnows(video, pass.name, AVMEDIA_TYPE_VIDEO)) ||
                     (pass.streamType == 0 && muxerKnows(format, pass.name));
        if (!known) {
            std::string names;
            if (audio && pass.streamType != 'v')
                names += std::string(" \"") + audio->name + "\"";
            if (video && pass.streamType != 'a')
                names += std::string(" \"") + video->name + "\"";
            error = "The option -" + pass.name + (pass.streamType ? std::string(":") + pass.streamType : "") +
                    " is not an option of the encoder" +
                    (names.empty() ? std::string(" of the output") : names) + " or of the format \"" +
                    format.name + "\"";
            return false;
        }
    }
    // Muxer options are checked against the muxer alone.
    for (const auto& pass : spec.muxerOptions)
        if (!muxerKnows(format, pass.name)) {
            error = "The option -" + pass.name + " is not an option of the format \"" +
                    std::string(format.name) + "\"";
            return false;
        }
    return true;
}

// Sets the rate, then the layout, then the sample format, then the time base and common options,
// and opens last. Values the user gave (-ar, -ac, -sample_fmt) fail when unsupported; values taken
// from the decoder are bent to the nearest the encoder supports.
bool openAudioEncoder(const options::OutputSpec& spec, const options::EncoderChoice& choice,
                      const AVOutputFormat& format, const AVCodecContext& decoder,
                      av::CodecContextPtr& encoder, std::string& error)
{
    const AVCodec* codec = choice.codec;
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) {
        error = "Out of memory";
        return false;
    }
    AVCodecContext* ctx = encoder.get();
    const std::string name = codec->name;

    // The decoder's rate, or 44100 when the decoder reports none.
    int rate = spec.sampleRate.value_or(decoder.sample_rate > 0 ? decoder.sample_rate : 44100);
    // Exact match, else the nearest listed rate, with ties keeping the earlier entry. For a source
    // at 22050 on an encoder listing 48000, 44100, 32000, the distances 25950, 22050 and 9950 give
    // 32000. The list ends on a zero entry.
    if (const int* rates = codec->supported_samplerates) {
        int best = 0;
        for (const int* r = rates; *r; ++r) {
            if (*r == rate) {
                best = rate;
                break;
            }
            if (!best || std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        }
        if (best != rate && spec.sampleRate) {
            error = "The encoder \"" + name + "\" cannot use the sample rate " + std::to_string(rate) +
                    " (option -ar)";
            return false;
        }
        rate = best;
    }
    ctx->sample_rate = rate;

    int channels = spec.channels.value_or(std::max(1, decoder.ch_layout.nb_channels));
    // As many channels as the source keep the source's speaker places where the encoder takes them:
    // a 5.1 with side speakers is not written as one with back speakers. Places outside the common
    // speaker set (a stereo downmix, wide speakers) get the usual layout of their count, as before.
    constexpr uint64_t kSpeakerPlaces = (AV_CH_TOP_BACK_RIGHT << 1) - 1; // front left to top back right
    // The source's layout is kept only when it is a native mask of the same channel count within
    // the common speaker set; otherwise only the count guides the choice.
    const AVChannelLayout* source = decoder.ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                                            decoder.ch_layout.nb_channels == channels &&
                                            (decoder.ch_layout.u.mask & ~kSpeakerPlaces) == 0
                                        ? &decoder.ch_layout
                                        : nullptr;
    av_channel_layout_uninit(&ctx->ch_layout);
    if (const AVChannelLayout* layouts = codec->ch_layouts) {
        const AVChannelLayout* pick = nullptr;
        // First pass: the encoder's exact copy of the source layout, if it lists one. The list
        // ends on an entry with zero channels.
        for (const AVChannelLayout* l = layouts; source && !pick && l->nb_channels; ++l)
            if (av_channel_layout_compare(l, source) == 0)
                pick = l;
        const bool sourcePlaces = pick != nullptr;
        // Second pass: the first layout with the asked count, else the largest with fewer
        // channels. Six channels on an encoder listing mono and stereo give stereo. With only
        // larger layouts listed, `pick` stays null and this fails even without -ac.
        for (const AVChannelLayout* l = layouts; !sourcePlaces && l->nb_channels; ++l) {
            if (l->nb_channels == channels) {
                pick = l;
                break;
            }
            if (l->nb_channels < channels && (!pick || l->nb_channels > pick->nb_channels))
                pick = l;
        }
        if (!pick || (pick->nb_channels != channels && spec.channels)) {
            error = "The encoder \"" + name + "\" cannot write " + std::to_string(channels) +
                    " channels (option -ac)";
            return false;
        }
        av_channel_layout_copy(&ctx->ch_layout, pick);
    } else if (source) {
        av_channel_layout_copy(&ctx->ch_layout, source);
    } else {
        av_channel_layout_default(&ctx->ch_layout, channels);
    }

    AVSampleFormat sampleFormat = decoder.sample_fmt;
    // An unknown name gives AV_SAMPLE_FMT_NONE, which matches no listed format and so fails below.
    if (!spec.sampleFormat.empty())
        sampleFormat = av_get_sample_fmt(spec.sampleFormat.c_str());
    if (const AVSampleFormat* formats = codec->sample_fmts) {
        AVSampleFormat pick = AV_SAMPLE_FMT_NONE;
        for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == sampleFormat)
                pick = *f;
        if (pick == AV_SAMPLE_FMT_NONE && !spec.sampleFormat.empty()) {
            error = "The encoder \"" + name + "\" cannot use the sample format " + spec.sampleFormat;
            return false;
        }
        // Same sample size first (16-bit stays 16-bit), then the encoder's first choice.
        for (const AVSampleFormat* f = formats; pick == AV_SAMPLE_FMT_NONE && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (av_get_bytes_per_sample(*f) == av_get_bytes_per_sample(sampleFormat))
                pick = *f;
        sampleFormat = pick == AV_SAMPLE_FMT_NONE ? formats[0] : pick;
    }
    ctx->sample_fmt = sampleFormat;
    // A 1/rate time base makes timestamps count samples.
    ctx->time_base = {1, rate};
    ctx->thread_count = 1; // audio encoders gain nothing from threads; parallel tasks are the speed-up
    applyCommon(ctx, format, spec.audioBitRate, spec.audioQuality, spec.strict);
    if (!spec.audioTag.empty())
        ctx->codec_tag = fourcc(spec.audioTag);
    return openWith(ctx, codec, encoderOptions(spec, codec, AVMEDIA_TYPE_AUDIO), error);
}

// The encoder's formats in its own order. With -pix_fmt, only that format, or an empty vector with
// `error` when the encoder lists formats without it. An empty result with an empty error means the
// encoder lists none and none was asked.
std::vector<AVPixelFormat> videoEncoderFormats(const options::OutputSpec& spec, const AVCodec& codec,
                                               std::string& error)
{
    std::vector<AVPixelFormat> formats;
    if (codec.pix_fmts)
        for (const AVPixelFormat* f = codec.pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            formats.push_back(*f);
    if (!spec.pixelFormat.empty()) {
        AVPixelFormat asked = av_get_pix_fmt(spec.pixelFormat.c_str());
        if (!formats.empty() && std::find(formats.begin(), formats.end(), asked) == formats.end()) {
            error = "The encoder \"" + std::string(codec.name) + "\" cannot use the pixel format " +
                    spec.pixelFormat;
            return {};
        }
        return {asked};
    }
    return formats;
}

// The filter chain's output fixes the size, format and rate. The time base is the inverse frame
// rate, so 25/1 gives 1/25.
bool openVideoEncoder(const options::OutputSpec& spec, const options::EncoderChoice& choice,
                      const AVOutputFormat& format, const filters::VideoParams& picture, int threads,
                      av::CodecContextPtr& encoder, std::string& error)
{
    const AVCodec* codec = choice.codec;
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) {
        error = "Out of memory";
        return false;
    }
    AVCodecContext* ctx = encoder.get();
    ctx->width = picture.width;
    ctx->height = picture.height;
    ctx->pix_fmt = picture.format;
    ctx->framerate = picture.frameRate;
    ctx->time_base = av_inv_q(picture.frameRate);
    AVRational sar = picture.sampleAspect;
    // -aspect is a display ratio, turned into a pixel ratio of DAR × height / width with terms up
    // to 255. For 16:9 at 720×576, 9216/6480 reduces to 64/45.
    if (spec.aspect) {
        // A display aspect ratio; zero or negative (older texts pass -1) asks for square pixels.
        if (!util::positive(AVRational{spec.aspect->num, spec.aspect->den}))
            sar = {1, 1};
        else
            av_reduce(&sar.num, &sar.den, int64_t(spec.aspect->num) * picture.height,
                      int64_t(spec.aspect->den) * picture.width, 255);
    }
    ctx->sample_aspect_ratio = sar;
    ctx->thread_count = threads;
    // A video-only strictness setting overrides the general one.
    applyCommon(ctx, format, spec.videoBitRate, spec.videoQuality,
                spec.videoStrict ? spec.videoStrict : spec.strict);
    // An explicit -tag:v wins over the tag carried by the encoder-name mapping.
    if (!spec.videoTag.empty())
        ctx->codec_tag = fourcc(spec.videoTag);
    else if (!choice.fourcc.empty())
        ctx->codec_tag = fourcc(choice.fourcc);
    return openWith(ctx, codec, encoderOptions(spec, codec, AVMEDIA_TYPE_VIDEO), error);
}

} // namespace engine::pipeline
