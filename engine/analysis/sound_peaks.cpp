// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/analysis/sound_peaks.h"

#include "engine/av/error.h"
#include "engine/av/ptr.h"
#include "engine/io/input.h"
#include "engine/util/c_locale.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace engine::analysis {

namespace {

// Without a known span the sound is gathered in slices this many per second and folded at the end.
constexpr int kBlocksPerSecond = 100;

// Lowest and highest raw sample of `count` samples `step` apart: the comparisons stay in the stored
// type and only the two results are scaled, which keeps an hour of sound to a few seconds.
template <typename T> void rawRange(const T* in, int step, int count, T& low, T& high)
{
    T lo = low, hi = high;
    if (step == 1) {
        for (int i = 0; i < count; ++i) {
            const T v = in[i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const T v = in[size_t(i) * size_t(step)];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    low = lo;
    high = hi;
}

template <typename T>
PeakPair scaledRange(const uint8_t* const* planes, bool planar, int channels, int first, int count,
                     double scale, double bias)
{
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    if (planar) {
        for (int c = 0; c < channels; ++c)
            rawRange(reinterpret_cast<const T*>(planes[c]) + first, 1, count, lo, hi);
    } else {
        // Packed channels side by side: the run is simply channels times longer.
        rawRange(reinterpret_cast<const T*>(planes[0]) + size_t(first) * size_t(channels), 1,
                 count * channels, lo, hi);
    }
    return {static_cast<float>((double(lo) - bias) * scale), static_cast<float>((double(hi) - bias) * scale)};
}

// The range of samples [first, first + count) of a decoded frame, over all its channels.
PeakPair frameRange(const AVFrame& frame, int first, int count)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0 || count <= 0)
        return {};
    const uint8_t* const* planes = frame.extended_data;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        return scaledRange<uint8_t>(planes, planar, channels, first, count, 1.0 / 128.0, 128.0);
    case AV_SAMPLE_FMT_S16:
        return scaledRange<int16_t>(planes, planar, channels, first, count, 1.0 / 32768.0, 0.0);
    case AV_SAMPLE_FMT_S32:
        return scaledRange<int32_t>(planes, planar, channels, first, count, 1.0 / 2147483648.0, 0.0);
    case AV_SAMPLE_FMT_S64:
        return scaledRange<int64_t>(planes, planar, channels, first, count, 1.0 / 9223372036854775808.0, 0.0);
    case AV_SAMPLE_FMT_FLT:
        return scaledRange<float>(planes, planar, channels, first, count, 1.0, 0.0);
    case AV_SAMPLE_FMT_DBL:
        return scaledRange<double>(planes, planar, channels, first, count, 1.0, 0.0);
    default:
        return {};
    }
}

// Slices of a run of sound counted in samples from the start of the outlined part.
class Slices {
public:
    // `total` samples divided into `count` slices; a total of 0 gathers blocks of `block` samples.
    Slices(int count, int64_t total, int block)
        : m_count(count), m_total(total), m_block(std::max(1, block)), m_peaks(total > 0 ? size_t(count) : 0),
          m_touched(m_peaks.size(), false)
    {
    }

    bool full(int64_t position) const { return m_total > 0 && position >= m_total; }

    // Adds `count` samples of `frame` from its sample `first`, which lie at `position`.
    void add(const AVFrame& frame, int first, int count, int64_t position)
    {
        if (m_total > 0)
            count = static_cast<int>(std::min<int64_t>(count, m_total - position));
        while (count > 0) {
            const int64_t slice = sliceOf(position);
            const int64_t next = sliceStart(slice + 1);
            const int run = static_cast<int>(std::min<int64_t>(count, next - position));
            merge(size_t(slice), frameRange(frame, first, run));
            first += run;
            count -= run;
            position += run;
        }
    }

    std::vector<PeakPair> finish()
    {
        if (m_total > 0)
            return std::move(m_peaks);
        // Blocks of unknown number folded into the slices asked for, each block into the slice its
        // middle falls in.
        std::vector<PeakPair> folded(static_cast<size_t>(m_count));
        std::vector<bool> touched(folded.size(), false);
        const size_t blocks = m_peaks.size();
        for (size_t b = 0; b < blocks; ++b) {
            if (!m_touched[b])
                continue;
            const size_t at = std::min(folded.size() - 1, (2 * b + 1) * folded.size() / (2 * blocks));
            mergeInto(folded[at], touched[at], m_peaks[b]);
        }
        return folded;
    }

private:
    int64_t sliceOf(int64_t position) const
    {
        return m_total > 0 ? position * m_count / m_total : position / m_block;
    }
    // The first sample of a slice: the smallest position whose slice it is.
    int64_t sliceStart(int64_t slice) const
    {
        return m_total > 0 ? (slice * m_total + m_count - 1) / m_count : slice * m_block;
    }
    static void mergeInto(PeakPair& into, std::vector<bool>::reference touched, PeakPair range)
    {
        if (!touched) {
            into = range;
            touched = true;
            return;
        }
        into.low = std::min(into.low, range.low);
        into.high = std::max(into.high, range.high);
    }
    void merge(size_t slice, PeakPair range)
    {
        if (slice >= m_peaks.size()) {
            m_peaks.resize(slice + 1);
            m_touched.resize(slice + 1, false);
        }
        mergeInto(m_peaks[slice], m_touched[slice], range);
    }

    int m_count;
    int64_t m_total;
    int m_block;
    std::vector<PeakPair> m_peaks;
    std::vector<bool> m_touched;
};

} // namespace

SoundPeaks computeSoundPeaks(const PeakRequest& request)
{
    SoundPeaks result;
    auto cancelled = [&] { return request.cancel && request.cancel->load(std::memory_order_relaxed); };
    auto failed = [&](std::string why) {
        if (cancelled()) {
            result.cancelled = true;
            result.error.clear();
        } else {
            result.error = std::move(why);
        }
        result.peaks.clear();
        return result;
    };
    if (request.buckets <= 0)
        return failed("No slices were asked for the sound of \"" + request.path + "\".");
    av::installLogCapture();
    util::CNumericLocale numbers;
    io::OpenOptions options;
    options.abort = request.cancel;
    std::string error;
    av::InputFormatPtr ctx = io::openInput(request.path, options, error);
    if (!ctx)
        return failed(error);
    const int stream = av_find_best_stream(ctx.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return failed("The file \"" + request.path + "\" holds no sound.");
    // The demuxer skips what is not heard: a film's pictures are never handed over.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream& st = *ctx->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st.codecpar->codec_id);
    if (!codec)
        return failed("No decoder for the " + std::string(avcodec_get_name(st.codecpar->codec_id)) +
                      " sound of \"" + request.path + "\".");
    av::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec)
        return failed("Out of memory opening a decoder for \"" + request.path + "\".");
    int ret = avcodec_parameters_to_context(dec.get(), st.codecpar);
    if (ret >= 0) {
        dec->pkt_timebase = st.time_base;
        io::limitDecoder(*dec);
        ret = avcodec_open2(dec.get(), codec, nullptr);
    }
    if (ret < 0 || dec->sample_rate <= 0)
        return failed("The " + std::string(codec->name) + " decoder cannot open the sound of \"" +
                      request.path + "\": " + (ret < 0 ? av::errorText(ret) : std::string("no sample rate")) +
                      ".");

    const int rate = dec->sample_rate;
    int64_t spanUs = request.spanUs;
    if (spanUs <= 0 && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        spanUs = std::max<int64_t>(0, ctx->duration - request.startUs);
    const int64_t totalSamples = av_rescale(spanUs, rate, AV_TIME_BASE);
    Slices slices(request.buckets, totalSamples, rate / kBlocksPerSecond);

    // Times are counted from the start of the file, as the players count them.
    const int64_t fileStart = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (request.startUs > 0)
        avformat_seek_file(ctx.get(), -1, std::numeric_limits<int64_t>::min(), fileStart + request.startUs,
                           fileStart + request.startUs, 0);

    av::PacketPtr packet = av::makePacket();
    av::FramePtr frame = av::makeFrame();
    // Samples are counted on from the first one kept: sound runs without gaps, whatever its stamps say.
    int64_t position = -1;
    bool reading = true;
    bool done = false;
    while (!done) {
        if (cancelled())
            return failed("");
        if (reading) {
            ret = av_read_frame(ctx.get(), packet.get());
            if (ret < 0) {
                reading = false;
                avcodec_send_packet(dec.get(), nullptr);
            } else {
                if (packet->stream_index == stream)
                    ret = avcodec_send_packet(dec.get(), packet.get());
                av_packet_unref(packet.get());
                // A damaged packet costs its own sound only.
                (void)ret;
            }
        }
        while (true) {
            ret = avcodec_receive_frame(dec.get(), frame.get());
            if (ret == AVERROR_EOF) {
                done = true;
                break;
            }
            if (ret < 0)
                break;
            int first = 0;
            const int samples = frame->nb_samples;
            if (position < 0) {
                // The first frame after a seek may begin before the part asked for.
                int64_t skip = 0;
                if (request.startUs > 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                    const int64_t frameUs =
                        av_rescale_q(frame->best_effort_timestamp, st.time_base, AV_TIME_BASE_Q) - fileStart;
                    skip = std::max<int64_t>(0, av_rescale(request.startUs - frameUs, rate, AV_TIME_BASE));
                }
                if (skip >= samples) {
                    av_frame_unref(frame.get());
                    continue;
                }
                first = static_cast<int>(skip);
                position = 0;
            }
            if (samples > first)
                slices.add(*frame, first, samples - first, position);
            position += samples - first;
            av_frame_unref(frame.get());
            if (slices.full(position))
                done = true;
        }
        // Drained, or a decoder that fails while draining: nothing more will come.
        if (!reading && ret < 0)
            done = true;
    }
    result.peaks = slices.finish();
    result.spanUs =
        totalSamples > 0 ? spanUs : av_rescale(std::max<int64_t>(0, position), AV_TIME_BASE, rate);
    return result;
}

} // namespace engine::analysis
