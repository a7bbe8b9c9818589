// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reading end of a task: its inputs opened, decoded, filtered and resampled into the form the
// consumer asked for, and pushed as frames into a bounded queue. One thread runs it; a conversion
// puts an encoder behind the queue, a player a presenter.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/events.h"
#include "engine/filters/graph.h"
#include "engine/image.h"
#include "engine/pipeline/audio_convert.h"
#include "engine/pipeline/bounded_queue.h"
#include "engine/pipeline/input_reader.h"
#include "engine/pipeline/run_control.h"
#include "engine/pipeline/task.h"

namespace engine::analysis {
class LoudnessMeter;
}

namespace engine::pipeline {

// Frames of one kind, in order. Audio frames travel in batches: handing each over alone costs the
// two threads a wake-up per few milliseconds of sound, which shows when they share one core.
struct SourceFrame {
    bool video = false;
    std::vector<av::FramePtr>
        frames; // audio: pts in samples of the output rate; video: in the chain's time base
};
inline constexpr size_t kAudioBatchFrames = 16;

// Decoded frames waiting for their consumer are bounded by bytes as well as by count: sixteen frames
// of a picture at the largest accepted size would hold over a gigabyte.
inline constexpr size_t kFrameQueueItems = 16;
inline constexpr size_t kFrameQueueBytes = size_t{16} << 20;
// A conversion's video encoder holds frames of its own (its look-ahead), so a couple of pictures in
// front of it keep it as busy as a dozen; each further 720p picture is 1.4 MB of peak memory.
inline constexpr size_t kConvertQueueBytes = size_t{4} << 20;
using FrameQueue = BoundedQueue<SourceFrame>;

// What the video of the source is turned into.
struct VideoTarget {
    std::string filter;                 // the "-vf" graph text, may be empty
    std::vector<AVPixelFormat> formats; // what the consumer takes
    std::optional<AVRational> frameRate;
    std::optional<std::pair<int, int>> size;
    int threads = 0;
    // The program's hook sees each frame as a picture of this many bits per pixel (24 or 32) before
    // the filters; null for none.
    std::function<void(HookInfo&)> hook;
    int hookBitsPerPixel = 24;
};

class SourceStage {
public:
    SourceStage(const std::vector<TaskInput>& inputs, int taskIndex, RunControl& control);
    ~SourceStage();
    SourceStage(const SourceStage&) = delete;
    SourceStage& operator=(const SourceStage&) = delete;

    // Opens every input. `outputStart` (a start given with the output's options) trims a single
    // input the same way; `maps` (the output's "-map") chooses the first input's streams.
    bool open(const StreamChoice& choice, std::optional<int64_t> outputStart, std::string& error);
    // Instead of open(): reads the one input from a reader already open (see keepInputs()).
    void adopt(std::unique_ptr<InputReader> reader);
    // The inputs stay open after they are read, so that a player can read its file again from
    // another place without opening it anew; takeInput() hands the first one back after run().
    void keepInputs() { m_keepInputs = true; }
    std::unique_ptr<InputReader> takeInput();
    const InputReader& first() const { return *m_readers.front(); }
    // Microseconds the inputs hold together; 0 when unknown.
    int64_t totalUs() const { return m_totalUs; }
    // True when the length of an input is only a guess from its bit rate.
    bool lengthGuessed() const { return m_lengthGuessed; }

    // The audio frames are made for `encoder` (its rate, layout, format and frame size), `volume` a
    // factor, `maxSamples` the output length limit (< 0: none).
    bool setAudioTarget(const AVCodecContext& encoder, double volume, int64_t maxSamples, std::string& error);
    // The audio frames are made for a sound device: `format` (packed or planar), `layout`, `rate`, in
    // frames of `frameSamples`.
    bool setAudioTarget(AVSampleFormat format, const AVChannelLayout& layout, int rate, int frameSamples,
                        std::string& error);
    bool setVideoTarget(const VideoTarget& target, std::optional<int64_t> durationUs, std::string& error);
    // Every audio frame handed out is measured too, on the source thread, which has time to spare
    // while the consumer encodes. The meter is read only once run() has returned.
    void setAudioMeter(analysis::LoudnessMeter* meter) { m_meter = meter; }
    // What the video frames look like (after setVideoTarget).
    const filters::VideoParams& videoOutput() const { return m_chain.output(); }

    // Reads every input to its end into `queue`, then closes it; on a failure aborts it and keeps the
    // reason (error()). Runs on the source thread; stops when the queue is aborted or the run stopped.
    void run(FrameQueue& queue);
    const std::string& error() const { return m_error; }
    // Records a failure from outside run() (an exception on the source thread).
    void fail(std::string error) { m_error = std::move(error); }
    int fileIndex() const { return m_fileIndex.load(); }

private:
    bool readInput(InputReader& reader, std::string& error);
    bool pushVideo(AVFrame& frame, int64_t timeUs, std::string& error);
    bool convert(const AVFrame& frame, uint8_t* const* data, const int* linesize, std::string& error);
    bool push(bool video, av::FramePtr frame);
    bool flushAudio();
    bool pushChainOutput(AVFrame& out);

    const std::vector<TaskInput>& m_inputs;
    int m_taskIndex;
    RunControl& m_control;
    FrameQueue* m_queue = nullptr;
    SourceFrame m_audioBatch;
    size_t m_audioBatchBytes = 0;
    std::vector<std::unique_ptr<InputReader>> m_readers;
    int64_t m_totalUs = 0;
    bool m_lengthGuessed = false;
    bool m_audioOn = false;
    bool m_videoOn = false;
    AudioConverter m_audio;
    analysis::LoudnessMeter* m_meter = nullptr;
    filters::VideoChain m_chain;
    filters::VideoParams m_chainIn;
    std::optional<int64_t> m_videoLimitUs;
    av::SwsPtr m_sws;
    av::FramePtr m_converted;
    std::function<void(HookInfo&)> m_hook;
    int m_hookBitsPerPixel = 24;
    bool m_hookOn = false;      // the hook still wants frames
    bool m_hookPicture = false; // the chain takes the hook's RGB picture
    Image m_hookImage;
    int64_t m_hookFrames = 0;
    std::string m_error;
    std::atomic<int> m_fileIndex{0};
    int64_t m_offsetUs = 0;
    bool m_videoFull = false;
    bool m_pushFailed = false; // the consumer has gone (stopped or failed)
    bool m_keepInputs = false;
};

} // namespace engine::pipeline
