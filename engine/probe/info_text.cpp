// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/probe/decoder.h"

#include <cinttypes>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "engine/util/rational.h"

namespace engine {

namespace {

// Results longer than 255 characters are cut off by snprintf; every pattern used in this file
// stays well under that.
std::string format(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// hh:mm:ss.cc, hours not wrapped.
std::string timeText(int64_t us)
{
    if (us < 0)
        us = 0;
    // Whole centiseconds, truncated. For example 3,723,450,000 µs gives cs = 372345, which prints
    // as 01:02:03.45. A negative time is shown as zero.
    const int64_t cs = us / 10000;
    return format("%02" PRId64 ":%02d:%02d.%02d", cs / 360000, int(cs / 6000 % 60), int(cs / 100 % 60),
                  int(cs % 100));
}

std::string bitRateText(int64_t bitRate)
{
    // Integer division truncates: 128,000 gives "128 kb/s", while 999 gives "0 kb/s". Zero or a
    // negative rate counts as unknown.
    return bitRate > 0 ? format("%" PRId64 " kb/s", bitRate / 1000) : "unknown";
}

std::string rateText(AVRational r)
{
    const std::optional<double> fps = util::toDouble(r);
    if (!fps)
        return "unknown frame rate";
    // A rate that is not positive, such as 0/1, reads "unknown frame rate". A whole rate prints as
    // "25 fps". Any other rate shows both forms, so 25/2 gives "12.5 fps (25/2)".
    return r.den == 1 ? format("%d fps", r.num) : format("%.3g fps (%d/%d)", *fps, r.num, r.den);
}

void appendTags(std::string& out, const AVDictionary* dict, const char* indent)
{
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // back moves on to the next one.
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        out += std::string(indent) + e->key + ": " + e->value + "\n";
}

std::string codecText(const AVCodecParameters& par)
{
    std::string text = avcodec_get_name(par.codec_id);
    // avcodec_profile_name gives null for an unknown profile, so the parenthesised profile appears
    // only when it is known.
    if (const char* profile = avcodec_profile_name(par.codec_id, par.profile))
        text += std::string(" (") + profile + ")";
    return text;
}

} // namespace

std::string Decoder::fileInfoText() const
{
    // A closed decoder gives an empty text.
    if (!m_ctx)
        return {};
    const FileStreamInfo file = fileStreamInfo();
    std::string out = "File: " + m_path + "\n";
    // The long name may be null, in which case the short name is printed twice.
    out += "Format: " +
           std::string(m_ctx->iformat->long_name ? m_ctx->iformat->long_name : m_ctx->iformat->name) + " (" +
           m_ctx->iformat->name + ")\n";
    // The start time is shown in seconds with six decimals, so 1,500,000 µs gives "1.500000".
    out += "Duration: " + timeText(file.Duration) + ", start: " + format("%.6f", file.StartTime / 1e6) +
           " s, bit rate: " + bitRateText(file.BitRate) + "\n";
    if (m_ctx->metadata) {
        out += "Tags:\n";
        appendTags(out, m_ctx->metadata, "  ");
    }
    for (int i = 0; i < streamCount(); ++i) {
        const AVStream& st = *m_ctx->streams[i];
        const AVCodecParameters& par = *st.codecpar;
        // av_get_media_type_string returns null for an unknown type, and such a stream is then
        // labelled "data".
        const char* kind = av_get_media_type_string(par.codec_type);
        out += format("Stream #%d: %s, ", i, kind ? kind : "data") + codecText(par);
        if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
            const VideoStreamInfo v = videoStreamInfo(i);
            const char* pix = av_get_pix_fmt_name(v.PixFmt);
            out += format(", %dx%d", v.Width, v.Height);
            if (v.AspectRatio > 0)
                out += format(" (display aspect %.4g)", v.AspectRatio);
            out += std::string(", ") + (pix ? pix : "unknown pixel format") + ", " + rateText(v.FrameRate) +
                   ", bit rate: " + bitRateText(v.BitRate) + ", duration: " + timeText(v.DurationScaled);
        } else if (par.codec_type == AVMEDIA_TYPE_AUDIO) {
            const AudioStreamInfo a = audioStreamInfo(i);
            char layout[128] = "";
            // The buffer starts out empty, so when the layout is not described the parenthesised
            // part below is skipped.
            av_channel_layout_describe(&par.ch_layout, layout, sizeof layout);
            const char* fmt = av_get_sample_fmt_name(a.SampleFormat);
            out += format(", %d Hz, %d channel%s", a.SampleRate, a.Channels, a.Channels == 1 ? "" : "s");
            if (layout[0])
                out += std::string(" (") + layout + ")";
            out += std::string(", ") + (fmt ? fmt : "unknown sample format") +
                   ", bit rate: " + bitRateText(a.BitRate) + ", duration: " + timeText(a.DurationScaled);
        }
        // The language line is added for every stream kind, subtitles and data included. The tag
        // loop below skips "language" so it is not listed twice.
        const AVDictionaryEntry* lang = av_dict_get(st.metadata, "language", nullptr, 0);
        out += std::string(", language: ") + (lang ? lang->value : "not given");
        if (st.disposition & AV_DISPOSITION_ATTACHED_PIC)
            out += ", attached picture";
        out += "\n";
        for (const AVDictionaryEntry* e = nullptr;
             (e = av_dict_get(st.metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
            if (std::string(e->key) != "language")
                out += std::string("  ") + e->key + ": " + e->value + "\n";
    }
    return out;
}

} // namespace engine
