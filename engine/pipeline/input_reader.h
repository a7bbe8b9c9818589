// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One input of a task: opened safely, its audio and video streams chosen, decoders opened, the asked
// start sought. Hands out decoded frames with their time in microseconds from the asked start.
// Owned by the task's source stage.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/av/ptr.h"
#include "engine/io/input.h"
#include "engine/options/task_spec.h"
#include "engine/pipeline/input_source.h"

namespace engine::dvd {
class DvdTitleInput;
}

namespace engine::pipeline {

struct StreamChoice {
    bool wantAudio = true;
    bool wantVideo = true;
    const std::vector<options::StreamMap>* maps = nullptr; // "-map" of the output; only input 0 uses it
    int videoThreads = 1;
};

class InputReader {
public:
    InputReader(InputSource source, options::InputSpec spec);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // A capture device recorded alongside this one (a screen's sound): its streams join this reader's,
    // read at the same time rather than after it. Before open(); only for a capture input.
    void addCompanion(InputSource source, options::InputSpec spec);
    // `interrupter` (the run's control) must outlive the reader.
    bool open(io::Interrupter* interrupter, const StreamChoice& choice, std::string& error);
    bool hasAudio() const { return m_audio != nullptr; }
    bool hasVideo() const { return m_video != nullptr; }
    AVCodecContext* audioDecoder() const { return m_audio.get(); }
    AVCodecContext* videoDecoder() const { return m_video.get(); }
    AVRational videoFrameRate() const { return m_frameRate; }
    AVRational videoSampleAspect() const;
    // Microseconds this input contributes: its "-t", else its length after the start; 0 if unknown.
    int64_t durationUs() const;
    const AVFormatContext* format() const { return m_format.get(); }
    // True when durationUs() is only the container's guess from the bit rate.
    bool durationGuessed() const;

    // Reads to the end (or until `frame` returns false) and calls `frame` with each decoded frame,
    // whether it is video, and its start in microseconds from the asked start. Returns false with
    // `error` set on a read or decode failure; false with `error` empty when `frame` stopped it.
    bool run(const std::function<bool(AVFrame&, bool video, int64_t timeUs)>& frame, std::string& error);
    // Reads again from `startUs` (from the start of the file) with the decoders it has, as a reader
    // opened with that start would; after a run ended or was stopped, on the thread that runs it next.
    bool restart(int64_t startUs, std::string& error);

    const std::string& file() const { return m_file; }

private:
    av::InputFormatPtr openCapture(io::Interrupter* interrupter, std::string& error);
    bool openDecoder(int index, int threads, av::CodecContextPtr& out, std::string& error);
    // Drops what the decoders hold. Out of line, so that the thread checker's suppression can name it.
    [[gnu::noinline]] void flushDecoders();
    // Seeks to the key frame before the asked start and sets up the skipping of the pictures before it.
    int seekToStart(bool always);
    bool drain(AVCodecContext* codec, int streamIndex,
               const std::function<bool(AVFrame&, bool video, int64_t timeUs)>& frame, std::string& error,
               bool& stop);
    // Counts a damaged packet or picture the decoder refused; false with `error` set once the file
    // is mostly damaged.
    bool skipDamaged(int code, std::string& error);
    // False with `error` set when more than two thirds of what was decoded so far (all of it, once
    // `ended`) failed.
    bool withinDamageLimit(bool ended, std::string& error) const;
    // Hands one decoded (and, for a DVD title, treated) frame to `frame` with its time.
    bool deliver(AVFrame& decoded, bool video, int streamIndex,
                 const std::function<bool(AVFrame&, bool video, int64_t timeUs)>& frame);
    bool openDvd(io::Interrupter* interrupter, std::string& error);
    int readPacket(AVPacket* packet);

    io::Interrupter* m_interrupter = nullptr;
    InputSource m_source;
    std::string m_file;
    options::InputSpec m_spec;
    std::vector<std::pair<InputSource, options::InputSpec>> m_companions;
    // Declared before the format context: a DVD title owns the I/O its demuxer reads through.
    std::unique_ptr<dvd::DvdTitleInput> m_dvd;
    av::InputFormatPtr m_format;
    av::CodecContextPtr m_audio;
    av::CodecContextPtr m_video;
    int m_audioIndex = -1;
    int m_videoIndex = -1;
    AVRational m_frameRate{25, 1};
    int64_t m_originUs = 0; // the file's start time plus the asked start
    // After a seek, the video packets that end before the asked start (in the stream's time base, below
    // this) are decoded only as far as later pictures need them; see run().
    int64_t m_skipBeforePts = AV_NOPTS_VALUE;
    int64_t m_nextAudioUs = 0;
    av::FramePtr m_frame;
    // Of the current run: frames decoded, and packets or frames skipped as damaged.
    int64_t m_framesDecoded = 0;
    int64_t m_damaged = 0;
    int m_lastDamage = 0;
};

} // namespace engine::pipeline
