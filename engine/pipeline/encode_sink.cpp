// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/encode_sink.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include "engine/av/error.h"
#include "engine/pipeline/encoders.h"

namespace engine::pipeline {

namespace {

bool isUtf8(const unsigned char* s)
{
    // The loop accepts only well-formed UTF-8: the lead bytes C2–DF, E0–EF and F0–F4, each
    // followed by the right number of continuation bytes. A terminating NUL fails the continuation
    // test, so a cut sequence never reads past the end.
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
        // The mask keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three and 0x07
        // for four.
        unsigned code = c & (0x3fu >> more);
        for (int i = 0; i < more; ++i, ++s) {
            if ((*s & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*s & 0x3fu);
        }
        // The checks reject overlong forms (C2 80 is the shortest form of U+0080), code points
        // above U+10FFFF and UTF-16 surrogates. For example, the Latin-1 byte E9 followed by 'x'
        // fails earlier, at the continuation test.
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// Copies the source's tags into the output. Old taggers wrote Latin-1 bytes where the format
// promises UTF-8; such a text is carried over as Latin-1, so every output keeps a readable title and
// artist instead of bytes its readers drop.
// Tags that state the level of the sound: stale once the output's level differs from the source's.
bool isLevelTag(const char* key)
{
    static const char* const names[] = {"replaygain_track_gain",
                                        "replaygain_track_peak",
                                        "replaygain_album_gain",
                                        "replaygain_album_peak",
                                        "replaygain_reference_loudness",
                                        "replaygain_track_range",
                                        "replaygain_album_range",
                                        "r128_track_gain",
                                        "r128_album_gain",
                                        "itunnorm"};
    // Keys are matched without regard to case.
    for (const char* name : names)
        if (av_strcasecmp(key, name) == 0)
            return true;
    return false;
}

void copyMetadata(AVDictionary** to, const AVDictionary* from, bool dropLevelTags)
{
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so all tags are visited.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (dropLevelTags && isLevelTag(entry->key))
            continue;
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
                // Each byte of 0x80 or above becomes its two-byte UTF-8 form: Latin-1 E9 becomes
                // C3 A9. Keys are copied unchanged, and a later tag of the same key overwrites the
                // earlier one.
                text += static_cast<char>(0xc0 | (*value >> 6));
                text += static_cast<char>(0x80 | (*value & 0x3f));
            }
        }
        av_dict_set(to, entry->key, text.c_str(), 0);
    }
}

} // namespace

bool openMuxer(const TaskOutput& output, av::OutputFormatPtr& muxer, std::string& error)
{
    AVFormatContext* ctx = nullptr;
    // With no format name, the format is guessed from the output file name.
    const char* name = output.spec.formatName.empty() ? nullptr : output.spec.formatName.c_str();
    int rc = avformat_alloc_output_context2(&ctx, nullptr, name, output.file.c_str());
    // The context is handed to `muxer` even on failure, so its owner frees it.
    muxer.reset(ctx);
    if (rc < 0 || !ctx) {
        error = name ? "The output format \"" + output.spec.formatName + "\" is not known"
                     : "Cannot tell the output format from the name \"" + output.file + "\"; give it with -f";
        return false;
    }
    // Output always goes through the task's temporary file, so formats that open files of their
    // own are refused.
    if (ctx->oformat->flags & AVFMT_NOFILE) {
        error = "The output format \"" + std::string(ctx->oformat->name) +
                "\" writes files of its own and is not supported";
        return false;
    }
    return true;
}

bool chooseEncoders(const TaskOutput& output, const AVOutputFormat& format, EncoderChoices& choices,
                    std::string& error)
{
    const options::OutputSpec& spec = output.spec;
    // Audio is chosen before video, and a stream turned off with noAudio or noVideo is skipped.
    if (!spec.noAudio && !chooseEncoder(spec, format, output.file, AVMEDIA_TYPE_AUDIO, choices.audio, error))
        return false;
    if (!spec.noVideo && !chooseEncoder(spec, format, output.file, AVMEDIA_TYPE_VIDEO, choices.video, error))
        return false;
    return checkPassThrough(spec, choices.audio.codec, choices.video.codec, format, error);
}

EncodeSink::EncodeSink(const TaskOutput& output) : m_output(output) {}

EncodeSink::~EncodeSink()
{
    // The file is still open only when finish() did not close it, since avio_closep clears pb.
    if (m_muxer && m_muxer->pb)
        avio_closep(&m_muxer->pb);
}

bool EncodeSink::prepare(std::string& error)
{
    // Every other open or write call dereferences m_muxer and m_choices, so this call must come
    // first.
    return openMuxer(m_output, m_muxer, error) &&
           chooseEncoders(m_output, *m_muxer->oformat, m_choices, error);
}

bool EncodeSink::openAudio(const AVCodecContext& decoder, std::string& error)
{
    // The decoder's layout, rate and sample format are kept here, so openAudioInstance can open
    // more encoders with the same settings without the decoder.
    m_audioSource.reset(avcodec_alloc_context3(nullptr));
    if (!m_audioSource || av_channel_layout_copy(&m_audioSource->ch_layout, &decoder.ch_layout) < 0) {
        error = "Out of memory";
        return false;
    }
    m_audioSource->sample_rate = decoder.sample_rate;
    m_audioSource->sample_fmt = decoder.sample_fmt;
    return openAudioEncoder(m_output.spec, m_choices.audio, *m_muxer->oformat, decoder, m_audioEnc, error);
}

bool EncodeSink::openAudioInstance(av::CodecContextPtr& encoder, std::string& error) const
{
    return openAudioEncoder(m_output.spec, m_choices.audio, *m_muxer->oformat, *m_audioSource, encoder,
                            error);
}

void EncodeSink::addMuxerOption(const std::string& name, const std::string& value)
{
    m_extraMuxerOptions.emplace_back(name, value);
}

bool EncodeSink::writeAudioPacket(AVPacket* packet, std::string& error)
{
    packet->stream_index = m_audioStream->index;
    // Packets are rescaled from m_audioEnc's time base, so packets given here must use that base.
    av_packet_rescale_ts(packet, m_audioEnc->time_base, m_audioStream->time_base);
    if (packet->pts != AV_NOPTS_VALUE)
        m_doneUs = std::max(
            m_doneUs, av_rescale_q(packet->pts + packet->duration, m_audioStream->time_base, AV_TIME_BASE_Q));
    const int rc = av_interleaved_write_frame(m_muxer.get(), packet);
    if (rc < 0) {
        error = "Cannot write \"" + m_output.file + "\": " + av::errorText(rc);
        return false;
    }
    return true;
}

std::vector<AVPixelFormat> EncodeSink::videoFormats(std::string& error) const
{
    return videoEncoderFormats(m_output.spec, *m_choices.video.codec, error);
}

bool EncodeSink::openVideo(const filters::VideoParams& picture, int threads, std::string& error)
{
    // The filter's time base is kept so that write() can move video time stamps into the encoder's
    // time base.
    m_videoInTimeBase = picture.timeBase;
    return openVideoEncoder(m_output.spec, m_choices.video, *m_muxer->oformat, picture, threads, m_videoEnc,
                            error);
}

bool EncodeSink::openFile(const AVDictionary* sourceMetadata, std::string& error)
{
    AVFormatContext* oc = m_muxer.get();
    // Streams are created audio first, so audio gets index 0 when both exist.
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
    // Source tags go in first, so the task's own metadata overwrites any tag of the same key.
    copyMetadata(&oc->metadata, sourceMetadata, m_dropLevelTags);
    for (const auto& [key, value] : m_output.spec.metadata)
        av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0);
    // The temporary file is created only after the streams and tags are set up, so those earlier
    // failures leave no file behind.
    if (!m_file.create(m_output.file, error))
        return false;
    AVDictionary* ioOptions = nullptr;
    // Only the file protocol is allowed, matching the "file:" URL from url().
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int rc = avio_open2(&oc->pb, m_file.url().c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0) {
        error = "Cannot write \"" + m_output.file + "\": " + av::errorText(rc);
        return false;
    }
    AVDictionary* muxOptions = nullptr;
    // An MP4's edit list says where the decoded sound ends, so that players drop the encoder's
    // padding; it counts in the movie's time scale, by default milliseconds, which cuts up to a
    // millisecond off the end of every track and leaves a gap where two tracks of an album meet.
    // In samples, it is exact. Options given with the task still decide.
    if (m_audioEnc && !m_videoEnc && m_audioEnc->sample_rate > 0) {
        const AVClass* cls = oc->oformat->priv_class;
        if (cls && av_opt_find(&cls, "movie_timescale", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            av_dict_set_int(&muxOptions, "movie_timescale", m_audioEnc->sample_rate, 0);
    }
    // Later entries overwrite earlier ones. Extra options override the default time scale, the
    // task's muxer options override both, and the task's codec options come last.
    for (const auto& [name, value] : m_extraMuxerOptions)
        av_dict_set(&muxOptions, name.c_str(), value.c_str(), 0);
    for (const auto& pass : m_output.spec.muxerOptions)
        av_dict_set(&muxOptions, pass.name.c_str(), pass.value.c_str(), 0);
    for (const auto& pass : m_output.spec.codecOptions)
        if (pass.streamType == 0) {
            const AVClass* cls = oc->oformat->priv_class;
            if (cls && av_opt_find(&cls, pass.name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
                av_dict_set(&muxOptions, pass.name.c_str(), pass.value.c_str(), 0);
        }
    rc = avformat_write_header(oc, &muxOptions);
    // avformat_write_header removes the options it used, so any entry left was not accepted. Only
    // the first leftover name is reported.
    const AVDictionaryEntry* left = av_dict_get(muxOptions, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    std::string leftName = left ? left->key : "";
    av_dict_free(&muxOptions);
    if (rc < 0) {
        error = "Cannot write the header of \"" + m_output.file + "\": " + av::errorText(rc);
        return false;
    }
    if (!leftName.empty()) {
        error =
            "The format \"" + std::string(oc->oformat->name) + "\" does not accept the option -" + leftName;
        return false;
    }
    return true;
}

bool EncodeSink::write(bool video, AVFrame* frame, std::string& error)
{
    AVCodecContext* enc = video ? m_videoEnc.get() : m_audioEnc.get();
    AVStream* st = video ? m_videoStream : m_audioStream;
    if (frame && video) {
        // When video time stamps are rescaled, two frames can round to the same pts, and the
        // second is dropped.
        frame->pts = av_rescale_q(frame->pts, m_videoInTimeBase, enc->time_base);
        if (m_lastVideoPts != AV_NOPTS_VALUE && frame->pts <= m_lastVideoPts)
            return true; // the fps filter already evened the rate; a repeat time stamp is dropped
        m_lastVideoPts = frame->pts;
        // Clearing the picture type lets the encoder choose each frame's type.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        // m_frames counts video frames, or audio frames when there is no video; m_framesSent
        // counts every frame passed on.
        ++m_frames;
    } else if (frame && !m_videoEnc) {
        ++m_frames;
    }
    if (frame)
        ++m_framesSent;
    // A null frame starts the encoder's flush. AVERROR_EOF from an encoder that is already flushed
    // is not an error.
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
            error = "Cannot write \"" + m_output.file + "\": " + av::errorText(rc);
            return false;
        }
    }
}

bool EncodeSink::finish(std::string& error)
{
    for (bool video : {false, true}) {
        // Audio is not flushed here when m_audioElsewhere is set.
        const bool flush = video ? m_videoEnc != nullptr : m_audioEnc && !m_audioElsewhere;
        if (flush && !write(video, nullptr, error))
            return false;
    }
    int rc = av_write_trailer(m_muxer.get());
    // A write error recorded on the I/O context fails the task even when av_write_trailer itself
    // succeeds.
    if (rc < 0 || m_muxer->pb->error < 0) {
        error = "Cannot finish \"" + m_output.file + "\": " + av::errorText(rc < 0 ? rc : m_muxer->pb->error);
        return false;
    }
    // The size is read before closing, because avio_closep clears pb. Renaming the output into
    // place is left to the caller.
    m_finalBytes = avio_tell(m_muxer->pb);
    rc = avio_closep(&m_muxer->pb);
    if (rc < 0) {
        error = "Cannot finish \"" + m_output.file + "\": " + av::errorText(rc);
        return false;
    }
    return true;
}

int64_t EncodeSink::bytesWritten() const
{
    // While the file is open, this is the current write position; after finish(), it is the final
    // size.
    return m_muxer && m_muxer->pb ? avio_tell(m_muxer->pb) : m_finalBytes;
}

} // namespace engine::pipeline
