// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/input_reader.h"

#include "engine/av/error.h"
#include "engine/capture/capture_input.h"
#include "engine/dvd/title_input.h"
#include "engine/io/input.h"
#include "engine/pipeline/audio_convert.h"
#include "engine/util/rational.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace engine::pipeline {

namespace {

int bestStream(AVFormatContext* format, AVMediaType type)
{
    int best = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (best < 0 || type != AVMEDIA_TYPE_VIDEO ||
        !(format->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best < 0 ? -1 : best;
    // Cover art is a picture, not a video: take a real video stream or none.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

} // namespace

InputReader::InputReader(InputSource source, options::InputSpec spec)
    : m_source(std::move(source)), m_file(m_source.location), m_spec(std::move(spec)),
      m_frame(av::makeFrame())
{
}

InputReader::~InputReader() = default;

bool InputReader::open(io::Interrupter* interrupter, const StreamChoice& choice, std::string& error)
{
    if (std::string why = unavailableReason(m_source, m_spec); !why.empty()) {
        error = why;
        return false;
    }
    m_interrupter = interrupter;
    if (m_source.kind == InputKind::DvdTitle) {
        if (!openDvd(interrupter, error))
            return false;
    } else if (m_source.isCapture()) {
        m_format = openCapture(interrupter, error);
        if (!m_format)
            return false;
    } else {
        io::OpenOptions options;
        options.formatName = m_spec.formatName;
        for (const auto& pass : m_spec.demuxerOptions)
            options.demuxerOptions.emplace_back(pass.name, pass.value);
        options.interrupter = interrupter;
        m_format = io::openInput(m_file, options, error);
        if (!m_format)
            return false;
        for (const auto& pass : m_spec.demuxerOptions)
            if (!av_opt_find(m_format.get(), pass.name.c_str(), nullptr, 0, AV_OPT_SEARCH_CHILDREN)) {
                error = "The option -" + pass.name + " does not apply to the input \"" + m_file + "\"";
                return false;
            }
    }

    AVFormatContext* fmt = m_format.get();
    bool audio = choice.wantAudio && !m_spec.noAudio;
    bool video = choice.wantVideo && !m_spec.noVideo;
    if (choice.maps && !choice.maps->empty()) {
        for (const options::StreamMap& map : *choice.maps) {
            if (map.file != 0) {
                error = "The option -map names input " + std::to_string(map.file) +
                        ", but the task reads input 0";
                return false;
            }
            if (map.stream >= int(fmt->nb_streams)) {
                error = "The input \"" + m_file + "\" has no stream " + std::to_string(map.stream) +
                        " (option -map 0:" + std::to_string(map.stream) + ")";
                return false;
            }
            AVMediaType type = fmt->streams[map.stream]->codecpar->codec_type;
            // One stream of each kind per output: a later -map of the same kind is the one asked for.
            if (type == AVMEDIA_TYPE_AUDIO)
                m_audioIndex = audio ? map.stream : -1;
            else if (type == AVMEDIA_TYPE_VIDEO)
                m_videoIndex = video ? map.stream : -1;
            else {
                error = "Stream " + std::to_string(map.stream) + " of \"" + m_file +
                        "\" is neither audio nor video and cannot be converted (option -map)";
                return false;
            }
        }
    } else {
        m_audioIndex = audio ? bestStream(fmt, AVMEDIA_TYPE_AUDIO) : -1;
        m_videoIndex = video ? bestStream(fmt, AVMEDIA_TYPE_VIDEO) : -1;
    }
    if (m_audioIndex >= 0 && !openDecoder(m_audioIndex, 1, m_audio, error))
        return false;
    // What follows the decoder sees the DVD's sound already mixed to the asked channels.
    if (m_audio && m_dvd)
        m_dvd->outputLayout(m_audio->ch_layout);
    if (m_audio && m_audio->sample_rate > 0 && !sampleRateUsable(m_audio->sample_rate)) {
        error = sampleRateText(m_file, m_audio->sample_rate);
        return false;
    }
    if (m_videoIndex >= 0) {
        if (!openDecoder(m_videoIndex, choice.videoThreads, m_video, error))
            return false;
        AVRational rate = av_guess_frame_rate(fmt, fmt->streams[m_videoIndex], nullptr);
        if (m_spec.frameRate)
            rate = {m_spec.frameRate->num, m_spec.frameRate->den};
        if (const std::optional<AVRational> usable = util::frameRate(rate))
            m_frameRate = *usable;
    }
    seekToStart(false);
    return true;
}

void InputReader::addCompanion(InputSource source, options::InputSpec spec)
{
    m_companions.emplace_back(std::move(source), std::move(spec));
}

// The devices check their own options, by the names their tables give.
av::InputFormatPtr InputReader::openCapture(io::Interrupter* interrupter, std::string& error)
{
    std::vector<capture::CapturePart> parts{{m_file, m_spec}};
    for (const auto& [source, spec] : m_companions)
        parts.push_back({source.location, spec});
    return capture::openCapture(parts, interrupter, error);
}

int InputReader::seekToStart(bool always)
{
    AVFormatContext* fmt = m_format.get();
    const int64_t startTime = m_dvd || fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
    const int64_t start = m_spec.startUs.value_or(0);
    m_originUs = startTime + start;
    m_nextAudioUs = 0;
    m_skipBeforePts = AV_NOPTS_VALUE;
    if (m_video)
        m_video->skip_frame = AVDISCARD_DEFAULT;
    int rc = 0;
    if (start > 0 || always) {
        // Seek to the key frame before the start; the frames before it are decoded and dropped.
        rc = m_dvd ? m_dvd->seek(m_originUs)
                   : avformat_seek_file(fmt, -1, INT64_MIN, m_originUs, m_originUs, 0);
        if (m_video && start > 0) {
            // One frame's margin: a picture is dropped by its own time stamp, which may stand a little
            // off its packet's, and a picture at or after the start must never be skipped.
            const int64_t frameUs = av_rescale_q(1, av_inv_q(m_frameRate), AV_TIME_BASE_Q);
            m_skipBeforePts = av_rescale_q_rnd(m_originUs - frameUs, AV_TIME_BASE_Q,
                                               fmt->streams[m_videoIndex]->time_base, AV_ROUND_DOWN);
            m_video->skip_frame = AVDISCARD_NONREF;
        }
    }
    return rc;
}

void InputReader::flushDecoders()
{
    for (AVCodecContext* codec : {m_audio.get(), m_video.get()})
        if (codec)
            avcodec_flush_buffers(codec);
}

bool InputReader::restart(int64_t startUs, std::string& error)
{
    m_spec.startUs = startUs > 0 ? std::optional<int64_t>(startUs) : std::nullopt;
    flushDecoders();
    if (const int rc = seekToStart(true); rc < 0) {
        error = "Cannot seek in \"" + m_file + "\": " + av::errorText(rc);
        return false;
    }
    return true;
}

bool InputReader::openDecoder(int index, int threads, av::CodecContextPtr& out, std::string& error)
{
    const AVStream* st = m_format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error = "No decoder for the " + std::string(av_get_media_type_string(st->codecpar->codec_type)) +
                " stream of \"" + m_file + "\" (" + avcodec_get_name(st->codecpar->codec_id) + ")";
        return false;
    }
    out.reset(avcodec_alloc_context3(codec));
    if (!out) {
        error = "Out of memory";
        return false;
    }
    int rc = avcodec_parameters_to_context(out.get(), st->codecpar);
    if (rc >= 0) {
        out->pkt_timebase = st->time_base;
        out->thread_count = threads;
        io::limitDecoder(*out);
        rc = avcodec_open2(out.get(), codec, nullptr);
    }
    if (rc < 0) {
        error = "Cannot decode the " + std::string(av_get_media_type_string(st->codecpar->codec_type)) +
                " stream of \"" + m_file + "\": " + av::errorText(rc);
        return false;
    }
    return true;
}

AVRational InputReader::videoSampleAspect() const
{
    if (!m_video)
        return {1, 1};
    return util::positive(
               av_guess_sample_aspect_ratio(m_format.get(), m_format->streams[m_videoIndex], nullptr))
        .value_or(AVRational{1, 1});
}

int64_t InputReader::durationUs() const
{
    if (m_spec.durationUs)
        return *m_spec.durationUs;
    if (!m_format || m_format->duration == AV_NOPTS_VALUE || m_format->duration <= 0)
        return 0;
    return std::max<int64_t>(0, m_format->duration - m_spec.startUs.value_or(0));
}

bool InputReader::durationGuessed() const
{
    return !m_spec.durationUs && m_format &&
           m_format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

bool InputReader::deliver(AVFrame& decoded, bool video, int streamIndex,
                          const std::function<bool(AVFrame&, bool, int64_t)>& frame)
{
    const AVStream* st = m_format->streams[streamIndex];
    int64_t ts = decoded.best_effort_timestamp;
    int64_t us;
    if (ts == AV_NOPTS_VALUE)
        us = video ? AV_NOPTS_VALUE : m_nextAudioUs;
    else
        us = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - m_originUs;
    if (!video && decoded.sample_rate > 0)
        m_nextAudioUs = us + av_rescale(decoded.nb_samples, AV_TIME_BASE, decoded.sample_rate);
    return frame(decoded, video, us);
}

namespace {

// A file is refused as too damaged, as the ffmpeg tool refuses it, once more than two thirds of what
// was decoded failed; checked from this many failures on, so that a few bad packets at the start of a
// file do not end it.
constexpr int64_t kDamageCheckFrom = 100;

} // namespace

bool InputReader::withinDamageLimit(bool ended, std::string& error) const
{
    if (m_damaged <= 2 * m_framesDecoded)
        return true;
    error = "\"" + m_file + "\" is too damaged to convert: " + std::to_string(m_damaged) +
            (ended ? " of its " : " of the first ") + std::to_string(m_damaged + m_framesDecoded) +
            " packets could not be decoded (" + av::errorText(m_lastDamage) + ")";
    return false;
}

bool InputReader::skipDamaged(int code, std::string& error)
{
    ++m_damaged;
    m_lastDamage = code;
    return m_damaged < kDamageCheckFrom || withinDamageLimit(false, error);
}

bool InputReader::drain(AVCodecContext* codec, int streamIndex,
                        const std::function<bool(AVFrame&, bool, int64_t)>& frame, std::string& error,
                        bool& stop)
{
    const bool video = codec == m_video.get();
    for (;;) {
        int rc = avcodec_receive_frame(codec, m_frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc == AVERROR(ENOMEM)) {
            error = "Cannot decode \"" + m_file + "\": " + av::errorText(rc);
            return false;
        }
        // A damaged packet or picture is skipped as the ffmpeg tool skips it: the decoder
        // resynchronises on the next one, and the conversion goes on without it.
        if (rc < 0) {
            if (!skipDamaged(rc, error))
                return false;
            continue;
        }
        ++m_framesDecoded;
        bool go;
        if (m_dvd) {
            go = m_dvd->process(
                *m_frame, video, [&](AVFrame& f) { return deliver(f, video, streamIndex, frame); }, error);
            if (!go && !error.empty()) {
                av_frame_unref(m_frame.get());
                return false;
            }
        } else {
            go = deliver(*m_frame, video, streamIndex, frame);
        }
        av_frame_unref(m_frame.get());
        if (!go) {
            stop = true;
            return true;
        }
    }
}

bool InputReader::run(const std::function<bool(AVFrame&, bool, int64_t)>& frame, std::string& error)
{
    av::PacketPtr packet = av::makePacket();
    bool stop = false;
    m_framesDecoded = 0;
    m_damaged = 0;
    for (;;) {
        int rc = readPacket(packet.get());
        if (rc == AVERROR_EXIT && !(m_interrupter && m_interrupter->finishing()))
            return false; // stopped through the interrupt callback
        if (rc == AVERROR_EXIT)
            break; // finished where it is: what the decoders hold still comes out
        if (rc < 0) {
            if (std::string failed = capture::captureReadFailure(m_format.get()); !failed.empty()) {
                error = failed;
                return false;
            }
            if (rc != AVERROR_EOF && m_format->pb && m_format->pb->error < 0 &&
                m_format->pb->error != AVERROR_EOF) {
                error = "Cannot read \"" + m_file + "\": " + av::errorText(rc);
                return false;
            }
            break;
        }
        AVCodecContext* codec = packet->stream_index == m_audioIndex   ? m_audio.get()
                                : packet->stream_index == m_videoIndex ? m_video.get()
                                                                       : nullptr;
        if (codec && codec == m_video.get() && m_skipBeforePts != AV_NOPTS_VALUE &&
            (packet->pts == AV_NOPTS_VALUE || packet->pts >= m_skipBeforePts)) {
            // The start is near: from here on (in decoding order) every picture is decoded, so the
            // first one shown is the first at or after the start. Before it, the pictures nothing
            // refers to are not decoded at all; the reference pictures must be, in full, or the
            // pictures built on them would be wrong until the next key frame.
            m_video->skip_frame = AVDISCARD_DEFAULT;
            m_skipBeforePts = AV_NOPTS_VALUE;
        }
        if (codec) {
            rc = avcodec_send_packet(codec, packet.get());
            // A damaged packet is skipped as the ffmpeg tool does, whatever the decoder calls the
            // damage (decoders name it "invalid data", "not implemented" or a bare -1 alike); the
            // decoder resynchronises. Only running out of memory ends the read here.
            if (rc == AVERROR(ENOMEM)) {
                error = "Cannot decode \"" + m_file + "\": " + av::errorText(rc);
                av_packet_unref(packet.get());
                return false;
            }
            if (rc < 0 && rc != AVERROR(EAGAIN) && !skipDamaged(rc, error)) {
                av_packet_unref(packet.get());
                return false;
            }
        }
        int index = packet->stream_index;
        av_packet_unref(packet.get());
        if (codec && !drain(codec, index, frame, error, stop))
            return false;
        if (stop)
            return false;
    }
    for (AVCodecContext* codec : {m_audio.get(), m_video.get()}) {
        if (!codec)
            continue;
        avcodec_send_packet(codec, nullptr);
        if (!drain(codec, codec == m_audio.get() ? m_audioIndex : m_videoIndex, frame, error, stop))
            return false;
        if (stop)
            return false;
    }
    if (!withinDamageLimit(true, error))
        return false;
    if (m_dvd && m_video) {
        const bool go =
            m_dvd->flush([&](AVFrame& f) { return deliver(f, true, m_videoIndex, frame); }, error);
        if (!go)
            return false;
    }
    return true;
}

bool InputReader::openDvd(io::Interrupter* interrupter, std::string& error)
{
    if (!m_spec.formatName.empty() || !m_spec.demuxerOptions.empty()) {
        error = "The DVD title \"" + m_file +
                "\" is read as a DVD: input format and demuxer options do not apply";
        return false;
    }
    m_dvd = dvd::DvdTitleInput::open(
        m_file, [interrupter] { return interrupter && interrupter->interrupted(); }, m_format, error);
    return m_dvd != nullptr;
}

int InputReader::readPacket(AVPacket* packet)
{
    return m_dvd ? m_dvd->readPacket(packet) : av_read_frame(m_format.get(), packet);
}

} // namespace engine::pipeline
