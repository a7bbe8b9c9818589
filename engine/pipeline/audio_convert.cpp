// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/audio_convert.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "engine/av/error.h"

namespace engine::pipeline {

namespace {

// Multiplies each of the `n` samples by `factor`, rounds to nearest and clamps to [lo, hi] before
// converting back, so loud samples clip instead of wrapping: an int16 of 20000 times 2.0 gives
// 40000, which becomes 32767.
template <typename T> void scaleInt(uint8_t* p, size_t n, double factor, double lo, double hi)
{
    T* s = reinterpret_cast<T*>(p);
    for (size_t i = 0; i < n; ++i)
        s[i] = T(std::clamp(std::nearbyint(double(s[i]) * factor), lo, hi));
}

// Float and double samples are scaled without clipping, so values beyond ±1.0 are kept as they
// are.
template <typename T> void scaleReal(uint8_t* p, size_t n, double factor)
{
    T* s = reinterpret_cast<T*>(p);
    for (size_t i = 0; i < n; ++i)
        s[i] = T(s[i] * factor);
}

// Output samples one resampler call may produce.
constexpr int kMaxSamplesPerCall = 1 << 16;

} // namespace

// Both bounds are inclusive: 1000 and 768000 pass, while 999 and 768001 fail.
bool sampleRateUsable(int rate)
{
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

std::string sampleRateText(const std::string& file, int rate)
{
    return "The audio of \"" + file + "\" has a sample rate of " + std::to_string(rate) +
           " Hz, outside the " + std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
           " Hz that can be converted";
}

void applyVolume(uint8_t* const* planes, int planeCount, int samplesPerPlane, AVSampleFormat format,
                 double factor)
{
    // A factor of exactly 1.0 leaves the data untouched and skips the whole pass.
    if (factor == 1.0)
        return;
    const size_t n = size_t(samplesPerPlane);
    for (int p = 0; p < planeCount; ++p) {
        uint8_t* d = planes[p];
        // The planar format maps to its packed counterpart, so one case serves both layouts. The
        // caller's planeCount and samplesPerPlane carry the difference: interleaved data is one
        // plane of samples times channels values. Formats not listed pass through unscaled.
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: {
            for (size_t i = 0; i < n; ++i)
                d[i] = uint8_t(std::clamp(std::nearbyint((double(d[i]) - 128) * factor) + 128, 0.0, 255.0));
            break;
        }
        case AV_SAMPLE_FMT_S16:
            scaleInt<int16_t>(d, n, factor, -32768, 32767);
            break;
        case AV_SAMPLE_FMT_S32:
            scaleInt<int32_t>(d, n, factor, -2147483648.0, 2147483647.0);
            break;
        case AV_SAMPLE_FMT_S64:
            // These bounds lie inside the int64 range, so converting the clamped double back to
            // int64_t stays defined.
            scaleInt<int64_t>(d, n, factor, -9.2e18, 9.2e18);
            break;
        case AV_SAMPLE_FMT_FLT:
            scaleReal<float>(d, n, factor);
            break;
        case AV_SAMPLE_FMT_DBL:
            scaleReal<double>(d, n, factor);
            break;
        default:
            break;
        }
    }
}

AudioConverter::AudioConverter() = default;

AudioConverter::~AudioConverter()
{
    // m_buffer holds one block from av_samples_alloc, so freeing its first pointer frees every
    // plane.
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    if (!m_buffer.empty())
        av_freep(&m_buffer[0]);
    // Frames handed out keep their buffers; the pool goes with the last of them.
    av_buffer_pool_uninit(&m_pool);
    av_channel_layout_uninit(&m_layout);
    av_channel_layout_uninit(&m_inLayout);
}

bool AudioConverter::init(const AVCodecContext& encoder, double volume, int64_t maxSamples,
                          std::string& error)
{
    const bool variable = encoder.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // Encoders that take any frame size, or report 0, get pieces of 4096 samples. For example, a
    // fixed frame_size of 1024 gives frames of 1024.
    const int frameSize = encoder.frame_size > 0 && !variable ? encoder.frame_size : 4096;
    // Silence padding is needed only for a fixed frame size when the codec cannot take a short
    // last frame.
    const bool padLast =
        encoder.frame_size > 0 && !variable && !(encoder.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    return init(encoder.sample_fmt, encoder.ch_layout, encoder.sample_rate, frameSize, padLast, volume,
                maxSamples, error);
}

bool AudioConverter::init(AVSampleFormat format, const AVChannelLayout& layout, int rate, int frameSize,
                          bool padLast, double volume, int64_t maxSamples, std::string& error)
{
    m_format = format;
    m_rate = rate;
    // The old layout is released first, so a layout set earlier is not leaked.
    av_channel_layout_uninit(&m_layout);
    av_channel_layout_copy(&m_layout, &layout);
    m_frameSize = frameSize > 0 ? frameSize : 4096;
    m_padLast = padLast;
    m_volume = volume;
    m_maxSamples = maxSamples;
    // The FIFO starts with room for four frames; av_audio_fifo_write grows it when more is queued.
    m_fifo = av_audio_fifo_alloc(m_format, m_layout.nb_channels, m_frameSize * 4);
    if (!m_fifo) {
        error = "Out of memory";
        return false;
    }
    return true;
}

bool AudioConverter::write(uint8_t** data, int samples, std::string& error)
{
    // The count is cut to what the limit still allows. With maxSamples 1000, 900 written and 256
    // offered, only 100 are written; once the limit is reached, 0 are written and true is
    // returned.
    if (m_maxSamples >= 0)
        samples = int(std::min<int64_t>(samples, std::max<int64_t>(0, m_maxSamples - m_written)));
    if (samples <= 0)
        return true;
    const int planes = av_sample_fmt_is_planar(m_format) ? m_layout.nb_channels : 1;
    const int perPlane = av_sample_fmt_is_planar(m_format) ? samples : samples * m_layout.nb_channels;
    // The volume is applied in place, so the caller's buffer is changed before it is queued.
    applyVolume(data, planes, perPlane, m_format, m_volume);
    if (av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(data), samples) < samples) {
        error = "Out of memory";
        return false;
    }
    m_written += samples;
    return true;
}

bool AudioConverter::add(const AVFrame& frame, int offset, int count,
                         const std::function<bool(av::FramePtr)>& emit, std::string& error)
{
    // Nothing is converted once the output limit is reached, and the rest of the input is silently
    // accepted.
    if (count <= 0 || full())
        return true;
    const AVSampleFormat inFormat = AVSampleFormat(frame.format);
    if (!sampleRateUsable(frame.sample_rate) || !sampleRateUsable(m_rate)) {
        error = "Cannot convert audio of " + std::to_string(frame.sample_rate) + " Hz to " +
                std::to_string(m_rate) + " Hz";
        return false;
    }
    // The resampler is rebuilt whenever the input format, rate or layout changes. The old
    // resampler is drained through endInput first, so its delayed samples reach the FIFO before
    // the new input's.
    if (!m_swr || inFormat != m_inFormat || frame.sample_rate != m_inRate ||
        av_channel_layout_compare(&frame.ch_layout, &m_inLayout) != 0) {
        if (m_swr && !endInput(error))
            return false;
        SwrContext* swr = nullptr;
        AVChannelLayout inLayout{};
        // A layout with unspecified order is given to the resampler as the default layout for its
        // channel count.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame.ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame.ch_layout);
        int rc = swr_alloc_set_opts2(&swr, &m_layout, m_format, m_rate, &inLayout, inFormat,
                                     frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        m_swr.reset(swr);
        if (rc >= 0)
            rc = swr_init(swr);
        if (rc < 0) {
            error = "Cannot convert the audio to the encoder's format: " + av::errorText(rc);
            return false;
        }
        m_inFormat = inFormat;
        m_inRate = frame.sample_rate;
        av_channel_layout_uninit(&m_inLayout);
        // The frame's own layout is stored, not the substituted default, so the next frame's
        // comparison matches.
        av_channel_layout_copy(&m_inLayout, &frame.ch_layout);
    }
    const int bytes = av_get_bytes_per_sample(inFormat);
    const bool planar = av_sample_fmt_is_planar(inFormat);
    const int channels = frame.ch_layout.nb_channels;
    // Input samples per call so that one call gives at most kMaxSamplesPerCall output samples.
    const int piece = int(std::max<int64_t>(1, int64_t(kMaxSamplesPerCall) * m_inRate / m_rate));
    std::vector<const uint8_t*> in(size_t(planar ? channels : 1));
    for (int done = 0; done < count && !full();) {
        const int n = std::min(piece, count - done);
        for (size_t p = 0; p < in.size(); ++p)
            in[p] = frame.extended_data[p] +
                    size_t(offset + done) * size_t(bytes) * size_t(planar ? 1 : channels);
        // This is an upper bound for n new samples plus whatever the resampler already holds, so a
        // buffer of this size never cuts swr_convert short.
        const int outMax = swr_get_out_samples(m_swr.get(), n);
        if (outMax < 0) {
            error = "Cannot convert the audio: " + av::errorText(outMax);
            return false;
        }
        if (!reserve(outMax, error))
            return false;
        int got = swr_convert(m_swr.get(), m_buffer.data(), m_bufferSamples, in.data(), n);
        if (got < 0) {
            error = "Cannot convert the audio: " + av::errorText(got);
            return false;
        }
        // Whole frames are taken out after every piece, so the FIFO holds less than one frame plus
        // one piece.
        if (!write(m_buffer.data(), got, error) || !take(emit, false, error))
            return false;
        done += n;
    }
    return true;
}

bool AudioConverter::reserve(int samples, std::string& error)
{
    // The buffer only grows; a smaller request reuses it.
    if (samples <= m_bufferSamples)
        return true;
    if (!m_buffer.empty())
        av_freep(&m_buffer[0]);
    // There is one pointer per channel even for interleaved formats, where only the first pointer
    // is used.
    m_buffer.assign(size_t(m_layout.nb_channels), nullptr);
    if (av_samples_alloc(m_buffer.data(), nullptr, m_layout.nb_channels, samples, m_format, 0) < 0) {
        // On failure the buffer is left empty with a size of 0, so the destructor and the next
        // reserve do not free it twice.
        m_buffer.clear();
        m_bufferSamples = 0;
        error = "Out of memory";
        return false;
    }
    m_bufferSamples = samples;
    return true;
}

void AudioConverter::padTo(int64_t samples)
{
    if (m_maxSamples >= 0)
        samples = std::min(samples, m_maxSamples);
    std::string ignored;
    while (m_written < samples) {
        int n = int(std::min<int64_t>(samples - m_written, 4096));
        uint8_t** data = nullptr;
        if (av_samples_alloc_array_and_samples(&data, nullptr, m_layout.nb_channels, n, m_format, 0) < 0)
            return;
        av_samples_set_silence(data, 0, n, m_layout.nb_channels, m_format);
        // Failures only stop the padding. No frames are taken out here, so a later take() hands
        // them on.
        bool ok = write(data, n, ignored);
        av_freep(&data[0]);
        av_freep(&data);
        if (!ok)
            return;
    }
}

bool AudioConverter::endInput(std::string& error)
{
    if (!m_swr)
        return true;
    for (;;) {
        // The loop drains with null input until the resampler reports nothing pending or returns 0
        // samples. It also stops if more is pending than m_buffer holds.
        const int outMax = std::max(swr_get_out_samples(m_swr.get(), 0), 0);
        if (outMax == 0 || outMax > m_bufferSamples)
            break;
        int got = swr_convert(m_swr.get(), m_buffer.data(), m_bufferSamples, nullptr, 0);
        if (got < 0) {
            error = "Cannot convert the audio: " + av::errorText(got);
            return false;
        }
        if (got == 0)
            break;
        if (!write(m_buffer.data(), got, error))
            return false;
    }
    // Dropping the resampler and clearing m_inFormat makes the next add() build a new one. The
    // drained samples stay in the FIFO until take().
    m_swr.reset();
    m_inFormat = AV_SAMPLE_FMT_NONE;
    return true;
}

bool AudioConverter::take(const std::function<bool(av::FramePtr)>& emit, bool final, std::string& error)
{
    for (;;) {
        int available = av_audio_fifo_size(m_fifo);
        // Without `final`, only whole frames leave, and a partial remainder waits for more input.
        if (available == 0 || (available < m_frameSize && !final))
            return true;
        const int n = std::min(available, m_frameSize);
        av::FramePtr frame = av::makeFrame();
        // With padding, every frame has the full frame size. Without it, the final remainder
        // leaves as a shorter frame.
        frame->nb_samples = m_padLast ? m_frameSize : n;
        frame->format = m_format;
        frame->sample_rate = m_rate;
        av_channel_layout_copy(&frame->ch_layout, &m_layout);
        if (!allocate(*frame)) {
            error = "Out of memory";
            return false;
        }
        if (m_padLast && n < m_frameSize)
            av_samples_set_silence(frame->extended_data, n, m_frameSize - n, m_layout.nb_channels, m_format);
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame->extended_data), n);
        // Time stamps count real samples handed out, not padding. Frames of 1024 get pts 0, 1024,
        // 2048, and so on.
        frame->pts = m_taken;
        m_taken += n;
        // A false from emit stops the loop with `error` left unset.
        if (!emit(std::move(frame)))
            return false;
    }
}

// Frames of one size, from a pool: a long sound passes through hundreds of thousands of them, and
// fresh memory for each costs more in page faults than the copy into it.
bool AudioConverter::allocate(AVFrame& frame)
{
    const int channels = m_layout.nb_channels;
    // Planar audio with more channels than frame.data can point at needs a separately allocated
    // extended_data, so it bypasses the pool.
    if (av_sample_fmt_is_planar(m_format) && channels > AV_NUM_DATA_POINTERS)
        return av_frame_get_buffer(&frame, 0) >= 0;
    int linesize = 0;
    // Every pooled buffer is sized for m_frameSize samples, even when nb_samples is smaller, so
    // all buffers fit the one pool.
    const int bytes = av_samples_get_buffer_size(&linesize, channels, m_frameSize, m_format, 0);
    if (bytes <= 0)
        return false;
    // The pool is created on first use with the size of the first frame; m_format, layout and
    // frame size must not change afterwards.
    if (!m_pool)
        m_pool = av_buffer_pool_init(size_t(bytes), nullptr);
    AVBufferRef* buffer = m_pool ? av_buffer_pool_get(m_pool) : nullptr;
    if (!buffer)
        return false;
    // The frame owns the pool reference, and freeing the frame returns the buffer to the pool.
    frame.buf[0] = buffer;
    frame.extended_data = frame.data;
    return av_samples_fill_arrays(frame.data, &frame.linesize[0], buffer->data, channels, m_frameSize,
                                  m_format, 0) >= 0;
}

} // namespace engine::pipeline
