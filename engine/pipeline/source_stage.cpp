// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/source_stage.h"

#include "engine/analysis/loudness.h"
#include "engine/capture/capture_input.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace engine::pipeline {

SourceStage::SourceStage(const std::vector<TaskInput>& inputs, int taskIndex, RunControl& control)
    : m_inputs(inputs), m_taskIndex(taskIndex), m_control(control)
{
}

SourceStage::~SourceStage() = default;

// Opens one reader per input, except capture inputs after a first capture, which join the first
// reader as companions. It adds up their lengths and returns false on the first failed open, or
// with `error` empty when there are no inputs.
bool SourceStage::open(const StreamChoice& choice, std::optional<int64_t> outputStart, std::string& error)
{
    std::vector<InputSource> sources;
    for (const TaskInput& input : m_inputs) {
        InputSource source = input.source;
        if (source.location.empty()) // a plan made without the encoder names a file
            source = classifyInput(input.file, input.spec);
        sources.push_back(std::move(source));
    }
    // Capture devices after a first one are recorded with it (a screen and its sound), not after it.
    const bool recording = !sources.empty() && sources.front().isCapture();
    StreamChoice each = choice;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        if (recording && i > 0 && sources[i].isCapture())
            continue;
        options::InputSpec spec = m_inputs[i].spec;
        // The output's start is added to input 0's own start: an input start of 2 s and an output
        // start of 3 s seek that input to 5 s.
        if (i == 0 && outputStart)
            spec.startUs = spec.startUs.value_or(0) + *outputStart;
        auto reader = std::make_unique<InputReader>(sources[i], spec);
        for (size_t j = 1; recording && i == 0 && j < m_inputs.size(); ++j)
            if (sources[j].isCapture())
                reader->addCompanion(sources[j], m_inputs[j].spec);
        // Only input 0 takes the output's stream maps; later inputs choose their streams on their
        // own.
        each.maps = i == 0 ? choice.maps : nullptr;
        if (!reader->open(&m_control, each, error))
            return false;
        // A reader of unknown length adds 0, so the total then falls short of the whole.
        m_totalUs += reader->durationUs();
        m_lengthGuessed = m_lengthGuessed || reader->durationGuessed();
        m_readers.push_back(std::move(reader));
    }
    return !m_readers.empty();
}

// Counts a reader opened elsewhere into the total length like open() does and appends it after the
// readers already held.
void SourceStage::adopt(std::unique_ptr<InputReader> reader)
{
    m_totalUs += reader->durationUs();
    m_lengthGuessed = m_lengthGuessed || reader->durationGuessed();
    m_readers.push_back(std::move(reader));
}

// Moves the first reader out, leaving its slot in m_readers empty; the vector keeps its size.
std::unique_ptr<InputReader> SourceStage::takeInput()
{
    if (m_readers.empty())
        return nullptr;
    return std::move(m_readers.front());
}

bool SourceStage::setAudioTarget(const AVCodecContext& encoder, double volume, int64_t maxSamples,
                                 std::string& error)
{
    // Audio counts as wanted from here on, whatever init returns.
    m_audioOn = true;
    return m_audio.init(encoder, volume, maxSamples, error);
}

bool SourceStage::setAudioTarget(AVSampleFormat format, const AVChannelLayout& layout, int rate,
                                 int frameSamples, std::string& error)
{
    m_audioOn = true;
    return m_audio.init(format, layout, rate, frameSamples, false, 1.0, -1, error);
}

bool SourceStage::setVideoTarget(const VideoTarget& target, std::optional<int64_t> durationUs,
                                 std::string& error)
{
    // Requires the first reader to have a video decoder, which is dereferenced below.
    const InputReader& reader = first();
    m_videoOn = true;
    m_videoLimitUs = durationUs;
    m_hook = target.hook;
    m_hookBitsPerPixel = target.hookBitsPerPixel;
    m_hookOn = m_hookPicture = static_cast<bool>(m_hook);
    const AVCodecContext& dec = *reader.videoDecoder();
    m_chainIn.width = dec.width;
    m_chainIn.height = dec.height;
    // With a hook, the chain is fed the hook's RGB picture: 32 bits per pixel gives BGRA, any
    // other value RGB24.
    m_chainIn.format =
        m_hookOn ? (m_hookBitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24) : dec.pix_fmt;
    if (m_chainIn.width <= 0 || m_chainIn.height <= 0 || m_chainIn.format == AV_PIX_FMT_NONE) {
        error = "The video of \"" + reader.file() + "\" has no usable picture size or format";
        return false;
    }
    m_chainIn.sampleAspect = reader.videoSampleAspect();
    m_chainIn.timeBase = AV_TIME_BASE_Q;
    m_chainIn.frameRate = reader.videoFrameRate();
    filters::ChainOutput out;
    out.formats = target.formats;
    // Hooked frames arrive as RGB; keep the consumer on the source's own format when it can take it.
    if (m_hookOn && std::find(out.formats.begin(), out.formats.end(), dec.pix_fmt) != out.formats.end())
        out.formats = {dec.pix_fmt};
    // Without a target rate, the output keeps the first input's frame rate.
    out.frameRate = target.frameRate ? *target.frameRate : reader.videoFrameRate();
    if (target.size) {
        out.width = target.size->first;
        out.height = target.size->second;
    }
    out.threads = target.threads;
    return m_chain.init(target.filter, m_chainIn, out, error);
}

bool SourceStage::push(bool video, av::FramePtr frame)
{
    // A null frame counts as 0 bytes in the queue's accounting.
    const size_t bytes = frame ? av::frameBytes(*frame) : 0;
    if (!video) {
        if (m_meter && frame)
            m_meter->add(*frame);
        m_audioBatch.frames.push_back(std::move(frame));
        m_audioBatchBytes += bytes;
        // Audio is batched: the queue sees a push only when kAudioBatchFrames frames have
        // gathered; video goes one frame per push.
        return m_audioBatch.frames.size() < kAudioBatchFrames || flushAudio();
    }
    SourceFrame item;
    item.video = true;
    item.frames.push_back(std::move(frame));
    // A refused push is remembered for good, so every later push and flush also reports failure.
    if (!m_queue->push(std::move(item), bytes))
        m_pushFailed = true;
    return !m_pushFailed;
}

bool SourceStage::flushAudio()
{
    if (m_audioBatch.frames.empty())
        return !m_pushFailed;
    const size_t bytes = m_audioBatchBytes;
    m_audioBatchBytes = 0;
    // std::exchange hands the whole batch to the queue and leaves an empty one for the next
    // frames.
    if (!m_queue->push(std::exchange(m_audioBatch, SourceFrame{}), bytes))
        m_pushFailed = true;
    return !m_pushFailed;
}

bool SourceStage::pushChainOutput(AVFrame& out)
{
    // The limit is compared in microseconds: a pts of 250 in a 1/25 time base is 10,000,000 µs,
    // which stops a 10 s limit. Returning false ends the chain's output and marks the video full.
    if (m_videoLimitUs &&
        av_rescale_q(out.pts, m_chain.output().timeBase, AV_TIME_BASE_Q) >= *m_videoLimitUs) {
        m_videoFull = true;
        return false;
    }
    // The chain keeps its own frame, so a new reference is queued instead.
    av::FramePtr copy(av_frame_clone(&out));
    return copy && push(true, std::move(copy));
}

bool SourceStage::convert(const AVFrame& frame, uint8_t* const* data, const int* linesize, std::string& error)
{
    // sws_getCachedContext reuses the context when nothing changed and otherwise frees it.
    // Releasing it first keeps the smart pointer from freeing it a second time.
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                     m_chainIn.width, m_chainIn.height, m_chainIn.format, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
    if (!m_sws) {
        error = "Cannot convert the pictures of \"" + m_inputs[size_t(m_fileIndex.load())].file + "\"";
        return false;
    }
    sws_scale(m_sws.get(), frame.data, frame.linesize, 0, frame.height, data, linesize);
    return true;
}

bool SourceStage::pushVideo(AVFrame& frame, int64_t timeUs, std::string& error)
{
    AVFrame* input = &frame;
    const bool same = frame.width == m_chainIn.width && frame.height == m_chainIn.height &&
                      frame.format == m_chainIn.format;
    // A conversion is needed when the hook takes pictures or the frame differs from the chain's
    // configured input.
    if (m_hookPicture || !same) {
        // Joined parts of another size or format, a stream that changed, or the hook's RGB picture.
        if (!m_converted)
            m_converted = av::makeFrame();
        // av_frame_get_buffer needs a frame without buffers, so the previous picture's buffers are
        // dropped first.
        av_frame_unref(m_converted.get());
        m_converted->width = m_chainIn.width;
        m_converted->height = m_chainIn.height;
        m_converted->format = m_chainIn.format;
        if (av_frame_get_buffer(m_converted.get(), 0) < 0) {
            error = "Out of memory";
            return false;
        }
        if (m_hookPicture) {
            Image& image = m_hookImage;
            // The hook image is reallocated only when the chain's size changed, and is otherwise
            // reused.
            if (image.width != m_chainIn.width || image.height != m_chainIn.height)
                image.allocate(m_chainIn.width, m_chainIn.height, m_hookBitsPerPixel);
            uint8_t* data[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
            int linesize[4] = {image.stride, 0, 0, 0};
            if (!convert(frame, data, linesize, error))
                return false;
            if (m_hookOn) {
                HookInfo info;
                info.taskIndex = m_taskIndex;
                info.bitmap = &image;
                info.frameNumber = m_hookFrames++;
                // The hook sees the time across the whole task, with earlier inputs' lengths
                // included.
                info.pts = m_offsetUs + timeUs;
                m_hook(info);
                if (info.stopHook)
                    m_hookOn = false; // frames keep their RGB form so the chain's input stays as configured
            }
            // The picture is copied after the hook ran, so anything the hook drew on it goes down
            // the chain.
            av_image_copy(m_converted->data, m_converted->linesize, const_cast<const uint8_t**>(data),
                          linesize, m_chainIn.format, m_chainIn.width, m_chainIn.height);
        } else if (!convert(frame, m_converted->data, m_converted->linesize, error)) {
            return false;
        }
        av_frame_copy_props(m_converted.get(), &frame);
        m_converted->sample_aspect_ratio = m_chainIn.sampleAspect;
        input = m_converted.get();
    }
    // Times continue after earlier inputs: with 10 s already read, a frame at 0.5 s of this input
    // becomes 10.5 s.
    input->pts = m_offsetUs + timeUs;
    bool ok = m_chain.send(
        input, [&](AVFrame& out) { return pushChainOutput(out); }, error);
    // Frees the converted picture's buffers between frames; the chain holds its own reference if
    // it kept it.
    if (input == m_converted.get())
        av_frame_unref(m_converted.get());
    // A send that failed without an error was stopped by the length limit, which is not a failure.
    return ok || error.empty();
}

bool SourceStage::readInput(InputReader& reader, std::string& error)
{
    // This input's own "-t" limit, in microseconds from its asked start.
    const auto limit = m_inputs[size_t(m_fileIndex.load())].spec.durationUs;
    bool audioDone = !reader.hasAudio() || !m_audioOn;
    bool videoDone = !reader.hasVideo() || !m_videoOn || m_videoFull;
    int64_t endUs = 0;
    int64_t nextAudioSample = -1;
    // The length of one picture: at 25 fps, 40,000 µs.
    const int64_t frameUs = av_rescale_q(1, av_inv_q(reader.videoFrameRate()), AV_TIME_BASE_Q);
    // Starting one frame before zero gives the first picture without a time stamp the time 0.
    int64_t lastVideoUs = -frameUs;
    auto emitAudio = [&](av::FramePtr fr) { return push(false, std::move(fr)); };
    // A recording finished before its first pictures keeps two: the frame-rate filter holds back the
    // last picture it gets, and the file must show something.
    const bool live = capture::isCaptureFormat(m_inputs[size_t(m_fileIndex.load())].spec.formatName);
    auto frameFn = [&](AVFrame& f, bool video, int64_t t) {
        if (!m_control.waitWhilePaused())
            return false;
        if (m_control.finishing() && !(live && video && lastVideoUs < frameUs))
            return false;
        if (video) {
            // Once the video is done, reading goes on only while the audio still needs frames.
            if (videoDone)
                return !audioDone;
            if (t == AV_NOPTS_VALUE)
                t = lastVideoUs + frameUs;
            lastVideoUs = t;
            if (t < 0)
                return true; // before the asked start: decoded only to reach it
            if (limit && t >= *limit) {
                videoDone = true;
                return !audioDone;
            }
            endUs = std::max(endUs, t + frameUs);
            if (!pushVideo(f, t, error) || !error.empty())
                return false;
            if (m_videoFull)
                videoDone = true;
        } else {
            if (audioDone)
                return !videoDone;
            const int rate = f.sample_rate;
            // Frames without a sample rate are passed over without stopping the read.
            if (rate <= 0)
                return true;
            if (!sampleRateUsable(rate)) {
                error = sampleRateText(reader.file(), rate);
                return false;
            }
            // Sample positions from the asked start; after the first kept frame they are counted,
            // so small time-stamp jitter never drops or repeats samples.
            int64_t startSample = nextAudioSample >= 0 ? nextAudioSample : av_rescale(t, rate, AV_TIME_BASE);
            int64_t skip = startSample < 0 ? -startSample : 0;
            int64_t count = f.nb_samples - skip;
            if (limit) {
                int64_t limitSample = av_rescale(*limit, rate, AV_TIME_BASE);
                // Clipped at the limit: a 1 s limit at 48,000 Hz ends at sample 48,000, so a
                // 1024-sample frame starting at 47,500 keeps 500.
                count = std::min(count, limitSample - std::max<int64_t>(startSample, 0));
                if (count <= 0) {
                    audioDone = true;
                    return !videoDone;
                }
            }
            if (count <= 0)
                return true;
            if (nextAudioSample < 0) {
                nextAudioSample = startSample;
                // Sound that starts after the picture keeps its place beside it: the time before it
                // is silence, or the whole sound would play early by that much.
                if (startSample > 0 && m_videoOn && reader.hasVideo())
                    m_audio.padTo(av_rescale(m_offsetUs, m_audio.sampleRate(), AV_TIME_BASE) +
                                  av_rescale(startSample, m_audio.sampleRate(), rate));
            }
            // Advances by the whole frame, skipped samples included, because positions count from
            // the asked start.
            nextAudioSample += f.nb_samples;
            if (!m_audio.add(f, int(skip), int(count), emitAudio, error))
                return false;
            endUs =
                std::max(endUs, av_rescale(std::max<int64_t>(startSample, 0) + count, AV_TIME_BASE, rate));
            if (m_audio.full())
                audioDone = true;
        }
        // Reading stops once both kinds are done, the run is stopped, or the queue refused a
        // frame.
        return !(audioDone && videoDone) && !m_control.stopped() && !m_pushFailed;
    };
    // False with an empty error means frameFn stopped the read, which still counts as a finished
    // input.
    if (!reader.run(frameFn, error) && !error.empty())
        return false;
    if (m_control.stopped())
        return false;
    if (m_audioOn) {
        if (!m_audio.endInput(error))
            return false;
        if (!m_audio.take(emitAudio, false, error))
            return false;
        // The audio written counts from the task's start, so this input's end is measured with the
        // earlier inputs' offset taken off.
        endUs = std::max(endUs, av_rescale(m_audio.samplesWritten(), AV_TIME_BASE, m_audio.sampleRate()) -
                                    m_offsetUs);
    }
    // The next input starts where the longer of this input's picture and sound ended.
    m_offsetUs += endUs;
    return true;
}

void SourceStage::run(FrameQueue& queue)
{
    m_queue = &queue;
    std::string error;
    bool ok = true;
    // Once finishing, no input after the first is started.
    for (size_t i = 0; ok && i < m_readers.size() && (i == 0 || !m_control.finishing()); ++i) {
        m_fileIndex = int(i);
        // Pads the sound up to where the next input starts, so an earlier input that ran short of
        // sound leaves silence rather than moving later sound forward.
        if (i > 0 && m_audioOn)
            m_audio.padTo(av_rescale(m_offsetUs, m_audio.sampleRate(), AV_TIME_BASE));
        ok = readInput(*m_readers[i], error);
        if (!m_keepInputs)
            m_readers[i].reset(); // close each input as soon as it is read
    }
    if (ok && m_audioOn)
        ok = m_audio.take([&](av::FramePtr fr) { return push(false, std::move(fr)); }, true, error);
    if (ok && m_videoOn)
        ok = m_chain.send(
                 nullptr, [&](AVFrame& out) { return pushChainOutput(out); }, error) ||
             error.empty();
    if (ok)
        ok = flushAudio();
    // A stop without an error still closes the queue normally; only a real error aborts it.
    if (!error.empty()) {
        m_error = error;
        queue.abort();
        return;
    }
    queue.close();
}

} // namespace engine::pipeline
