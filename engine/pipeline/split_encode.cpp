// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/split_encode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <pthread.h>

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include "engine/av/error.h"
#include "engine/pipeline/encode_sink.h"
#include "engine/util/c_locale.h"

namespace engine::pipeline {

struct SplitEncoder::Piece {
    int64_t index = 0;
    int64_t start = 0; // first sample kept
    int64_t end = 0;   // first sample of the next piece
    bool last = false;
    std::vector<std::shared_ptr<AVFrame>> frames;
    AVCodecContext* encoder = nullptr;
    av::CodecContextPtr own; // an encoder for this piece alone
    std::vector<av::PacketPtr> packets;
    size_t firstKept = 0;
    std::string error;
    bool done = false; // under m_mutex
};

namespace {

constexpr int64_t kAacSettleUs = 12'000'000;

// Codecs whose frames carry no state from one to the next, so one encoder may go on from the end
// of one piece to the start of another far away.
bool reusesEncoders(SplitCodec codec)
{
    return codec == SplitCodec::Flac;
}

size_t firstAtOrAfter(const std::vector<av::PacketPtr>& packets, int64_t pts)
{
    return size_t(std::find_if(packets.begin(), packets.end(),
                               [pts](const av::PacketPtr& p) { return p->pts >= pts; }) -
                  packets.begin());
}

} // namespace

SplitCodec splitCodecFor(const AVCodecContext& encoder, const AVOutputFormat& muxer)
{
    const std::string name = encoder.codec ? encoder.codec->name : "";
    const std::string format = muxer.name;
    if (name == "flac" && format == "flac")
        return SplitCodec::Flac;
    if (name == "alac")
        return SplitCodec::Alac;
    if (name == "libmp3lame" && format == "mp3")
        return SplitCodec::Mp3;
    if (name == "aac")
        return SplitCodec::Aac;
    if (name == "libopus")
        return SplitCodec::Opus;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(encoder.codec_id);
    if (desc && std::strncmp(desc->name, "pcm_", 4) == 0 && (format == "wav" || format == "aiff"))
        return SplitCodec::Pcm;
    return SplitCodec::None;
}

bool shouldSplit(const TaskPlan& plan, const AVCodecContext& audio, bool hasVideo,
                 const AVOutputFormat& muxer, int64_t totalUs)
{
    const TaskOutput& out = plan.output;
    return out.split.enabled && plan.splitWorkers >= 2 && !hasVideo && out.spec.audioFilter.empty() &&
           totalUs > out.split.minUs && splitCodecFor(audio, muxer) != SplitCodec::None;
}

SplitEncoder::SplitEncoder(const TaskOutput& output, EncodeSink& sink, RunControl& control, int workers,
                           SplitCodec codec)
    : m_output(output), m_sink(sink), m_control(control), m_workerCount(std::max(1, workers)), m_codec(codec)
{
    const AVCodecContext& enc = *sink.audioEncoder();
    m_rate = enc.sample_rate;
    const bool variable = enc.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    m_frameSize = enc.frame_size > 0 && !variable ? enc.frame_size : 4096; // as the source cuts them
    m_delay = enc.initial_padding;
    const bool lossless = codec == SplitCodec::Flac || codec == SplitCodec::Alac || codec == SplitCodec::Pcm;
    const int64_t pieceUs = lossless ? std::min(output.split.pieceUs, output.split.losslessPieceUs)
                            : codec == SplitCodec::Aac ? output.split.aacPieceUs
                                                       : output.split.pieceUs;
    const int64_t frames =
        std::max<int64_t>(4, av_rescale(pieceUs, m_rate, int64_t(AV_TIME_BASE) * m_frameSize));
    m_piece = frames * m_frameSize;
    // Frames to settle before what is kept, and to run on past it: the lossy codecs need their
    // bit reservoir and psychoacoustic model settled and their look-ahead at the end; MP3 also keeps
    // room to move its join.
    int before = 0, after = 0;
    switch (codec) {
    case SplitCodec::Mp3:
        m_joinWindow = size_t(std::min<int64_t>(32, frames / 2));
        before = 16;
        after = int(m_joinWindow) + 8;
        break;
    case SplitCodec::Aac:
        // FFmpeg's AAC encoder steers its bit rate and its psychoacoustic model's sense of how
        // demanding the sound is slowly: a fresh one writes bursts of distortion for about nine
        // seconds. Measured on music-like sound, against the one-encoder stream in 50 ms blocks: with
        // 3 s of lead-in ten times more blocks come out 3 dB worse than better; from 12 s on, as many
        // better as worse (two encoders of different history never write the same stream), and 24 s
        // gains nothing more.
        before = int(av_rescale(kAacSettleUs, m_rate, int64_t(AV_TIME_BASE) * m_frameSize)) + 1;
        after = 4;
        break;
    case SplitCodec::Opus:
        before = 8;
        after = 4;
        break;
    default:
        break;
    }
    m_before = int64_t(before) * m_frameSize;
    m_after = int64_t(after) * m_frameSize;
    if (codec == SplitCodec::Flac) {
        m_md5.reset(av_md5_alloc());
        av_md5_init(m_md5.get());
        m_md5Bits = enc.sample_fmt == AV_SAMPLE_FMT_S16
                        ? 16
                        : (enc.bits_per_raw_sample > 0 && enc.bits_per_raw_sample <= 24 ? 24 : 32);
    }
}

SplitEncoder::~SplitEncoder()
{
    m_cancel = true;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void SplitEncoder::prepareFile()
{
    // The muxer's own info frame would describe the first piece's encoder only.
    if (m_codec == SplitCodec::Mp3)
        m_sink.addMuxerOption("write_xing", "0");
}

void SplitEncoder::start()
{
    for (int i = 0; i < m_workerCount; ++i)
        m_threads.emplace_back([this, i] {
            const std::string name = "wl-split-" + std::to_string(i);
            pthread_setname_np(pthread_self(), name.c_str());
            util::CNumericLocale numbers;
            worker();
        });
}

int64_t SplitEncoder::doneUs() const
{
    return m_rate > 0 ? av_rescale(m_doneSamples.load(), AV_TIME_BASE, m_rate) : 0;
}

void SplitEncoder::worker()
{
    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            piece = m_queue.front();
            m_queue.pop_front();
        }
        if (!piece->encoder) {
            // Pieces are taken in order and no more are encoded at once than there are workers, so
            // one of the encoders opened for the first pieces is free by now.
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                piece->encoder = m_spare.back();
                m_spare.pop_back();
            }
        }
        try {
            if (!piece->encoder)
                piece->error = "The conversion of \"" + m_output.file + "\" failed: no encoder was free";
            else
                encodePiece(*piece);
            if (m_codec == SplitCodec::Flac && piece->error.empty())
                renumberFlac(*piece);
        } catch (const std::exception& e) {
            piece->error = std::string("The conversion failed: ") + e.what();
        }
        {
            std::lock_guard lock(m_mutex);
            if (piece->encoder && reusesEncoders(m_codec))
                m_spare.push_back(piece->encoder);
            piece->done = true;
        }
        m_ready.notify_all();
    }
}

void SplitEncoder::encodePiece(Piece& piece)
{
    AVCodecContext* enc = piece.encoder;
    auto drain = [&]() {
        for (;;) {
            av::PacketPtr packet = av::makePacket();
            const int rc = avcodec_receive_packet(enc, packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                piece.error = "Encoding \"" + m_output.file + "\" failed (" + enc->codec->name +
                              "): " + av::errorText(rc);
                return false;
            }
            piece.packets.push_back(std::move(packet));
        }
    };
    for (const std::shared_ptr<AVFrame>& frame : piece.frames) {
        if (!m_control.waitWhilePaused() || m_cancel)
            return; // stopped, or the task ends on an error elsewhere
        const int rc = avcodec_send_frame(enc, frame.get());
        if (rc < 0) {
            piece.error =
                "Encoding \"" + m_output.file + "\" failed (" + enc->codec->name + "): " + av::errorText(rc);
            return;
        }
        if (!drain())
            return;
        const int64_t from = std::max(frame->pts, piece.start);
        const int64_t to = std::min(frame->pts + frame->nb_samples, piece.end);
        if (to > from)
            m_doneSamples += to - from;
    }
    // An encoder whose frames stand alone goes on to its next piece as it is; its end-of-stream
    // header would describe its own pieces only.
    if (!reusesEncoders(m_codec)) {
        if (avcodec_send_frame(enc, nullptr) >= 0)
            drain();
        piece.encoder = nullptr;
        piece.own.reset();
    }
    piece.frames.clear();
    piece.frames.shrink_to_fit();
}

// On the worker, so that the one thread that muxes only copies: every frame gets its number in the
// whole stream (an encoder counts from its own first frame) and loses the header its encoder sends.
// The frame's samples stay where the encoder wrote them unless the number's length changes.
void SplitEncoder::renumberFlac(Piece& piece)
{
    for (av::PacketPtr& packet : piece.packets) {
        av_packet_free_side_data(packet.get());
        if (packet->size == 0 || piece.index == 0)
            continue; // the first piece's encoder numbered from the start of the stream
        const uint64_t start = uint64_t(std::max<int64_t>(0, packet->pts));
        const auto header = split::renumberFlacFrame(packet->data, size_t(packet->size),
                                                     start / uint64_t(m_frameSize), start);
        if (!header) {
            piece.error =
                "Cannot join the pieces of \"" + m_output.file + "\": the encoder wrote no FLAC frame";
            return;
        }
        const size_t body = size_t(packet->size) - header->oldSize;
        if (header->size == header->oldSize) {
            if (av_packet_make_writable(packet.get()) < 0) {
                piece.error = "Out of memory";
                return;
            }
        } else {
            av::PacketPtr moved = av::makePacket();
            if (av_new_packet(moved.get(), int(header->size + body)) < 0) {
                piece.error = "Out of memory";
                return;
            }
            std::memcpy(moved->data + header->size, packet->data + header->oldSize, body);
            av_packet_copy_props(moved.get(), packet.get());
            moved->duration = packet->duration;
            packet = std::move(moved);
        }
        std::memcpy(packet->data, header->bytes.data(), header->size);
        AV_WB16(packet->data + packet->size - 2, header->crc);
    }
}

void SplitEncoder::updateMd5(const AVFrame& frame)
{
    const int channels = frame.ch_layout.nb_channels;
    const size_t count = size_t(frame.nb_samples) * size_t(channels);
    if (m_md5Bits == 16) {
        av_md5_update(m_md5.get(), frame.data[0], count * 2);
        return;
    }
    const auto* samples = reinterpret_cast<const int32_t*>(frame.data[0]);
    const int shift = m_md5Bits == 24 ? 8 : 0;
    const int bytes = m_md5Bits / 8;
    m_md5Packed.resize(count * size_t(bytes)); // kept from frame to frame: every frame has the same size
    uint8_t* packed = m_md5Packed.data();
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = samples[i] >> shift;
        for (int b = 0; b < bytes; ++b)
            packed[i * size_t(bytes) + size_t(b)] = uint8_t(uint32_t(v) >> (8 * b));
    }
    av_md5_update(m_md5.get(), packed, m_md5Packed.size());
}

bool SplitEncoder::add(av::FramePtr frame, std::string& error)
{
    frame->pts = m_samples;
    m_samples += frame->nb_samples;
    if (m_md5)
        updateMd5(*frame);
    m_window.emplace_back(frame.release(), [](AVFrame* f) { av_frame_free(&f); });
    while (m_samples >= (m_dispatched + 1) * m_piece + m_after)
        if (!dispatch(false, error))
            return false;
    return muxReady(false, error);
}

bool SplitEncoder::dispatch(bool last, std::string& error)
{
    auto piece = std::make_unique<Piece>();
    piece->index = m_dispatched++;
    piece->start = piece->index * m_piece;
    piece->last = last;
    piece->end = last ? INT64_MAX : piece->start + m_piece;
    const int64_t from = piece->start - m_before;
    const int64_t to = last ? INT64_MAX : piece->end + m_after;
    for (const std::shared_ptr<AVFrame>& f : m_window)
        if (f->pts + f->nb_samples > from && f->pts < to)
            piece->frames.push_back(f);
    // The next piece starts its encoder `m_before` samples before its own start.
    const int64_t keep = piece->end - m_before;
    while (!m_window.empty() && (last || m_window.front()->pts + m_window.front()->nb_samples <= keep))
        m_window.pop_front();
    // Encoders whose frames stand alone are opened once per worker and handed on from piece to
    // piece (a FLAC encoder's context alone is megabytes to clear, each page a fault); the sink's
    // own, opened to describe the stream and never fed, is the first of them. The others start
    // afresh for every piece.
    if (!reusesEncoders(m_codec)) {
        if (!m_sink.openAudioInstance(piece->own, error))
            return false;
        piece->encoder = piece->own.get();
    } else if (m_opened < m_workerCount) {
        if (m_opened == 0) {
            piece->encoder = m_sink.lendAudioEncoder();
        } else {
            av::CodecContextPtr encoder;
            if (!m_sink.openAudioInstance(encoder, error))
                return false;
            piece->encoder = encoder.get();
            m_encoders.push_back(std::move(encoder));
        }
        ++m_opened;
    }
    Piece* raw = piece.get();
    m_pieces.push_back(std::move(piece));
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(raw);
    }
    m_wake.notify_one();
    return true;
}

bool SplitEncoder::finish(std::string& error)
{
    if (m_samples == 0)
        return true;
    if (m_dispatched > 0 && m_samples <= m_dispatched * m_piece) {
        // The input ended where the last piece handed out ends: that piece is the last. (Its end
        // stays: a worker may be reading it.)
        m_pieces.back()->last = true;
    } else {
        if (!dispatch(true, error))
            return false;
    }
    while (!m_pieces.empty())
        if (!muxReady(true, error))
            return false;
    return true;
}

// Muxes the pieces at the front that are done; an MP3 join also needs the piece after. With `wait`,
// or while more pieces are out than the workers can use, waits for one.
bool SplitEncoder::muxReady(bool wait, std::string& error)
{
    for (;;) {
        if (m_pieces.empty())
            return true;
        bool ready = false;
        {
            std::unique_lock lock(m_mutex);
            auto isReady = [this] {
                Piece& front = *m_pieces.front();
                return front.done && (front.last || (m_pieces.size() > 1 && m_pieces[1]->done));
            };
            const bool mustWait = wait || m_pieces.size() > size_t(m_workerCount) + 1;
            while (!(ready = isReady()) && mustWait && !m_control.stopped())
                m_ready.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (m_control.stopped()) {
            error.clear();
            return false;
        }
        if (!ready)
            return true;
        if (!muxFront(error))
            return false;
    }
}

bool SplitEncoder::muxFront(std::string& error)
{
    Piece& front = *m_pieces.front();
    Piece* next = front.last || m_pieces.size() < 2 ? nullptr : m_pieces[1].get();
    if (!front.error.empty() || (next && !next->error.empty())) {
        error = !front.error.empty() ? front.error : next->error;
        return false;
    }
    bool ok = true;
    if (m_codec == SplitCodec::Mp3) {
        ok = writeMp3(front, next, error);
    } else {
        const size_t end = next ? firstAtOrAfter(front.packets, front.end - m_delay) : front.packets.size();
        if (next)
            next->firstKept = firstAtOrAfter(next->packets, next->start - m_delay);
        if (m_codec == SplitCodec::Flac) {
            ok = writeFlac(front, front.firstKept, end, error);
        } else {
            for (size_t i = front.firstKept; ok && i < end; ++i)
                ok = writePacket(front.packets[i].get(), error);
        }
    }
    m_pieces.pop_front();
    return ok;
}

bool SplitEncoder::writePacket(AVPacket* packet, std::string& error)
{
    m_wroteFirst = true;
    return m_sink.writeAudioPacket(packet, error);
}

bool SplitEncoder::writeFlac(Piece& piece, size_t first, size_t end, std::string& error)
{
    for (size_t i = first; i < end; ++i) {
        const AVPacket* packet = piece.packets[i].get();
        if (packet->size == 0)
            continue; // an encoder's last word: its header alone
        m_flacMin = std::min(m_flacMin, uint32_t(packet->size));
        m_flacMax = std::max(m_flacMax, uint32_t(packet->size));
    }
    for (size_t i = first; i < end; ++i) {
        AVPacket* packet = piece.packets[i].get();
        if (packet->size == 0 && !(piece.last && i + 1 == end))
            continue;
        if (piece.last && i + 1 == end) {
            // The muxer rewrites the stream header from the last packet's.
            const AVCodecContext& enc = *m_sink.audioEncoder();
            if (enc.extradata_size >= 34) {
                uint8_t* info = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, 34);
                if (!info) {
                    error = "Out of memory";
                    return false;
                }
                std::memcpy(info, enc.extradata + (enc.extradata_size > 34 ? 8 : 0), 34);
                std::array<uint8_t, 16> md5{};
                av_md5_final(m_md5.get(), md5.data());
                split::patchStreamInfo(info, m_flacMin, m_flacMax, uint64_t(m_samples), md5);
            }
        }
        if (!writePacket(packet, error))
            return false;
    }
    return true;
}

bool SplitEncoder::writeMp3(Piece& front, Piece* next, std::string& error)
{
    auto parse = [this, &error](const Piece& piece, size_t from, std::vector<split::Mp3Frame>& frames) {
        for (size_t i = from; i < piece.packets.size(); ++i) {
            auto frame = split::parseMp3Frame(piece.packets[i]->data, size_t(piece.packets[i]->size));
            if (!frame) {
                error = "Cannot join the pieces of \"" + m_output.file + "\": the encoder wrote no MP3 frame";
                return false;
            }
            frames.push_back(std::move(*frame));
        }
        return true;
    };
    std::vector<split::Mp3Frame> frames;
    if (!parse(front, front.firstKept, frames))
        return false;
    size_t end = frames.size();
    if (next) {
        std::vector<split::Mp3Frame> following;
        if (!parse(*next, 0, following))
            return false;
        const size_t prevJoin = firstAtOrAfter(front.packets, front.end - m_delay) - front.firstKept;
        const size_t nextJoin = firstAtOrAfter(next->packets, next->start - m_delay);
        const std::optional<size_t> moved =
            split::joinMp3(frames, prevJoin, following, nextJoin, m_joinWindow);
        if (!moved) {
            error = "Cannot join the pieces of \"" + m_output.file +
                    "\": the encoder's bit reservoir does not fit; convert it with splitting turned off";
            return false;
        }
        end = frames.size();
        next->firstKept = nextJoin + *moved;
    }
    if (!m_wroteFirst && !frames.empty()) {
        // A place for the info frame, filled in once the whole stream is known.
        m_firstMp3 = frames.front();
        m_infoOffset = m_sink.bytesWritten();
        const std::vector<uint8_t> info = split::mp3InfoFrame(m_firstMp3, {}, true, 0, 0, 0);
        av::PacketPtr packet = av::makePacket();
        if (av_new_packet(packet.get(), int(info.size())) < 0) {
            error = "Out of memory";
            return false;
        }
        std::memcpy(packet->data, info.data(), info.size());
        packet->pts = packet->dts = front.packets[front.firstKept]->pts - m_frameSize;
        packet->duration = m_frameSize;
        if (!writePacket(packet.get(), error))
            return false;
    }
    for (size_t i = 0; i < end; ++i) {
        AVPacket* original = front.packets[front.firstKept + i].get();
        const split::Mp3Frame& frame = frames[i];
        av::PacketPtr packet = av::makePacket();
        if (av_new_packet(packet.get(), int(frame.bytes.size())) < 0) {
            error = "Out of memory";
            return false;
        }
        std::memcpy(packet->data, frame.bytes.data(), frame.bytes.size());
        av_packet_copy_props(packet.get(), original);
        packet->duration = original->duration;
        const int bitrateByte = frame.bytes[2] >> 4;
        if (m_mp3BitrateByte < 0)
            m_mp3BitrateByte = bitrateByte;
        m_mp3Constant = m_mp3Constant && bitrateByte == m_mp3BitrateByte;
        m_mp3Bytes.push_back(uint32_t(frame.bytes.size()));
        if (!writePacket(packet.get(), error))
            return false;
    }
    return true;
}

bool SplitEncoder::fixFile(const std::string& path, std::string& error)
{
    if (m_codec != SplitCodec::Mp3 || m_infoOffset < 0)
        return true;
    const AVCodecContext& enc = *m_sink.audioEncoder();
    // The LAME tag counts the delay without the decoder's 529 samples, and the padding as what is
    // left of the last frames after the real samples.
    const int64_t delay = std::max<int64_t>(0, m_delay - 529);
    const int64_t padding = int64_t(m_mp3Bytes.size()) * m_frameSize - delay - m_samples;
    const std::vector<uint8_t> info =
        split::mp3InfoFrame(m_firstMp3, m_mp3Bytes, m_mp3Constant, int(delay),
                            int(std::max<int64_t>(0, padding)), int(enc.bit_rate / 1000));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(m_infoOffset);
    file.write(reinterpret_cast<const char*>(info.data()), std::streamsize(info.size()));
    file.flush();
    if (!file) {
        error = "Cannot write the header of \"" + m_output.file + "\"";
        return false;
    }
    return true;
}

} // namespace engine::pipeline
