// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A media player for the program's preview windows. The task's source stage reads, decodes and filters
// the file on a thread of its own; a presenter thread hands each picture to the program's sink when its
// time comes and feeds the sound to the player's own SDL audio device, whose clock drives the picture
// (files without sound run on the system clock). Events reach the program through an EventHub.
//
// Every public function belongs to the program's thread. The frame sink and the video hook run on the
// player's threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/events.h"
#include "engine/image.h"
#include "engine/pipeline/source_stage.h"

namespace engine::scheduler {
class EventHub;
}

namespace engine::player {

class AudioOutput;

class Player {
public:
    // The picture (32 bits, B G R A) and its time in microseconds from the start of the file; the
    // picture is valid only during the call.
    using FrameSink = std::function<void(const Image& frame, int64_t timeUs)>;

    // `slot` tells this player's events apart from those of the program's other players.
    Player(std::shared_ptr<scheduler::EventHub> hub, int slot);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Set before open; they apply to the next open.
    void setVideoFilters(std::string graph) { m_filters = std::move(graph); }
    const std::string& videoFilters() const { return m_filters; }
    void setVideoHook(std::function<void(HookInfo&)> hook) { m_hook = std::move(hook); }
    void setFrameSink(FrameSink sink);

    // Opens a file (or any input the encoder takes, such as a DVD title) and starts playing it, or
    // holds it at its first picture when `paused`. The file-opened event is posted before this returns.
    // False with lastError() set when the file cannot be played; an open player is stopped first.
    bool open(const std::string& file, bool paused);
    // Resumes a paused player, or opens the last file again after a stop or the end.
    bool play();
    void pause();
    void resume();
    void togglePause();
    // Stops playing and waits for the player's threads. Nothing runs on them after this returns.
    void stop();
    // Moves to `positionUs`: the next picture shown is the first one at or after it. Keeps the pause.
    void seek(int64_t positionUs);

    bool isOpen() const { return m_open; }
    bool paused() const;
    PlayState state() const { return m_state.load(); }
    const std::string& lastError() const { return m_lastError; }
    int64_t durationUs() const { return m_durationUs; }
    bool hasAudio() const { return m_hasAudio; }
    bool hasVideo() const { return m_hasVideo; }
    int videoWidth() const { return m_width; }
    int videoHeight() const { return m_height; }
    // Display aspect ratio (width / height with the sample aspect applied); 0 without a picture.
    double aspectRatio() const { return m_aspect; }
    // The picture shown last, a null image before the first one.
    Image currentFrame() const;
    // Microseconds from the start of the file of what is being heard and seen.
    int64_t position() const;

    void setMuted(bool muted);
    bool muted() const { return m_muted.load(); }
    // 0 (silent) to 128 (as recorded); values outside are clamped.
    void setVolume(int volume);
    int volume() const { return m_volume.load(); }

    // Whether the sound goes to a device (false without sound, or when no device could be opened: the
    // pictures then run on the system clock).
    bool soundOn() const { return m_audio != nullptr; }
    // Why the file's sound has no device since the last open; empty when it has one or has no sound.
    const std::string& soundError() const { return m_soundError; }

    // Pictures shown and dropped as too late since the last open.
    int64_t framesShown() const { return m_shown.load(); }
    int64_t framesDropped() const { return m_dropped.load(); }

    // Called on the sound device's thread: fills `bytes` bytes of `out` and keeps the clock in step.
    void fillAudio(uint8_t* out, int bytes);

private:
    using Clock = std::chrono::steady_clock;
    struct SoundFrame {
        av::FramePtr frame;
        int64_t startUs = 0;
    };
    struct PendingPicture {
        av::FramePtr frame;
        int64_t timeUs = 0;
    };

    // `opened` is filled and posted on the first start of a file; null for a seek.
    bool startPipeline(int64_t startUs, std::string& error, PlayerEvent* opened);
    // Stops the threads of the run; the open file is kept for a seek unless `release`.
    void stopPipeline(bool release = true);
    void present();
    // Files the item's frames for showing and hearing; returns where they end (microseconds).
    int64_t take(pipeline::SourceFrame& item);
    void showPicture(const AVFrame& frame, int64_t timeUs);
    void postState(PlayState state);
    void postPosition(int64_t positionUs);
    void maybePostPosition();
    bool waitWake(std::chrono::microseconds wait);

    // The clock: media time `m_clockBaseUs` at `m_clockWall`, moving while started and not paused.
    int64_t clockNow() const;
    int64_t clockNowLocked() const;
    void startClock();
    // Lets the sound device run exactly while the clock does.
    void applyRunning();

    std::shared_ptr<scheduler::EventHub> m_hub;
    int m_slot;
    std::string m_filters;
    std::function<void(HookInfo&)> m_hook;

    std::string m_file;
    bool m_open = false;
    std::atomic<PlayState> m_state{PlayState::Stop};
    std::string m_lastError;
    std::string m_soundError;
    int64_t m_durationUs = 0;
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    int m_width = 0;
    int m_height = 0;
    double m_aspect = 0;

    // The reading side of one run (from an open or a seek to its end or the next seek).
    std::vector<pipeline::TaskInput> m_inputs;
    std::unique_ptr<pipeline::RunControl> m_control;
    // The open file between runs: a seek reads it again from the new place with the decoders it has,
    // instead of opening it anew. Its reads ask m_control, so it goes before m_control does.
    std::unique_ptr<pipeline::InputReader> m_reader;
    std::unique_ptr<pipeline::SourceStage> m_stage;
    std::unique_ptr<pipeline::FrameQueue> m_queue;
    std::thread m_sourceThread;
    std::thread m_presentThread;
    int64_t m_startUs = 0;
    AVRational m_videoTimeBase{1, AV_TIME_BASE};
    int64_t m_frameUs = 40000;
    int m_rate = 0;
    int m_channels = 0;
    std::unique_ptr<AudioOutput> m_audio;

    // Wakes the presenter for a stop, a pause or a resume.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping{false};

    std::mutex m_deviceMutex;
    mutable std::mutex m_clockMutex;
    bool m_paused = false;
    bool m_clockStarted = false;
    int64_t m_clockBaseUs = 0;
    Clock::time_point m_clockWall;
    int64_t m_deviceDelayUs = 0;

    // Sound waiting for the device: interleaved frames, the first partly played.
    std::mutex m_audioMutex;
    std::deque<SoundFrame> m_sound;
    int m_soundOffset = 0;    // samples of the first frame already played
    int64_t m_soundEndUs = 0; // media time where the queued sound ends
    std::atomic<bool> m_muted{false};
    std::atomic<int> m_volume{128};

    // Presenter only.
    std::deque<PendingPicture> m_pictures;
    size_t m_picturesBytes = 0;
    av::SwsPtr m_sws;
    Image m_showImage;
    Clock::time_point m_lastPositionWall;
    int64_t m_lastPositionUs = -1;

    mutable std::mutex m_frameMutex;
    Image m_current;
    std::mutex m_sinkMutex;
    FrameSink m_sink;

    std::atomic<int64_t> m_shown{0};
    std::atomic<int64_t> m_dropped{0};
};

// Whether the players' sound output can start, asked before a command that will need a player.
// False with `error` saying why. The program's thread.
bool soundOutputAvailable(std::string& error);

} // namespace engine::player
