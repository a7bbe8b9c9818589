// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Encoding one long sound on several cores. Audio encoders run on one thread each, so a single long
// file would convert on one core however many the machine has. The sink thread cuts the decoded
// samples into pieces on the encoder's frame boundaries; worker threads encode the pieces on encoders
// of their own, each starting a little early (and, for codecs that look ahead, ending a little late)
// so that its state has settled where its output is kept; the sink thread then muxes the kept
// packets in order into the one output and writes the whole stream's header facts.
//
// Pieces rather than one range per core: the decoder never runs more than a few pieces ahead of the
// encoders, so memory stays bounded and progress moves evenly, whatever the length of the file.

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "engine/av/ptr.h"
#include "engine/pipeline/run_control.h"
#include "engine/pipeline/split_join.h"
#include "engine/pipeline/task.h"

namespace engine::pipeline {

class EncodeSink;

// The codecs whose pieces can be joined, each with the join it needs.
enum class SplitCodec { None, Pcm, Flac, Alac, Mp3, Aac, Opus };

// Which join `encoder` needs in the format `muxer`, or None when its pieces cannot be joined (Vorbis:
// every encoder writes codebooks of its own, and a stream has room for one set).
SplitCodec splitCodecFor(const AVCodecContext& encoder, const AVOutputFormat& muxer);

// Whether the task gains from splitting: enough workers, a codec that joins, no video, no audio
// filter that carries state, and a sound longer than the plan's threshold.
bool shouldSplit(const TaskPlan& plan, const AVCodecContext& audio, bool hasVideo,
                 const AVOutputFormat& muxer, int64_t totalUs);

class SplitEncoder {
public:
    // `sink` has its audio encoder open and its file not yet opened (see prepareFile()).
    SplitEncoder(const TaskOutput& output, EncodeSink& sink, RunControl& control, int workers,
                 SplitCodec codec);
    ~SplitEncoder(); // stops and joins the workers
    SplitEncoder(const SplitEncoder&) = delete;
    SplitEncoder& operator=(const SplitEncoder&) = delete;

    // Before the sink opens its file: muxer options the join relies on.
    void prepareFile();
    void start();
    // The sink thread, for each audio frame in order. False with `error` set when encoding failed,
    // with `error` empty when the run was stopped.
    bool add(av::FramePtr frame, std::string& error);
    // At the end of the input: encodes what is left and muxes every piece.
    bool finish(std::string& error);
    // Once the sink has closed its file: writes what only the whole stream knows into its header.
    bool fixFile(const std::string& path, std::string& error);
    // Output time encoded so far, for progress; any thread.
    int64_t doneUs() const;

private:
    struct Piece;
    void worker();
    void encodePiece(Piece& piece);
    bool dispatch(bool last, std::string& error);
    bool muxReady(bool wait, std::string& error);
    bool muxFront(std::string& error);
    bool writePacket(AVPacket* packet, std::string& error);
    bool writeMp3(Piece& front, Piece* next, std::string& error);
    bool writeFlac(Piece& piece, size_t first, size_t end, std::string& error);
    void renumberFlac(Piece& piece);
    void updateMd5(const AVFrame& frame);

    const TaskOutput& m_output;
    EncodeSink& m_sink;
    RunControl& m_control;
    const int m_workerCount;
    const SplitCodec m_codec;
    int m_rate = 0;
    int m_frameSize = 0;
    int64_t m_delay = 0;     // the encoder's priming, in samples
    int64_t m_piece = 0;     // samples per piece, a whole number of frames
    int64_t m_before = 0;    // samples a piece's encoder starts early
    int64_t m_after = 0;     // samples a piece's encoder runs on past its end
    size_t m_joinWindow = 0; // frames an MP3 join may move to find room in the reservoir

    // Sink thread only.
    std::deque<std::shared_ptr<AVFrame>> m_window; // decoded frames some piece still needs
    int64_t m_samples = 0;
    int64_t m_dispatched = 0;                    // pieces handed out
    int m_opened = 0;                            // encoders opened
    std::vector<av::CodecContextPtr> m_encoders; // those handed on from piece to piece, but the sink's
    std::deque<std::unique_ptr<Piece>> m_pieces; // handed out, not yet muxed, in order
    bool m_wroteFirst = false;
    int64_t m_infoOffset = -1;
    split::Mp3Frame m_firstMp3;
    std::vector<uint32_t> m_mp3Bytes;
    bool m_mp3Constant = true;
    int m_mp3BitrateByte = -1;
    uint32_t m_flacMin = UINT32_MAX, m_flacMax = 0;
    std::unique_ptr<AVMD5, void (*)(void*)> m_md5{nullptr, av_free};
    int m_md5Bits = 16;
    std::vector<uint8_t> m_md5Packed; // 24- and 32-bit samples as the checksum reads them

    // Shared with the workers.
    std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: a piece to encode, or quit
    std::condition_variable m_ready; // sink: a piece done
    std::deque<Piece*> m_queue;
    std::vector<AVCodecContext*> m_spare; // encoders free to go on to another piece
    bool m_quit = false;
    std::atomic<int64_t> m_doneSamples{0};
    std::atomic<bool> m_cancel{false};
    std::vector<std::thread> m_threads;
};

} // namespace engine::pipeline
