#include "engine/pipeline/task.h"

#include <chrono>
#include <memory>
#include <pthread.h>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include "engine/av/error.h"
#include "engine/filters/graph.h"
#include "engine/output/output_file.h"
#include "engine/pipeline/audio_convert.h"
#include "engine/pipeline/bounded_queue.h"
#include "engine/pipeline/encoders.h"
#include "engine/pipeline/input_reader.h"

namespace engine::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

struct Item {
    bool video = false;
    av::FramePtr frame;
};

bool isUtf8(const unsigned char* s)
{
    while (*s) {
        const unsigned char c = *s++;
        int more = 0;
        unsigned min = 0;
        if (c < 0x80)
            continue;
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
            min = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            min = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            min = 0x10000;
        } else {
            return false;
        }
        unsigned code = c & (0x3fu >> more);
        for (int i = 0; i < more; ++i, ++s) {
            if ((*s & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*s & 0x3fu);
        }
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// Copies the source's tags into the output. Old taggers wrote Latin-1 bytes where the format
// promises UTF-8; such a text is carried over as Latin-1, so every output keeps a readable title and
// artist instead of bytes its readers drop.
void copyMetadata(AVDictionary** to, const AVDictionary* from)
{
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const auto* value = reinterpret_cast<const unsigned char*>(entry->value);
        if (isUtf8(value)) {
            av_dict_set(to, entry->key, entry->value, 0);
            continue;
        }
        std::string text;
        for (; *value; ++value) {
            if (*value < 0x80) {
                text += static_cast<char>(*value);
            } else {
                text += static_cast<char>(0xc0 | (*value >> 6));
                text += static_cast<char>(0x80 | (*value & 0x3f));
            }
        }
        av_dict_set(to, entry->key, text.c_str(), 0);
    }
}

bool openMuxer(const TaskOutput& output, av::OutputFormatPtr& muxer, std::string& error)
{
    AVFormatContext* ctx = nullptr;
    const char* name = output.spec.formatName.empty() ? nullptr : output.spec.formatName.c_str();
    int rc = avformat_alloc_output_context2(&ctx, nullptr, name, output.file.c_str());
    muxer.reset(ctx);
    if (rc < 0 || !ctx) {
        error = name ? "The output format \"" + output.spec.formatName + "\" is not known"
                     : "Cannot tell the output format from the name \"" + output.file + "\"; give it with -f";
        return false;
    }
    if (ctx->oformat->flags & AVFMT_NOFILE) {
        error = "The output format \"" + std::string(ctx->oformat->name) +
                "\" writes files of its own and is not supported";
        return false;
    }
    return true;
}

bool prepare(const TaskPlan& plan, std::string& error)
{
    if (plan.inputs.empty()) {
        error = "The task has no input";
        return false;
    }
    if (plan.inputs.size() > 1 && !plan.output.join) {
        error = "A task with several inputs must join them (Join)";
        return false;
    }
    std::vector<std::string> files;
    for (const auto& in : plan.inputs)
        files.push_back(in.file);
    return output::checkTarget(plan.output.file, files, error);
}

class Task {
public:
    Task(const TaskPlan& plan, const TaskCallbacks& callbacks, RunControl& control)
        : m_plan(plan), m_callbacks(callbacks), m_control(control), m_queue(16)
    {
    }
    ~Task();
    bool run(std::string& error);

private:
    bool setup(std::string& error);
    bool setupVideo(const InputReader& first, std::string& error);
    bool openFile(std::string& error);
    void source();
    bool readInput(InputReader& reader, std::string& error);
    bool pushVideo(AVFrame& frame, int64_t timeUs, std::string& error);
    bool convert(const AVFrame& frame, uint8_t* const* data, const int* linesize, std::string& error);
    bool pushItem(bool video, av::FramePtr frame);
    bool encode(bool video, AVFrame* frame, std::string& error);
    void report(bool force);

    const TaskPlan& m_plan;
    const TaskCallbacks& m_callbacks;
    RunControl& m_control;
    BoundedQueue<Item> m_queue;
    std::vector<std::unique_ptr<InputReader>> m_readers;
    av::OutputFormatPtr m_muxer;
    output::OutputFile m_file;
    av::CodecContextPtr m_audioEnc, m_videoEnc;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    AudioConverter m_audio;
    filters::VideoChain m_chain;
    filters::VideoParams m_chainIn;
    av::SwsPtr m_sws;
    av::FramePtr m_converted;
    bool m_hookOn = false;      // the hook still wants frames
    bool m_hookPicture = false; // the chain takes the hook's RGB picture
    Image m_hookImage;
    int64_t m_hookFrames = 0;
    AVRational m_outRate{25, 1};
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    // Source stage state.
    std::string m_sourceError;
    std::atomic<int> m_fileIndex{0};
    int64_t m_offsetUs = 0;
    bool m_videoFull = false;
    bool m_pushFailed = false; // the sink stage has gone (stopped or failed)
    // Sink stage state.
    int64_t m_totalUs = 0;
    int64_t m_doneUs = 0;
    int64_t m_frames = 0;
    double m_quality = 0;
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_lastReport{};
};

Task::~Task()
{
    if (m_muxer && m_muxer->pb)
        avio_closep(&m_muxer->pb);
}

bool Task::setup(std::string& error)
{
    if (!prepare(m_plan, error))
        return false;
    const options::OutputSpec& spec = m_plan.output.spec;
    if (!openMuxer(m_plan.output, m_muxer, error))
        return false;
    const AVOutputFormat& format = *m_muxer->oformat;
    options::EncoderChoice audioChoice, videoChoice;
    if (!spec.noAudio &&
        !chooseEncoder(spec, format, m_plan.output.file, AVMEDIA_TYPE_AUDIO, audioChoice, error))
        return false;
    if (!spec.noVideo &&
        !chooseEncoder(spec, format, m_plan.output.file, AVMEDIA_TYPE_VIDEO, videoChoice, error))
        return false;
    if (!checkPassThrough(spec, audioChoice.codec, videoChoice.codec, format, error))
        return false;

    StreamChoice choice;
    choice.wantAudio = audioChoice.codec != nullptr;
    choice.wantVideo = videoChoice.codec != nullptr;
    const int videoThreads = spec.threads.value_or(m_plan.videoThreads);
    choice.videoThreads = videoThreads;
    for (size_t i = 0; i < m_plan.inputs.size(); ++i) {
        options::InputSpec inSpec = m_plan.inputs[i].spec;
        // A start given with the output options trims the (single) input the same way.
        if (i == 0 && spec.startUs && !m_plan.output.join)
            inSpec.startUs = inSpec.startUs.value_or(0) + *spec.startUs;
        auto reader = std::make_unique<InputReader>(m_plan.inputs[i].file, inSpec);
        choice.maps = i == 0 ? &spec.maps : nullptr;
        if (!reader->open(m_control.abortFlag(), choice, error))
            return false;
        m_totalUs += reader->durationUs();
        m_readers.push_back(std::move(reader));
    }
    if (spec.durationUs && (m_totalUs == 0 || *spec.durationUs < m_totalUs))
        m_totalUs = *spec.durationUs;

    const InputReader& first = *m_readers[0];
    if (first.hasAudio()) {
        if (!openAudioEncoder(spec, audioChoice, format, *first.audioDecoder(), m_audioEnc, error))
            return false;
        int64_t maxSamples =
            spec.durationUs ? av_rescale(*spec.durationUs, m_audioEnc->sample_rate, AV_TIME_BASE) : -1;
        double volume = spec.volume ? *spec.volume / 256.0 : 1.0;
        if (!m_audio.init(*m_audioEnc, volume, maxSamples, error))
            return false;
    }
    if (first.hasVideo()) {
        std::vector<AVPixelFormat> formats = videoEncoderFormats(spec, *videoChoice.codec, error);
        if (!error.empty())
            return false;
        m_hookOn = m_hookPicture = m_plan.output.videoInputHook && m_callbacks.hook;
        const AVCodecContext& dec = *first.videoDecoder();
        m_chainIn.width = dec.width;
        m_chainIn.height = dec.height;
        m_chainIn.format = m_hookOn
                               ? (m_plan.output.hookBitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24)
                               : dec.pix_fmt;
        if (m_chainIn.width <= 0 || m_chainIn.height <= 0 || m_chainIn.format == AV_PIX_FMT_NONE) {
            error = "The video of \"" + first.file() + "\" has no usable picture size or format";
            return false;
        }
        m_chainIn.sampleAspect = first.videoSampleAspect();
        m_chainIn.timeBase = AV_TIME_BASE_Q;
        m_chainIn.frameRate = first.videoFrameRate();
        m_outRate =
            spec.frameRate ? AVRational{spec.frameRate->num, spec.frameRate->den} : first.videoFrameRate();
        // Hooked frames arrive as RGB; keep the encoder on the source's own format when it can take it.
        if (m_hookOn && std::find(formats.begin(), formats.end(), dec.pix_fmt) != formats.end())
            formats = {dec.pix_fmt};
        filters::ChainOutput out;
        out.formats = formats;
        out.frameRate = m_outRate;
        if (spec.size) {
            out.width = spec.size->first;
            out.height = spec.size->second;
        }
        out.threads = videoThreads;
        if (!m_chain.init(spec.videoFilter, m_chainIn, out, error))
            return false;
        filters::VideoParams picture = m_chain.output();
        picture.frameRate = m_outRate;
        if (!openVideoEncoder(spec, videoChoice, format, picture, videoThreads, m_videoEnc, error))
            return false;
    }
    if (!m_audioEnc && !m_videoEnc) {
        error = "\"" + first.file() + "\" has no audio or video stream to convert";
        return false;
    }
    return openFile(error);
}

bool Task::openFile(std::string& error)
{
    AVFormatContext* oc = m_muxer.get();
    for (bool video : {false, true}) {
        AVCodecContext* enc = video ? m_videoEnc.get() : m_audioEnc.get();
        if (!enc)
            continue;
        AVStream* st = avformat_new_stream(oc, nullptr);
        if (!st || avcodec_parameters_from_context(st->codecpar, enc) < 0) {
            error = "Out of memory";
            return false;
        }
        st->time_base = enc->time_base;
        if (video) {
            st->sample_aspect_ratio = enc->sample_aspect_ratio;
            st->avg_frame_rate = enc->framerate;
            m_videoStream = st;
        } else {
            m_audioStream = st;
        }
    }
    copyMetadata(&oc->metadata, m_readers[0]->format()->metadata);
    for (const auto& [key, value] : m_plan.output.spec.metadata)
        av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0);
    if (!m_file.create(m_plan.output.file, error))
        return false;
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int rc = avio_open2(&oc->pb, m_file.url().c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) {
        error = "Cannot write \"" + m_plan.output.file + "\": " + av::errorText(rc);
        return false;
    }
    AVDictionary* muxOptions = nullptr;
    for (const auto& pass : m_plan.output.spec.muxerOptions)
        av_dict_set(&muxOptions, pass.name.c_str(), pass.value.c_str(), 0);
    for (const auto& pass : m_plan.output.spec.codecOptions)
        if (pass.streamType == 0) {
            const AVClass* cls = oc->oformat->priv_class;
            if (cls && av_opt_find(&cls, pass.name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
                av_dict_set(&muxOptions, pass.name.c_str(), pass.value.c_str(), 0);
        }
    rc = avformat_write_header(oc, &muxOptions);
    const AVDictionaryEntry* left = av_dict_get(muxOptions, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string leftName = left ? left->key : "";
    av_dict_free(&muxOptions);
    if (rc < 0) {
        error = "Cannot write the header of \"" + m_plan.output.file + "\": " + av::errorText(rc);
        return false;
    }
    if (!leftName.empty()) {
        error =
            "The format \"" + std::string(oc->oformat->name) + "\" does not accept the option -" + leftName;
        return false;
    }
    return true;
}

bool Task::pushItem(bool video, av::FramePtr frame)
{
    if (!m_queue.push(Item{video, std::move(frame)}))
        m_pushFailed = true;
    return !m_pushFailed;
}

bool Task::convert(const AVFrame& frame, uint8_t* const* data, const int* linesize, std::string& error)
{
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                     m_chainIn.width, m_chainIn.height, m_chainIn.format, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
    if (!m_sws) {
        error = "Cannot convert the pictures of \"" + m_readers[size_t(m_fileIndex.load())]->file() + "\"";
        return false;
    }
    sws_scale(m_sws.get(), frame.data, frame.linesize, 0, frame.height, data, linesize);
    return true;
}

bool Task::pushVideo(AVFrame& frame, int64_t timeUs, std::string& error)
{
    AVFrame* input = &frame;
    const bool same = frame.width == m_chainIn.width && frame.height == m_chainIn.height &&
                      frame.format == m_chainIn.format;
    if (m_hookPicture || !same) {
        // Joined parts of another size or format, a stream that changed, or the hook's RGB picture.
        if (!m_converted)
            m_converted = av::makeFrame();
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
            if (image.width != m_chainIn.width || image.height != m_chainIn.height)
                image.allocate(m_chainIn.width, m_chainIn.height, m_plan.output.hookBitsPerPixel);
            uint8_t* data[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
            int linesize[4] = {image.stride, 0, 0, 0};
            if (!convert(frame, data, linesize, error))
                return false;
            if (m_hookOn) {
                HookInfo info;
                info.taskIndex = m_plan.index;
                info.bitmap = &image;
                info.frameNumber = m_hookFrames++;
                info.pts = m_offsetUs + timeUs;
                m_callbacks.hook(info);
                if (info.stopHook)
                    m_hookOn = false; // frames keep their RGB form so the chain's input stays as configured
            }
            av_image_copy(m_converted->data, m_converted->linesize, const_cast<const uint8_t**>(data),
                          linesize, m_chainIn.format, m_chainIn.width, m_chainIn.height);
        } else if (!convert(frame, m_converted->data, m_converted->linesize, error)) {
            return false;
        }
        av_frame_copy_props(m_converted.get(), &frame);
        m_converted->sample_aspect_ratio = m_chainIn.sampleAspect;
        input = m_converted.get();
    }
    input->pts = m_offsetUs + timeUs;
    const AVRational outTb = m_chain.output().timeBase;
    const auto limit = m_plan.output.spec.durationUs;
    bool ok = m_chain.send(
        input,
        [&](AVFrame& out) {
            if (limit && av_rescale_q(out.pts, outTb, AV_TIME_BASE_Q) >= *limit) {
                m_videoFull = true;
                return false;
            }
            av::FramePtr copy(av_frame_clone(&out));
            return copy && pushItem(true, std::move(copy));
        },
        error);
    if (input == m_converted.get())
        av_frame_unref(m_converted.get());
    return ok || error.empty();
}

bool Task::readInput(InputReader& reader, std::string& error)
{
    const auto limit = m_plan.inputs[size_t(m_fileIndex.load())].spec.durationUs;
    bool audioDone = !reader.hasAudio() || !m_audioEnc;
    bool videoDone = !reader.hasVideo() || !m_videoEnc || m_videoFull;
    int64_t endUs = 0;
    int64_t nextAudioSample = -1;
    const int64_t frameUs = av_rescale_q(1, av_inv_q(reader.videoFrameRate()), AV_TIME_BASE_Q);
    int64_t lastVideoUs = -frameUs;
    auto frameFn = [&](AVFrame& f, bool video, int64_t t) {
        if (!m_control.waitWhilePaused())
            return false;
        if (video) {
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
            if (rate <= 0)
                return true;
            // Sample positions from the asked start; after the first kept frame they are counted,
            // so small time-stamp jitter never drops or repeats samples.
            int64_t startSample = nextAudioSample >= 0 ? nextAudioSample : av_rescale(t, rate, AV_TIME_BASE);
            int64_t skip = startSample < 0 ? -startSample : 0;
            int64_t count = f.nb_samples - skip;
            if (limit) {
                int64_t limitSample = av_rescale(*limit, rate, AV_TIME_BASE);
                count = std::min(count, limitSample - std::max<int64_t>(startSample, 0));
                if (count <= 0) {
                    audioDone = true;
                    return !videoDone;
                }
            }
            if (count <= 0)
                return true;
            if (nextAudioSample < 0)
                nextAudioSample = startSample;
            nextAudioSample += f.nb_samples;
            if (!m_audio.add(f, int(skip), int(count), error))
                return false;
            endUs =
                std::max(endUs, av_rescale(std::max<int64_t>(startSample, 0) + count, AV_TIME_BASE, rate));
            if (!m_audio.take([&](av::FramePtr fr) { return pushItem(false, std::move(fr)); }, false, error))
                return false;
            if (m_audio.full())
                audioDone = true;
        }
        return !(audioDone && videoDone) && !m_control.stopped() && !m_pushFailed;
    };
    if (!reader.run(frameFn, error) && !error.empty())
        return false;
    if (m_control.stopped())
        return false;
    if (m_audioEnc) {
        if (!m_audio.endInput(error))
            return false;
        if (!m_audio.take([&](av::FramePtr fr) { return pushItem(false, std::move(fr)); }, false, error))
            return false;
        endUs = std::max(endUs, av_rescale(m_audio.samplesWritten(), AV_TIME_BASE, m_audio.sampleRate()) -
                                    m_offsetUs);
    }
    m_offsetUs += endUs;
    return true;
}

void Task::source()
{
    std::string error;
    bool ok = true;
    for (size_t i = 0; ok && i < m_readers.size(); ++i) {
        m_fileIndex = int(i);
        if (i > 0 && m_audioEnc)
            m_audio.padTo(av_rescale(m_offsetUs, m_audio.sampleRate(), AV_TIME_BASE));
        ok = readInput(*m_readers[i], error);
        m_readers[i].reset(); // close each input as soon as it is read
    }
    if (ok && m_audioEnc)
        ok = m_audio.take([&](av::FramePtr fr) { return pushItem(false, std::move(fr)); }, true, error);
    if (ok && m_videoEnc)
        ok = m_chain.send(
                 nullptr,
                 [&](AVFrame& out) {
                     const auto limit = m_plan.output.spec.durationUs;
                     if (limit && av_rescale_q(out.pts, m_chain.output().timeBase, AV_TIME_BASE_Q) >= *limit)
                         return false;
                     av::FramePtr copy(av_frame_clone(&out));
                     return copy && pushItem(true, std::move(copy));
                 },
                 error) ||
             error.empty();
    if (!error.empty()) {
        m_sourceError = error;
        m_queue.abort();
        return;
    }
    m_queue.close();
}

bool Task::encode(bool video, AVFrame* frame, std::string& error)
{
    AVCodecContext* enc = video ? m_videoEnc.get() : m_audioEnc.get();
    AVStream* st = video ? m_videoStream : m_audioStream;
    if (frame && video) {
        frame->pts = av_rescale_q(frame->pts, m_chain.output().timeBase, enc->time_base);
        if (m_lastVideoPts != AV_NOPTS_VALUE && frame->pts <= m_lastVideoPts)
            return true; // the fps filter already evened the rate; a repeat time stamp is dropped
        m_lastVideoPts = frame->pts;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        ++m_frames;
    } else if (frame && !m_videoEnc) {
        ++m_frames;
    }
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = "Encoding failed (" + std::string(enc->codec->name) + "): " + av::errorText(rc);
        return false;
    }
    av::PacketPtr packet = av::makePacket();
    for (;;) {
        rc = avcodec_receive_packet(enc, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = "Encoding failed (" + std::string(enc->codec->name) + "): " + av::errorText(rc);
            return false;
        }
        if (video) {
            size_t size = 0;
            if (const uint8_t* stats =
                    av_packet_get_side_data(packet.get(), AV_PKT_DATA_QUALITY_STATS, &size);
                stats && size >= 4)
                m_quality = double(AV_RL32(stats)) / FF_QP2LAMBDA;
        }
        packet->stream_index = st->index;
        av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
        if (packet->pts != AV_NOPTS_VALUE)
            m_doneUs = std::max(m_doneUs,
                                av_rescale_q(packet->pts + packet->duration, st->time_base, AV_TIME_BASE_Q));
        rc = av_interleaved_write_frame(m_muxer.get(), packet.get());
        if (rc < 0) {
            error = "Cannot write \"" + m_plan.output.file + "\": " + av::errorText(rc);
            return false;
        }
    }
}

void Task::report(bool force)
{
    if (!m_callbacks.progress)
        return;
    const auto now = Clock::now();
    if (!force && now - m_lastReport < std::chrono::milliseconds(100))
        return;
    m_lastReport = now;
    ProgressInfo info;
    info.taskIndex = m_plan.index;
    info.fileIndex = m_fileIndex.load();
    info.frameNumber = m_frames;
    const double seconds = std::chrono::duration<double>(now - m_started).count();
    info.fps = seconds > 0 ? double(m_frames) / seconds : 0;
    info.quality = m_quality;
    info.currentSize = m_muxer->pb ? avio_tell(m_muxer->pb) : 0;
    // The last report says "all of it", even when the encoder's final frame ran a little long.
    info.currentDuration =
        force && m_totalUs > 0 ? m_totalUs : std::min(m_doneUs, m_totalUs > 0 ? m_totalUs : m_doneUs);
    info.totalDuration = m_totalUs > 0 ? m_totalUs : info.currentDuration;
    info.bitRate = m_doneUs > 0 ? double(info.currentSize) * 8.0 / (double(m_doneUs) / 1e6) / 1000.0 : 0;
    m_callbacks.progress(info);
}

bool Task::run(std::string& error)
{
    if (!setup(error))
        return false;
    std::thread sourceThread([this] {
        pthread_setname_np(pthread_self(), "wl-source");
        try {
            source();
        } catch (const std::exception& e) {
            m_sourceError = std::string("The conversion failed: ") + e.what();
            m_queue.abort();
        }
    });
    std::string sinkError;
    while (auto item = m_queue.pop()) {
        if (!m_control.waitWhilePaused())
            break;
        if (!encode(item->video, item->frame.get(), sinkError))
            break;
        report(false);
    }
    const bool stopped = m_control.stopped();
    m_queue.abort(); // the source stage may be waiting to push
    sourceThread.join();
    if (!sinkError.empty() || !m_sourceError.empty()) {
        error = sinkError.empty() ? m_sourceError : sinkError;
        return false;
    }
    if (stopped || m_control.stopped())
        return false;
    for (bool video : {false, true})
        if ((video ? m_videoEnc : m_audioEnc) && !encode(video, nullptr, error))
            return false;
    int rc = av_write_trailer(m_muxer.get());
    if (rc < 0 || m_muxer->pb->error < 0) {
        error = "Cannot finish \"" + m_plan.output.file +
                "\": " + av::errorText(rc < 0 ? rc : m_muxer->pb->error);
        return false;
    }
    rc = avio_closep(&m_muxer->pb);
    if (rc < 0) {
        error = "Cannot finish \"" + m_plan.output.file + "\": " + av::errorText(rc);
        return false;
    }
    if (!m_file.commit(error))
        return false;
    report(true);
    return true;
}

} // namespace

bool validateTask(const TaskPlan& plan, std::string& error)
{
    if (!prepare(plan, error))
        return false;
    av::OutputFormatPtr muxer;
    if (!openMuxer(plan.output, muxer, error))
        return false;
    const options::OutputSpec& spec = plan.output.spec;
    options::EncoderChoice audio, video;
    if (!spec.noAudio &&
        !chooseEncoder(spec, *muxer->oformat, plan.output.file, AVMEDIA_TYPE_AUDIO, audio, error))
        return false;
    if (!spec.noVideo &&
        !chooseEncoder(spec, *muxer->oformat, plan.output.file, AVMEDIA_TYPE_VIDEO, video, error))
        return false;
    if (!checkPassThrough(spec, audio.codec, video.codec, *muxer->oformat, error))
        return false;
    if (!spec.audioFilter.empty()) {
        error = "Audio filter graphs (option -af) are not supported; use -vol for the volume";
        return false;
    }
    if (spec.startUs && plan.output.join) {
        error = "A joined task takes its start times with each input's options, not with the output's";
        return false;
    }
    if (plan.output.hookBitsPerPixel != 24 && plan.output.hookBitsPerPixel != 32) {
        error = "The hook picture must have 24 or 32 bits per pixel";
        return false;
    }
    if (!spec.videoFilter.empty()) {
        filters::SplitGraph graph;
        if (!filters::splitGraph(spec.videoFilter, graph, error))
            return false;
    }
    return true;
}

bool runTask(const TaskPlan& plan, const TaskCallbacks& callbacks, RunControl& control, std::string& error)
{
    Task task(plan, callbacks, control);
    return task.run(error);
}

} // namespace engine::pipeline
