// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The audio path between decoder and encoder: resampling to the encoder's rate, channels and
// sample format, the "-vol" factor, the output length limit, and cutting into the frame size the
// encoder needs (a FIFO). Output time stamps count samples, so joined inputs follow on without gaps.
// Owned by the task's source stage.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/av/ptr.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
}

namespace engine::pipeline {

// Sample rates a source may have. Beyond them a few kilobytes of input would ask the resampler for
// gigabytes (a 1 Hz stream becomes 44100 samples per input sample).
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
bool sampleRateUsable(int rate);
// "The audio of "<file>" has a sample rate of <rate> Hz, ..."
std::string sampleRateText(const std::string& file, int rate);

// Multiplies interleaved or planar samples by `factor`, clipping integer formats.
void applyVolume(uint8_t* const* planes, int planeCount, int samplesPerPlane, AVSampleFormat format,
                 double factor);

class AudioConverter {
public:
    AudioConverter();
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // `maxSamples` < 0: no limit on the output length.
    bool init(const AVCodecContext& encoder, double volume, int64_t maxSamples, std::string& error);
    // The same for a consumer that is no encoder (a sound device): a plain format, layout and rate, cut
    // into pieces of `frameSize` samples; `padLast` fills the last piece with silence.
    bool init(AVSampleFormat format, const AVChannelLayout& layout, int rate, int frameSize, bool padLast,
              double volume, int64_t maxSamples, std::string& error);
    // Converts `count` samples of `frame` from sample `offset` on, in pieces of bounded size, and hands
    // out the whole encoder frames after each piece (see take), so memory stays bounded whatever the
    // ratio of the rates.
    bool add(const AVFrame& frame, int offset, int count, const std::function<bool(av::FramePtr)>& emit,
             std::string& error);
    // Fills the output with silence up to `samples` output samples (join: a part without audio).
    void padTo(int64_t samples);
    // Ends the current input: what the resampler still holds is written out.
    bool endInput(std::string& error);
    // Hands out whole encoder frames; with `final` also the remainder. `emit` returns false to stop.
    bool take(const std::function<bool(av::FramePtr)>& emit, bool final, std::string& error);
    int64_t samplesWritten() const { return m_written; }
    bool full() const { return m_maxSamples >= 0 && m_written >= m_maxSamples; }
    int sampleRate() const { return m_rate; }

private:
    bool write(uint8_t** data, int samples, std::string& error);
    bool reserve(int samples, std::string& error);
    bool allocate(AVFrame& frame);

    av::SwrPtr m_swr;
    AVAudioFifo* m_fifo = nullptr;
    AVBufferPool* m_pool = nullptr;
    AVSampleFormat m_format = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_layout{};
    int m_rate = 0;
    int m_frameSize = 0;
    bool m_padLast = false;
    double m_volume = 1.0;
    int64_t m_maxSamples = -1;
    int64_t m_written = 0;
    int64_t m_taken = 0;
    // What the current resampler was set up for.
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_inLayout{};
    int m_inRate = 0;
    std::vector<uint8_t*> m_buffer;
    int m_bufferSamples = 0;
};

} // namespace engine::pipeline
