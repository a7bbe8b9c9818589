// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/analysis/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <ebur128.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace engine::analysis {

namespace {

// Copies `count` samples of one channel into every `stride`-th float of `out`, scaled to [-1, 1].
template <typename T>
void spread(const uint8_t* data, int step, int count, float scale, float bias, float* out, int stride)
{
    // `step` counts samples of T, not bytes. It is 1 for a planar plane and the channel count for
    // packed data, whose pointer already starts at the channel's first sample. The output is (raw
    // − bias) × scale, so U8 0 gives (0 − 128) / 128 = −1 and U8 255 gives about 0.992.
    const T* in = reinterpret_cast<const T*>(data);
    for (int i = 0; i < count; ++i)
        out[size_t(i) * size_t(stride)] = (static_cast<float>(in[size_t(i) * size_t(step)]) - bias) * scale;
}

// Picks the C type, scale and bias from the packed form of the format. Unsigned 8-bit keeps
// silence at 128, hence its bias. Signed integers are divided by 2^(bits−1). Floats are taken as
// they are. Any other format writes nothing.
void spreadChannel(AVSampleFormat packedFormat, const uint8_t* data, int step, int count, float* out,
                   int stride)
{
    switch (packedFormat) {
    case AV_SAMPLE_FMT_U8:
        spread<uint8_t>(data, step, count, 1.0f / 128.0f, 128.0f, out, stride);
        break;
    case AV_SAMPLE_FMT_S16:
        spread<int16_t>(data, step, count, 1.0f / 32768.0f, 0.0f, out, stride);
        break;
    case AV_SAMPLE_FMT_S32:
        spread<int32_t>(data, step, count, 1.0f / 2147483648.0f, 0.0f, out, stride);
        break;
    case AV_SAMPLE_FMT_S64:
        spread<int64_t>(data, step, count, 1.0f / 9223372036854775808.0f, 0.0f, out, stride);
        break;
    case AV_SAMPLE_FMT_FLT:
        spread<float>(data, step, count, 1.0f, 0.0f, out, stride);
        break;
    case AV_SAMPLE_FMT_DBL:
        spread<double>(data, step, count, 1.0f, 0.0f, out, stride);
        break;
    default:
        break;
    }
}

} // namespace

// Holds the library handle so that the unique_ptr destroys it. A null handle, left by a failed
// init, is not passed to ebur128_destroy.
struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State()
    {
        if (st)
            ebur128_destroy(&st);
    }
};

LoudnessMeter::LoudnessMeter() = default;

// Both are defaulted here because State is a complete type only in this file, and the unique_ptr's
// deleter needs it.
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::init(int channels, int sampleRate, Peak peak, std::string& error)
{
    // The histogram mode keeps the memory of a measure constant whatever the length, so that a
    // library run can keep every track's measure until its album is complete.
    const int mode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM |
                     (peak == Peak::True ? EBUR128_MODE_TRUE_PEAK : 0);
    // The new state is built apart and moved in only on success, so a failed init leaves the meter
    // as it was.
    auto state = std::make_unique<State>();
    // A zero or negative count or rate skips the library call; the handle stays null and the error
    // path is taken.
    if (channels > 0 && sampleRate > 0)
        state->st = ebur128_init(unsigned(channels), unsigned(sampleRate), mode);
    if (!state->st) {
        error = "Cannot measure the loudness of " + std::to_string(channels) + " channels at " +
                std::to_string(sampleRate) + " Hz";
        return false;
    }
    m_state = std::move(state);
    m_channels = channels;
    m_peak = peak;
    return true;
}

void LoudnessMeter::add(const AVFrame& frame)
{
    // Frames before init, empty frames and frames with another channel count are skipped without a
    // word.
    if (!m_state || frame.nb_samples <= 0 || frame.ch_layout.nb_channels != m_channels)
        return;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int bytes = av_get_bytes_per_sample(packed);
    if (bytes <= 0)
        return;
    // The buffer is reused from frame to frame and holds `nb_samples` groups of `m_channels`
    // floats.
    m_interleaved.resize(size_t(frame.nb_samples) * size_t(m_channels));
    for (int ch = 0; ch < m_channels; ++ch) {
        // Packed channel `ch` starts `ch` samples into plane 0, and its next sample lies a whole
        // group further on. For stereo S16, channel 1 starts at byte 2 with a step of 2 samples (4
        // bytes).
        const uint8_t* data =
            planar ? frame.extended_data[ch] : frame.extended_data[0] + size_t(ch) * size_t(bytes);
        spreadChannel(packed, data, planar ? 1 : m_channels, frame.nb_samples, m_interleaved.data() + ch,
                      m_channels);
    }
    // The library counts frames as one sample per channel, so it is given `nb_samples`, not the
    // buffer's length.
    ebur128_add_frames_float(m_state->st, m_interleaved.data(), size_t(frame.nb_samples));
}

void LoudnessMeter::finish()
{
    if (!m_state)
        return;
    double lufs = 0;
    // A failed or non-finite result leaves the integrated loudness empty.
    if (ebur128_loudness_global(m_state->st, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs))
        m_integrated = lufs;
    // Each peak is the largest over the channels. The true peak is asked for only when init chose
    // it, so otherwise it stays 0 until the line below.
    for (int ch = 0; ch < m_channels; ++ch) {
        double peak = 0;
        if (m_peak == Peak::True && ebur128_true_peak(m_state->st, unsigned(ch), &peak) == EBUR128_SUCCESS)
            m_truePeak = std::max(m_truePeak, peak);
        if (ebur128_sample_peak(m_state->st, unsigned(ch), &peak) == EBUR128_SUCCESS)
            m_samplePeak = std::max(m_samplePeak, peak);
    }
    // A true peak is never below the samples it passes through (the oversampling filter may round
    // under them); without the oversampling the sample peak stands for it.
    m_truePeak = std::max(m_truePeak, m_samplePeak);
    // Releases the buffer's memory; only the library's state is kept for combinedLufs.
    m_interleaved = {};
}

std::optional<double> LoudnessMeter::combinedLufs(const std::vector<const LoudnessMeter*>& measures)
{
    // Null pointers and meters that never initialised are skipped.
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* m : measures)
        if (m && m->m_state)
            states.push_back(m->m_state->st);
    if (states.empty())
        return std::nullopt;
    double lufs = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs))
        return std::nullopt;
    return lufs;
}

double normalizeGainDb(double lufs, double truePeak, double targetLufs, double ceilingDbtp)
{
    // Example: −24 LUFS to a −18 target gives +6 dB. A true peak of 0.5 is −6.02 dBTP, so a −1
    // ceiling caps the gain at 5.02 dB. A peak of 0 skips the cap, since its logarithm is not
    // finite.
    double gain = targetLufs - lufs;
    if (truePeak > 0)
        gain = std::min(gain, ceilingDbtp - 20.0 * std::log10(truePeak));
    return gain;
}

} // namespace engine::analysis
