// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/probe/decoder.h"

#include <cctype>
#include <cstdlib>

#include "engine/av/error.h"
#include "engine/dvd/title_input.h"
#include "engine/io/input.h"
#include "engine/util/c_locale.h"
#include "engine/util/rational.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/parseutils.h>
}

namespace engine {

namespace {

// Bounds for one decode call, so that a stream whose packets never give a frame cannot make a thumbnail
// read a whole long file: packets read without a frame, and packets the decoder refused.
constexpr int kMaxPacketsWithoutFrame = 20000;
// Both limits count per call of decodeFrame: a refusal when a packet is handed in and one when a
// frame is asked for both add to the same count, while running out of memory fails at once
// whatever the count.
constexpr int kMaxDecodeErrors = 64;
// And bytes read in one decode call: a key frame ten seconds away in a high-rate video is far less.
constexpr int64_t kDecodeReadBudget = 256'000'000;
// Measuring a file whose header states no length reads its packets (no decoding) up to this much: a
// 2-hour lossless album is well below it, and a file beyond it keeps an unknown length, never zero.
constexpr int64_t kMeasureReadBudget = 4'000'000'000;

// An absent key and a key whose value is null both give an empty string. No AV_DICT_MATCH_CASE
// flag is passed, so the key is matched without regard to case.
std::string tag(const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? e->value : "";
}

// Keys are tried in the order given, and a tag that is present but empty counts as absent, so the
// next key is tried.
std::string firstTag(const AVDictionary* dict, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::string v = tag(dict, key); !v.empty())
            return v;
    return {};
}

// The first run of four digits: "2019", "2019-05-01", "05/01/2019" all give 2019.
int yearOf(const std::string& text)
{
    // Each place where four characters fit is tried from the left. "20190501" gives 0: its only
    // four-digit windows sit inside an eight-digit run, so none both starts and ends a run.
    for (size_t i = 0; i + 4 <= text.size(); ++i) {
        bool digits = true;
        for (size_t k = 0; k < 4; ++k)
            digits = digits && std::isdigit(static_cast<unsigned char>(text[i + k]));
        // The run must be bounded on both sides, so "12019" does not give 2019 or 1201.
        const bool startsRun = i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]));
        const bool endsRun = i + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 4]));
        if (digits && startsRun && endsRun)
            return std::atoi(text.substr(i, 4).c_str());
    }
    return 0;
}

// "7", "7/12", " 07 " all give 7; anything else 0.
int leadingNumber(const std::string& text)
{
    // Leading blanks are skipped; the number ends at the first character that is not a digit, so
    // "7/12" stops at the slash.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    int n = 0;
    bool any = false;
    // The bound is checked before each digit, so at most six digits are taken and the int cannot
    // overflow: "1234567" gives 123456.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 100000) {
        n = n * 10 + (text[i++] - '0');
        any = true;
    }
    return any ? n : 0;
}

// An unknown timestamp counts as 0; otherwise the value goes from the stream's time base to
// microseconds, e.g. 90000 in 1/90000 gives 1000000.
int64_t scaled(int64_t raw, AVRational timeBase)
{
    return raw == AV_NOPTS_VALUE ? 0 : av_rescale_q(raw, timeBase, AV_TIME_BASE_Q);
}

// Containers that keep no bit rate per stream often carry it as a tag (Matroska's "BPS").
int64_t streamBitRate(const AVStream& st)
{
    // The codec's own figure wins when it is positive. A tag is parsed from its leading digits, so
    // a tag that does not start with a number gives 0.
    if (st.codecpar->bit_rate > 0)
        return st.codecpar->bit_rate;
    const std::string bps = firstTag(st.metadata, {"BPS", "BPS-eng"});
    return bps.empty() ? 0 : std::strtoll(bps.c_str(), nullptr, 10);
}

// Microseconds. The container's length is used when it is positive; otherwise the longest stream
// length is rescaled from its time base. 0 means no length is known, which loadFile takes as the
// cue to measure.
int64_t statedDuration(const AVFormatContext& ctx)
{
    if (ctx.duration != AV_NOPTS_VALUE && ctx.duration > 0)
        return ctx.duration;
    int64_t longest = 0;
    for (unsigned i = 0; i < ctx.nb_streams; ++i) {
        const AVStream& st = *ctx.streams[i];
        if (st.duration != AV_NOPTS_VALUE && st.duration > 0)
            longest = std::max(longest, av_rescale_q(st.duration, st.time_base, AV_TIME_BASE_Q));
    }
    return longest;
}

// The length of a file whose header states none (a FLAC or WavPack written as a stream): the end of
// its last packet, read without decoding on a context of its own. 0 when it cannot be told.
int64_t measuredDuration(const std::string& path, const io::OpenOptions& options)
{
    std::string error;
    av::InputFormatPtr ctx = io::openInput(path, options, error);
    if (!ctx)
        return 0;
    // One end per stream, unknown until a timed packet of that stream has been read.
    std::vector<int64_t> ends(ctx->nb_streams, AV_NOPTS_VALUE);
    av::PacketPtr packet = av::makePacket();
    // When the budget has run out, the ends seen cover only part of the file, so the check after
    // the loop gives 0 rather than a short length.
    io::ReadBudget budget(ctx.get(), kMeasureReadBudget);
    while (av_read_frame(ctx.get(), packet.get()) >= 0) {
        const AVStream& st = *ctx->streams[packet->stream_index];
        // Cover art is left out: its one packet says nothing about how long the sound runs.
        const bool media = st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO ||
                           (st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                            !(st.disposition & AV_DISPOSITION_ATTACHED_PIC));
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        int64_t& end = ends[size_t(packet->stream_index)];
        if (media && ts != AV_NOPTS_VALUE)
            end = std::max(end == AV_NOPTS_VALUE ? ts : end, ts + std::max<int64_t>(packet->duration, 0));
        av_packet_unref(packet.get());
    }
    if (budget.exceeded())
        return 0;
    // start_time is in microseconds already; subtracting it counts the length from the file's
    // first timestamp: a stream ending at 10.5 s in a file starting at 0.5 s gives 10 s.
    const int64_t start = ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time;
    int64_t longest = 0;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ends[i] != AV_NOPTS_VALUE)
            longest =
                std::max(longest, av_rescale_q(ends[i], ctx->streams[i]->time_base, AV_TIME_BASE_Q) - start);
    return longest;
}

// The fields video and audio records share.
// A stream whose length was only guessed from the bit rate gets the file's measured length.
template <typename Info>
void fillCommon(Info& info, const AVStream& st, int64_t fileDuration, bool durationGuessed)
{
    info.Language = tag(st.metadata, "language");
    info.CodecName = avcodec_get_name(st.codecpar->codec_id);
    // StartTime stays in the stream's time base; StartTimeScaled is the same point in
    // microseconds.
    info.StartTime = st.start_time == AV_NOPTS_VALUE ? 0 : st.start_time;
    info.StartTimeScaled = scaled(st.start_time, st.time_base);
    // A guessed or unknown stream length is stored as 0, and its scaled length then takes the
    // file's length, which loadFile may have measured.
    info.Duration = st.duration == AV_NOPTS_VALUE || durationGuessed ? 0 : st.duration;
    info.DurationScaled = info.Duration > 0 ? scaled(st.duration, st.time_base) : fileDuration;
    info.BitRate = streamBitRate(st);
}

// Lossless integer sound keeps every bit of its samples, so its precision is worth keeping; a lossy
// or floating-point codec's precision is no property of the sound.
int integerBits(const AVCodecParameters& par)
{
    // Only codecs described as lossless report a precision.
    const AVCodecDescriptor* codec = avcodec_descriptor_get(par.codec_id);
    if (!codec || !(codec->props & AV_CODEC_PROP_LOSSLESS))
        return 0;
    // The packed form is compared, so planar float sound is caught as well.
    const AVSampleFormat format = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(par.format));
    if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_DBL)
        return 0;
    // The raw bit count wins over the sample width, e.g. 24-bit sound carried in 32-bit samples
    // gives 24.
    if (par.bits_per_raw_sample > 0)
        return par.bits_per_raw_sample;
    if (const int pcm = av_get_exact_bits_per_sample(par.codec_id); pcm > 0)
        return pcm;
    // The last resort is the width of the decoded sample format; an unknown format gives 0.
    return format == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(format) * 8;
}

std::string streamName(int stream)
{
    return "stream #" + std::to_string(stream);
}

} // namespace

// One frame and one packet are allocated here and reused; decodeFrame replaces the frame with each
// one it returns.
Decoder::Decoder() : m_frame(av::makeFrame()), m_packet(av::makePacket()) {}

Decoder::~Decoder() = default;

// Keeps the message for the caller and returns false, so a failing path can return its result
// directly.
bool Decoder::fail(std::string message)
{
    m_lastErr = std::move(message);
    return false;
}

bool Decoder::loadFile(const std::string& path, const std::string& formatName)
{
    // Whatever was open is closed first, so a failed load leaves the decoder with no file.
    closeFile();
    util::CNumericLocale numbers;
    io::OpenOptions options;
    options.formatName = formatName;
    std::string error;
    std::unique_ptr<dvd::DvdTitleInput> dvdTitle;
    av::InputFormatPtr ctx;
    // A DVD title is opened through its own reader, which also fills in the format context; every
    // other input goes through io::openInput with the given format name.
    if (dvd::isDvdInput(path)) {
        dvdTitle = dvd::DvdTitleInput::open(path, {}, ctx, error);
        if (!dvdTitle)
            return fail(error);
    } else {
        ctx = io::openInput(path, options, error);
    }
    if (!ctx)
        return fail(error);
    bool media = false;
    // The scan stops at the first audio stream or the first video stream that is not cover art.
    for (unsigned i = 0; i < ctx->nb_streams && !media; ++i) {
        const AVStream& st = *ctx->streams[i];
        const AVMediaType type = st.codecpar->codec_type;
        media = type == AVMEDIA_TYPE_AUDIO ||
                (type == AVMEDIA_TYPE_VIDEO && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC));
    }
    if (!media)
        return fail("The file \"" + path + "\" holds no audio or video stream.");
    // The members are set only once the input has passed the check, so a rejected file leaves
    // nothing open.
    m_dvd = std::move(dvdTitle);
    m_ctx = std::move(ctx);
    m_path = path;
    m_durationUs = statedDuration(*m_ctx);
    // A length guessed from the bit rate (an MP3 without its Xing header, raw AAC) is wrong whenever the
    // bit rate varies, and a conversion that ends there loses the rest of the file: it is measured.
    m_durationGuessed = !m_dvd && m_ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // A measure that gives 0 keeps the stated length, even if it was guessed.
    if (m_durationUs == 0 || m_durationGuessed) {
        if (const int64_t measured = measuredDuration(path, options); measured > 0)
            m_durationUs = measured;
    }
    // One decoder slot per stream, filled on first use by codecFor; one end-of-stream flag per
    // stream.
    m_codecs.resize(m_ctx->nb_streams);
    m_draining.assign(m_ctx->nb_streams, false);
    m_lastErr.clear();
    return true;
}

void Decoder::closeFile()
{
    // Every per-file member goes back to its empty state, including the frame and the end-of-read
    // flag, so nothing from the last file reaches the next.
    m_codecs.clear();
    m_draining.clear();
    m_ctx.reset();
    m_dvd.reset();
    m_path.clear();
    m_durationUs = 0;
    m_durationGuessed = false;
    av_frame_unref(m_frame.get());
    m_haveVideoFrame = false;
    m_readEnd = false;
}

// Null when no file is open or the index is out of range; every stream query below goes through
// it.
const AVStream* Decoder::streamAt(int stream) const
{
    if (!m_ctx || stream < 0 || static_cast<unsigned>(stream) >= m_ctx->nb_streams)
        return nullptr;
    return m_ctx->streams[stream];
}

int Decoder::streamCount() const
{
    return m_ctx ? static_cast<int>(m_ctx->nb_streams) : 0;
}

bool Decoder::isAudioStream(int stream) const
{
    const AVStream* st = streamAt(stream);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// Cover art carried as a video stream is not video here; isAttachedPicture reports it instead.
bool Decoder::isVideoStream(int stream) const
{
    const AVStream* st = streamAt(stream);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool Decoder::isAttachedPicture(int stream) const
{
    const AVStream* st = streamAt(stream);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

bool Decoder::isSubtitleStream(int stream) const
{
    const AVStream* st = streamAt(stream);
    return st && st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
}

FileStreamInfo Decoder::fileStreamInfo() const
{
    FileStreamInfo info;
    if (!m_ctx)
        return info;
    const AVDictionary* md = m_ctx->metadata;
    info.StartTime = m_ctx->start_time == AV_NOPTS_VALUE ? 0 : m_ctx->start_time;
    info.Duration = m_durationUs;
    info.BitRate = m_ctx->bit_rate;
    // The tag is parsed as a date, not a duration, into microseconds since the epoch; a tag that
    // does not parse leaves TimeStamp as it is.
    if (std::string created = tag(md, "creation_time"); !created.empty()) {
        int64_t when = 0;
        if (av_parse_time(&when, created.c_str(), 0) == 0)
            info.TimeStamp = when;
    }
    // The tags are tried in order; a creation time such as "2019-05-01T10:00:00" still gives 2019.
    info.Year = yearOf(firstTag(md, {"date", "year", "TYER", "TDRC", "creation_time"}));
    // "7/12" gives 7.
    info.Track = leadingNumber(tag(md, "track"));
    info.Title = tag(md, "title");
    info.Author = firstTag(md, {"artist", "author", "album_artist", "composer"});
    info.Copyright = tag(md, "copyright");
    info.Comment = firstTag(md, {"comment", "description"});
    info.Album = tag(md, "album");
    info.Genre = tag(md, "genre");
    return info;
}

VideoStreamInfo Decoder::videoStreamInfo(int stream) const
{
    VideoStreamInfo info;
    const AVStream* st = streamAt(stream);
    // Cover-art streams pass this check too, since only the media type is tested.
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return info;
    const AVCodecParameters& par = *st->codecpar;
    fillCommon(info, *st, m_durationUs, m_durationGuessed);
    info.Width = par.width;
    info.Height = par.height;
    // Without a positive sample aspect the pixels are taken as square. E.g. 720×576 with 16:15
    // gives 720·16 / (576·15) ≈ 1.333.
    const AVRational sar =
        util::positive(av_guess_sample_aspect_ratio(m_ctx.get(), const_cast<AVStream*>(st), nullptr))
            .value_or(AVRational{1, 1});
    if (par.height > 0)
        info.AspectRatio = double(par.width) * sar.num / (double(par.height) * sar.den);
    info.PixFmt = static_cast<AVPixelFormat>(par.format);
    // 0/1 when no positive frame rate can be guessed.
    info.FrameRate = util::positive(av_guess_frame_rate(m_ctx.get(), const_cast<AVStream*>(st), nullptr))
                         .value_or(AVRational{0, 1});
    return info;
}

AudioStreamInfo Decoder::audioStreamInfo(int stream) const
{
    AudioStreamInfo info;
    const AVStream* st = streamAt(stream);
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return info;
    const AVCodecParameters& par = *st->codecpar;
    fillCommon(info, *st, m_durationUs, m_durationGuessed);
    info.Channels = par.ch_layout.nb_channels;
    info.SampleRate = par.sample_rate;
    info.SampleFormat = static_cast<AVSampleFormat>(par.format);
    info.Bits = integerBits(par);
    // A codec that is marked both lossy and lossless is not counted as lossy; an unknown codec
    // leaves the default.
    if (const AVCodecDescriptor* codec = avcodec_descriptor_get(par.codec_id))
        info.Lossy = (codec->props & AV_CODEC_PROP_LOSSY) && !(codec->props & AV_CODEC_PROP_LOSSLESS);
    return info;
}

bool Decoder::seek(int64_t us, int flags)
{
    if (!m_ctx)
        return fail("No file is open to seek in.");
    int64_t target = us;
    // `us` counts from the start of the file, so the file's start time is added: 10 s in a file
    // starting at 1.4 s asks for 11.4 s.
    if (m_ctx->start_time != AV_NOPTS_VALUE)
        target += m_ctx->start_time;
    // A DVD title gets `us` itself. Otherwise the seek may land anywhere from the start of the
    // file up to the target, and if it fails a backward seek is tried.
    int ret = m_dvd ? m_dvd->seek(us) : avformat_seek_file(m_ctx.get(), -1, INT64_MIN, target, target, flags);
    if (ret < 0 && !m_dvd)
        ret = av_seek_frame(m_ctx.get(), -1, target, flags | AVSEEK_FLAG_BACKWARD);
    // The decoders are flushed and the end flags cleared even when the seek failed, so the next
    // decode starts afresh from wherever the demuxer now stands.
    for (auto& codec : m_codecs)
        if (codec)
            avcodec_flush_buffers(codec.get());
    m_draining.assign(m_draining.size(), false);
    m_readEnd = false;
    if (ret < 0)
        return fail("Cannot seek to " + std::to_string(us) + " microseconds in \"" + m_path +
                    "\": " + av::errorText(ret) + ".");
    return true;
}

// Decoders are made on first use and kept; `stream` must be a valid index, which decodeFrame
// checks through streamAt first.
AVCodecContext* Decoder::codecFor(int stream)
{
    if (m_codecs[stream])
        return m_codecs[stream].get();
    const AVCodecParameters& par = *m_ctx->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par.codec_id);
    if (!codec) {
        fail("No decoder for the " + std::string(avcodec_get_name(par.codec_id)) + " codec of " +
             streamName(stream) + " in \"" + m_path + "\".");
        return nullptr;
    }
    av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        fail("Out of memory opening a decoder for \"" + m_path + "\".");
        return nullptr;
    }
    int ret = avcodec_parameters_to_context(ctx.get(), &par);
    if (ret >= 0) {
        // The decoder is told the stream's time base so the timestamps it returns are in that
        // base.
        ctx->pkt_timebase = m_ctx->streams[stream]->time_base;
        io::limitDecoder(*ctx);
        ret = avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (ret < 0) {
        fail("The " + std::string(codec->name) + " decoder cannot open " + streamName(stream) + " of \"" +
             m_path + "\": " + av::errorText(ret) + ".");
        return nullptr;
    }
    // Only a decoder that opened is kept, so a failed open is tried again on the next call.
    m_codecs[stream] = std::move(ctx);
    return m_codecs[stream].get();
}

bool Decoder::decode(int stream)
{
    return decodeFrame(stream, false);
}

bool Decoder::decodeNextKeyFrame(int stream)
{
    return decodeFrame(stream, true);
}

bool Decoder::decodeFrame(int stream, bool keyOnly)
{
    if (!m_ctx)
        return fail("No file is open to decode.");
    const AVStream* st = streamAt(stream);
    if (!st)
        return fail("The file \"" + m_path + "\" has no " + streamName(stream) + ".");
    const AVMediaType type = st->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)
        return fail(streamName(stream) + " of \"" + m_path + "\" is neither audio nor video.");
    AVCodecContext* codec = codecFor(stream);
    if (!codec)
        return false;
    // Set on every call, since the same decoder serves both plain decoding and key-frame seeking.
    codec->skip_frame = keyOnly ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
    // Only the wanted stream is read: the demuxer can skip the others' data.
    for (unsigned i = 0; i < m_ctx->nb_streams; ++i)
        m_ctx->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    av::FramePtr frame = av::makeFrame();
    io::ReadBudget budget(m_ctx.get(), kDecodeReadBudget);
    int packetsWithoutFrame = 0;
    int errors = 0;
    for (;;) {
        // A frame the decoder already holds is returned before any more is read.
        int ret = avcodec_receive_frame(codec, frame.get());
        if (ret == 0) {
            if (keyOnly && !frame->key_frame && frame->pict_type != AV_PICTURE_TYPE_I) {
                av_frame_unref(frame.get()); // a decoder that ignores skip_frame
                continue;
            }
            // The new frame replaces the last one; an audio frame clears m_haveVideoFrame, so
            // copyToBitmap refuses it.
            m_frame = std::move(frame);
            m_haveVideoFrame = type == AVMEDIA_TYPE_VIDEO;
            return true;
        }
        if (ret == AVERROR_EOF)
            return fail("The end of " + streamName(stream) + " of \"" + m_path + "\" was reached.");
        if (ret != AVERROR(EAGAIN)) {
            // Damage the decoder finds when the next frame is asked for is skipped like damage it
            // finds when a packet is handed in: it resynchronises on what follows.
            if (ret == AVERROR(ENOMEM) || ++errors > kMaxDecodeErrors)
                return fail("Decoding " + streamName(stream) + " of \"" + m_path +
                            "\" failed: " + av::errorText(ret) + ".");
            continue;
        }
        // Once the end has been signalled, asking for more input cannot give another frame.
        if (m_draining[stream])
            return fail("The end of " + streamName(stream) + " of \"" + m_path + "\" was reached.");
        if (++packetsWithoutFrame > kMaxPacketsWithoutFrame)
            return fail("No frame came from " + streamName(stream) + " of \"" + m_path + "\" in " +
                        std::to_string(kMaxPacketsWithoutFrame) + " packets.");
        // After the file's end no more reads are made; a stream then reaching its end sends its
        // decoder the empty packet that drains the frames it still buffers.
        ret = m_readEnd ? AVERROR_EOF : readPacket();
        if (ret == AVERROR_EOF) {
            m_readEnd = true;
            m_draining[stream] = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        // A read that failed because the budget ran out is reported as its own error rather than
        // as a read failure.
        if (ret < 0 && budget.exceeded())
            return fail("No frame came from " + streamName(stream) + " of \"" + m_path + "\" in " +
                        std::to_string(kDecodeReadBudget / 1'000'000) + " MB read.");
        if (ret < 0)
            return fail("Reading \"" + m_path + "\" failed: " + av::errorText(ret) + ".");
        // Packets of other streams can still arrive, and are dropped.
        if (m_packet->stream_index != stream) {
            av_packet_unref(m_packet.get());
            continue;
        }
        ret = avcodec_send_packet(codec, m_packet.get());
        av_packet_unref(m_packet.get());
        // Refusals are counted and skipped, so the decoder can pick up again at the next packet.
        if (ret < 0 && ret != AVERROR(EAGAIN) && ++errors > kMaxDecodeErrors)
            return fail("Decoding " + streamName(stream) + " of \"" + m_path +
                        "\" failed: " + av::errorText(ret) + ".");
    }
}

int Decoder::readPacket()
{
    // A DVD title's packets come through its own reader, not straight from the format context.
    return m_dvd ? m_dvd->readPacket(m_packet.get()) : av_read_frame(m_ctx.get(), m_packet.get());
}

const AVFrame* Decoder::currentFrame() const
{
    // A frame with no data and no buffers counts as no frame.
    return m_frame && (m_frame->data[0] || m_frame->buf[0]) ? m_frame.get() : nullptr;
}

bool Decoder::copyToBitmap(Image& image)
{
    if (!m_haveVideoFrame || !m_frame || m_frame->width <= 0 || m_frame->height <= 0)
        return fail("No video frame of \"" + m_path + "\" has been decoded to copy.");
    // The image takes the frame's size and keeps its own bits per pixel, which chooses the target
    // pixel format.
    image.allocate(m_frame->width, m_frame->height, image.bitsPerPixel);
    // The cached context is reused while the sizes and formats stay the same, and replaced
    // otherwise; releasing and resetting hands its ownership through the call.
    m_sws.reset(sws_getCachedContext(m_sws.release(), m_frame->width, m_frame->height,
                                     static_cast<AVPixelFormat>(m_frame->format), image.width, image.height,
                                     image.avPixelFormat(), SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws)
        return fail("The picture of \"" + m_path + "\" cannot be converted to RGB.");
    // The image is one packed plane, so only the first pointer and stride are set.
    uint8_t* dst[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {image.stride, 0, 0, 0};
    sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride);
    return true;
}

} // namespace engine
