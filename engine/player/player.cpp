// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/player.h"

#include <SDL.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "engine/pipeline/run_control.h"
#include "engine/scheduler/event_hub.h"
#include "engine/util/rational.h"

namespace engine::player {

namespace {

// Position events are posted no more often than this, however often maybePostPosition() is
// reached.
constexpr auto kPositionEvery = std::chrono::milliseconds(150);
// The presenter never sleeps longer than this, so a pause, a stop or a due picture is seen at once.
constexpr auto kLongestWait = std::chrono::milliseconds(10);
// Sound is queued for the device this far ahead of the clock, and this much before the clock starts.
constexpr int64_t kSoundAheadUs = 1000000;
// The clock waits until sound reaching this far past the start point is queued, so playback after
// an open or a seek starts with sound in hand; e.g. after a seek to 30 s it starts once queued
// sound reaches 30.1 s, or at the end of the input.
constexpr int64_t kStartSoundUs = 100000;
// Below this much sound ahead, pictures are taken beyond kMaxPictures (up to the byte bound) to reach
// the sound queued behind them: the source sends sound in batches, later than the pictures of its time.
constexpr int64_t kLowSoundUs = 300000;
// Decoded pictures waiting for their time. Few: the live filters act on pictures not yet decoded, so
// every picture held here delays a filter change on the screen.
constexpr size_t kMaxPictures = 4;
// A second bound on held pictures, 32 << 20 bytes, which caps them even when low sound lets more
// than kMaxPictures in.
constexpr size_t kMaxPictureBytes = size_t{32} << 20;
// Capacity in items of the queue between the reading thread and the presenter; its byte bound is
// pipeline::kFrameQueueBytes.
constexpr size_t kQueueItems = 6;
// The clock follows the sound only when they part by more than this: following every device callback
// would make the pictures jitter with the device's buffer size.
constexpr int64_t kResyncUs = 20000;
// Buffer size asked of the device; the delay actually used comes from what SDL grants
// (have.samples).
constexpr int kDeviceSamples = 1024;
// Sound comes from the stage in frames of this many samples, so the sound queue and the clock's
// resync move in small steps: at 48000 Hz one frame is about 5.3 ms.
constexpr int kSoundFrameSamples = 256;

// Names the calling thread, so the reading and presenting threads can be told apart in system
// tools.
void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace

// One player's own SDL sound device. SDL counts the users of its audio subsystem, so every device
// brings it up and takes it down with itself.
class AudioOutput {
public:
    // Holds nothing until open(); the destructor then releases only what open() got.
    AudioOutput() = default;
    // The device is closed before the subsystem is released, since the device belongs to it;
    // m_init alone is set when init worked but the device did not open, and is still balanced
    // here.
    ~AudioOutput()
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device); // waits for a running callback
        if (m_init)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Copies would close the same device and release the subsystem twice.
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // On success `delayUs` is the length of the granted buffer, e.g. 1024 samples at 48000 Hz give
    // 1024 * 1000000 / 48000 = 21333 us; fillAudio() takes it as the lag between writing and
    // hearing. On failure `error` is set and the destructor still undoes whatever succeeded.
    bool open(Player& player, int rate, int channels, int64_t& delayUs, std::string& error)
    {
        // The program keeps SIGINT and SIGTERM for itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = std::string("The sound output could not be started: ") + SDL_GetError();
            return false;
        }
        // Set before the device is opened, so a failed open still releases the subsystem it
        // counted.
        m_init = true;
        // Signed 16-bit native samples match the AV_SAMPLE_FMT_S16 target startPipeline() asks of
        // the stage.
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        // The caller clamps channels to 1 or 2, so the narrowing is exact.
        want.channels = Uint8(channels);
        want.samples = kDeviceSamples;
        want.callback = &AudioOutput::callback;
        want.userdata = &player;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the device takes, so the player's format holds.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!m_device) {
            error = std::string("The sound device could not be opened: ") + SDL_GetError();
            return false;
        }
        // Uses the granted buffer size, not kDeviceSamples, since SDL may grant another.
        delayUs = int64_t(have.samples) * 1000000 / rate;
        return true;
    }

    // Called only from applyRunning(), under m_deviceMutex.
    void setPaused(bool paused) { SDL_PauseAudioDevice(m_device, paused ? 1 : 0); }

private:
    // Runs on SDL's audio thread and hands the device's buffer to the player named in userdata.
    static void SDLCALL callback(void* user, Uint8* stream, int len)
    {
        static_cast<Player*>(user)->fillAudio(stream, len);
    }

    SDL_AudioDeviceID m_device = 0;
    bool m_init = false;
};

// The hub receives every event this player posts; the slot tags each of them.
Player::Player(std::shared_ptr<scheduler::EventHub> hub, int slot) : m_hub(std::move(hub)), m_slot(slot) {}

// The threads are joined before the device closes, and closing waits for a running callback, so no
// callback reaches fillAudio() once destruction ends.
Player::~Player()
{
    if (m_open) {
        stopPipeline();
        m_audio.reset();
    }
}

// The sink is called from the presenter under the same lock, so a replaced sink is never called
// after this returns.
void Player::setFrameSink(FrameSink sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sink = std::move(sink);
}

// Any open file is stopped first; counters, the current image and the pause flag are reset before
// threads start, so the presenter and the clock see them from their first step. On failure a
// FileOpened event carrying the error is posted and m_open stays false.
bool Player::open(const std::string& file, bool paused)
{
    stop();
    m_lastError.clear();
    m_soundError.clear();
    m_file = file;
    m_shown = 0;
    m_dropped = 0;
    {
        std::lock_guard lock(m_frameMutex);
        m_current = Image{};
    }
    {
        std::lock_guard lock(m_clockMutex);
        m_paused = paused;
    }
    std::string error;
    PlayerEvent opened;
    opened.kind = PlayerEvent::Kind::FileOpened;
    opened.player = m_slot;
    // A non-null event marks a full open: startPipeline() fills it with the file's facts and posts
    // it.
    if (!startPipeline(0, error, &opened)) {
        stopPipeline();
        m_audio.reset();
        m_lastError = error;
        opened.error = error;
        m_hub->player(opened);
        return false;
    }
    m_open = true;
    postState(paused ? PlayState::Pause : PlayState::Play);
    return true;
}

// Two paths: on a seek (no event) with a reader kept by stopPipeline(false), the reader is
// restarted at startUs and handed to a new stage on the same control; otherwise a new control,
// stage and reader are made. Then targets are set, the queue, sound and clock are reset to
// startUs, and the reading and presenting threads start.
bool Player::startPipeline(int64_t startUs, std::string& error, PlayerEvent* opened)
{
    m_inputs.assign(1, pipeline::TaskInput{});
    m_inputs[0].file = m_file;
    if (startUs > 0)
        m_inputs[0].spec.startUs = startUs;
    // The stage's timestamps count from the start point; take() adds this to place each frame on
    // the player clock.
    m_startUs = startUs;
    if (!opened && m_reader && m_control) {
        // The reading thread has ended: the control and the reader are this thread's again.
        m_control->rearm();
        if (!m_reader->restart(startUs, error))
            return false;
        m_stage = std::make_unique<pipeline::SourceStage>(m_inputs, 0, *m_control);
        m_stage->adopt(std::move(m_reader));
    } else {
        m_reader.reset();
        m_control = std::make_unique<pipeline::RunControl>();
        m_stage = std::make_unique<pipeline::SourceStage>(m_inputs, 0, *m_control);
        pipeline::StreamChoice choice;
        choice.videoThreads = 2;
        if (!m_stage->open(choice, std::nullopt, error))
            return false;
    }
    m_stage->keepInputs();
    const pipeline::InputReader& reader = m_stage->first();
    if (opened) {
        m_hasAudio = reader.hasAudio();
        m_hasVideo = reader.hasVideo();
        m_durationUs = reader.durationUs();
        m_width = m_hasVideo ? reader.videoDecoder()->width : 0;
        m_height = m_hasVideo ? reader.videoDecoder()->height : 0;
        m_aspect = 0;
        // Display aspect from the sample aspect, 1.0 when unknown: 720x576 with 16:15 gives 720 *
        // 1.0667 / 576 = 1.333.
        if (m_width > 0 && m_height > 0) {
            const AVRational sar = reader.videoSampleAspect();
            const double sampleAspect = util::toDouble(sar).value_or(1.0);
            m_aspect = double(m_width) * sampleAspect / double(m_height);
        }
        if (!m_hasAudio && !m_hasVideo) {
            error = "\"" + m_file + "\" holds neither pictures nor sound that can be played";
            return false;
        }
        if (m_hasAudio) {
            const AVCodecContext& dec = *reader.audioDecoder();
            m_rate = dec.sample_rate;
            // Sound is asked of the stage in at most two channels: a 6-channel input is played as
            // 2, mono stays 1.
            m_channels = std::clamp(dec.ch_layout.nb_channels, 1, 2);
            m_audio = std::make_unique<AudioOutput>();
            std::string soundError;
            // Without a sound device the pictures still play, on the system clock.
            if (!m_audio->open(*this, m_rate, m_channels, m_deviceDelayUs, soundError)) {
                m_audio.reset();
                m_soundError = soundError;
            }
        }
    }
    // The device made at open survives seeks, so each new stage gets the same target again.
    if (m_audio) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, m_channels);
        const bool ok = m_stage->setAudioTarget(AV_SAMPLE_FMT_S16, layout, m_rate, kSoundFrameSamples, error);
        av_channel_layout_uninit(&layout);
        if (!ok)
            return false;
    }
    if (m_hasVideo) {
        pipeline::VideoTarget target;
        target.filter = m_filters;
        // Pictures arrive as YUV420P; showPicture() converts them to BGRA.
        target.formats = {AV_PIX_FMT_YUV420P};
        target.threads = 1;
        target.hook = m_hook;
        target.hookBitsPerPixel = 32;
        if (!m_stage->setVideoTarget(target, std::nullopt, error)) {
            error = "The video filters for \"" + m_file + "\" could not be set up: " + error;
            return false;
        }
        m_videoTimeBase = m_stage->videoOutput().timeBase;
        const AVRational rate = m_stage->videoOutput().frameRate;
        // 40000 us (25 per second) when the stage gives no usable rate; take() adds this to a
        // picture's time to find where it ends.
        m_frameUs = util::framePeriod(rate, AV_TIME_BASE_Q).value_or(40000);
    }
    if (opened) {
        opened->durationUs = m_durationUs;
        opened->width = m_width;
        opened->height = m_height;
        // Posted before any position event of the new file can be.
        m_hub->player(*opened);
    }

    // A fresh queue each run, since stopPipeline() aborts and drops the old one.
    m_queue = std::make_unique<pipeline::FrameQueue>(kQueueItems, pipeline::kFrameQueueBytes);
    {
        std::lock_guard lock(m_audioMutex);
        m_sound.clear();
        m_soundOffset = 0;
        // Starting at the start point makes "sound ahead" in present() zero until sound is queued.
        m_soundEndUs = startUs;
    }
    {
        std::lock_guard lock(m_clockMutex);
        m_clockBaseUs = startUs;
        m_clockStarted = false;
    }
    m_pictures.clear();
    m_picturesBytes = 0;
    m_lastPositionUs = -1;
    m_stopping = false;
    // An exception in the stage becomes the stage's error, which present() posts with the End
    // event.
    m_sourceThread = std::thread([this] {
        nameThread("wl-play-read");
        try {
            m_stage->run(*m_queue);
        } catch (const std::exception& e) {
            m_stage->fail(std::string("Playing \"") + m_file + "\" failed: " + e.what());
            m_queue->abort();
        }
    });
    m_presentThread = std::thread([this] {
        nameThread("wl-play-show");
        present();
    });
    return true;
}

// Stops both threads and empties every queue; unless `release` is false, the reader and control
// are dropped too, else both are kept for startPipeline() to reuse.
void Player::stopPipeline(bool release)
{
    m_stopping = true;
    {
        // Taking and releasing the lock after setting m_stopping means a presenter between its
        // predicate check and its sleep in waitWake() cannot miss the notify below.
        std::lock_guard lock(m_wakeMutex);
    }
    m_wake.notify_all();
    if (m_queue)
        m_queue->abort();
    if (m_control)
        m_control->stop();
    if (m_sourceThread.joinable())
        m_sourceThread.join();
    if (m_presentThread.joinable())
        m_presentThread.join();
    {
        std::lock_guard lock(m_clockMutex);
        m_clockStarted = false;
    }
    // With the clock stopped this pauses the device, so the callback stops taking sound.
    applyRunning();
    {
        std::lock_guard lock(m_audioMutex);
        m_sound.clear();
        m_soundOffset = 0;
    }
    m_pictures.clear();
    m_picturesBytes = 0;
    m_reader = release || !m_stage ? nullptr : m_stage->takeInput();
    m_stage.reset();
    m_queue.reset();
    // The control is kept only with the reader, since a seek restarts that reader under this same
    // control.
    if (!m_reader)
        m_control.reset();
}

// Resumes an open file that has not ended; otherwise opens the last file again from its start,
// unpaused. False with no file.
bool Player::play()
{
    if (m_open && m_state.load() != PlayState::End) {
        if (paused())
            resume();
        return true;
    }
    return !m_file.empty() && open(m_file, false);
}

// Freezes the clock at its current reading, which clockNowLocked() returns while paused.
void Player::pause()
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_clockMutex);
        if (m_paused)
            return;
        m_clockBaseUs = clockNowLocked();
        m_paused = true;
    }
    applyRunning();
    postState(PlayState::Pause);
}

// Only the wall reference moves, so the clock continues from where pause() froze it: paused at
// 5,000,000 us, it reads 5,200,000 us 200 ms after this.
void Player::resume()
{
    if (!m_open)
        return;
    {
        std::lock_guard lock(m_clockMutex);
        if (!m_paused)
            return;
        m_paused = false;
        m_clockWall = Clock::now();
    }
    applyRunning();
    postState(PlayState::Resume);
}

void Player::togglePause()
{
    if (paused())
        resume();
    else
        pause();
}

bool Player::paused() const
{
    std::lock_guard lock(m_clockMutex);
    return m_paused;
}

// Closes the device too, unlike a seek, which keeps it.
void Player::stop()
{
    if (!m_open)
        return;
    stopPipeline();
    m_audio.reset();
    m_open = false;
    postState(PlayState::Stop);
}

// The target is clamped to [0, duration]: -5 s becomes 0, and 12 s in a 10 s file becomes 10 s.
// The reader is kept across the restart; a failed restart stops the player. A player that had
// ended gets a fresh state event so listeners leave End.
void Player::seek(int64_t positionUs)
{
    if (!m_open)
        return;
    positionUs = std::max<int64_t>(0, positionUs);
    if (m_durationUs > 0)
        positionUs = std::min(positionUs, m_durationUs);
    const bool ended = m_state.load() == PlayState::End;
    stopPipeline(false);
    std::string error;
    if (!startPipeline(positionUs, error, nullptr)) {
        stopPipeline();
        m_audio.reset();
        m_lastError = error;
        m_open = false;
        postState(PlayState::Stop);
        return;
    }
    postPosition(positionUs);
    if (ended)
        postState(paused() ? PlayState::Pause : PlayState::Play);
}

Image Player::currentFrame() const
{
    std::lock_guard lock(m_frameMutex);
    return m_current;
}

// Clamped like seek targets, since the clock runs past the end until present() notices it.
int64_t Player::position() const
{
    int64_t t = std::max<int64_t>(0, clockNow());
    return m_durationUs > 0 ? std::min(t, m_durationUs) : t;
}

void Player::setMuted(bool muted)
{
    m_muted = muted;
}

// Scale 0 to SDL_MIX_MAXVOLUME, read by fillAudio() on SDL's thread.
void Player::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, SDL_MIX_MAXVOLUME);
}

// The caller holds m_clockMutex. Before the clock starts or while paused it reads the base;
// otherwise the base plus the wall time since m_clockWall.
int64_t Player::clockNowLocked() const
{
    if (!m_clockStarted || m_paused)
        return m_clockBaseUs;
    return m_clockBaseUs +
           std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_clockWall).count();
}

int64_t Player::clockNow() const
{
    std::lock_guard lock(m_clockMutex);
    return clockNowLocked();
}

// Starts the clock once; the device is unpaused after the lock is released, keeping the lock order
// of applyRunning().
void Player::startClock()
{
    {
        std::lock_guard lock(m_clockMutex);
        if (m_clockStarted)
            return;
        m_clockStarted = true;
        m_clockWall = Clock::now();
    }
    applyRunning();
}

// The device runs only while the clock runs and is not paused.
void Player::applyRunning()
{
    // The device lock of SDL is taken only here and in the callback, which takes the clock's lock
    // inside it; the clock's lock is never held while SDL's is asked for.
    std::lock_guard device(m_deviceMutex);
    bool running = false;
    {
        std::lock_guard lock(m_clockMutex);
        running = m_clockStarted && !m_paused;
    }
    if (m_audio)
        m_audio->setPaused(!running);
}

// Fills the device's buffer from the sound queue on SDL's thread. The buffer is zeroed first, so a
// shortfall, a mute or volume 0 plays silence, while sound is still consumed so its time passes.
// Full volume copies; lower volumes mix into the zeros, which scales. Afterwards the clock is
// pulled to the time being heard.
void Player::fillAudio(uint8_t* out, int bytes)
{
    std::memset(out, 0, size_t(bytes));
    const int sampleBytes = m_channels * 2;
    // 2 bytes per sample per channel: 4096 bytes of stereo are 1024 samples.
    const int wanted = bytes / sampleBytes;
    const bool muted = m_muted.load();
    const int volume = m_volume.load();
    int done = 0;
    int64_t firstUs = -1;
    {
        std::lock_guard lock(m_audioMutex);
        while (done < wanted && !m_sound.empty()) {
            const SoundFrame& sound = m_sound.front();
            const AVFrame& frame = *sound.frame;
            if (firstUs < 0)
                firstUs = sound.startUs + int64_t(m_soundOffset) * 1000000 / m_rate;
            const int count = std::min(wanted - done, frame.nb_samples - m_soundOffset);
            const uint8_t* from = frame.data[0] + size_t(m_soundOffset) * size_t(sampleBytes);
            uint8_t* to = out + size_t(done) * size_t(sampleBytes);
            if (!muted && volume >= SDL_MIX_MAXVOLUME)
                std::memcpy(to, from, size_t(count) * size_t(sampleBytes));
            else if (!muted && volume > 0)
                SDL_MixAudioFormat(to, from, AUDIO_S16SYS, Uint32(count * sampleBytes), volume);
            done += count;
            m_soundOffset += count;
            if (m_soundOffset >= frame.nb_samples) {
                m_sound.pop_front();
                m_soundOffset = 0;
            }
        }
    }
    if (firstUs < 0)
        return; // starved: the clock runs on by itself until sound comes
    // What is written now is heard after the device's buffer ahead of it.
    const int64_t heardUs = firstUs - m_deviceDelayUs;
    std::lock_guard lock(m_clockMutex);
    if (!m_clockStarted || m_paused)
        return;
    const int64_t now = clockNowLocked();
    // Clock at 1,000,000 us and sound heard at 1,025,000 us: the clock jumps to 1,025,000; a gap
    // of 15 ms is left alone.
    if (now - heardUs > kResyncUs || heardUs - now > kResyncUs) {
        m_clockBaseUs = heardUs;
        m_clockWall = Clock::now();
    }
}

// True when the whole wait passed, false as soon as stopping is set.
bool Player::waitWake(std::chrono::microseconds wait)
{
    std::unique_lock lock(m_wakeMutex);
    return !m_wake.wait_for(lock, wait, [&] { return m_stopping.load(); });
}

// The presenter loop: shows or drops pictures that are due, starts the clock once enough is in
// hand, pulls frames from the queue while under its bounds, and after the queue ends waits for the
// clock to pass the last frame's end before posting End with any stage error.
void Player::present()
{
    const bool sound = m_audio != nullptr;
    bool eof = false;
    bool firstShown = false;
    int64_t endUs = m_startUs;
    m_lastPositionWall = Clock::now();
    while (!m_stopping) {
        const int64_t now = clockNow();
        if (!m_pictures.empty()) {
            const PendingPicture& front = m_pictures.front();
            // The first picture after an open or a seek is shown at once, even when paused.
            if (!firstShown || front.timeUs <= now) {
                // A picture is dropped when the next one is also due: clock 1,100,000 us, front
                // 1,000,000, next 1,040,000 drops the front and counts it.
                const bool late = firstShown && m_pictures.size() > 1 && m_pictures[1].timeUs <= now;
                if (late)
                    ++m_dropped;
                else
                    showPicture(*front.frame, front.timeUs);
                firstShown = true;
                m_picturesBytes -= av::frameBytes(*front.frame);
                m_pictures.pop_front();
                // Loops without waiting so several due pictures are handled at once.
                continue;
            }
        }
        int64_t soundEndUs = 0;
        {
            std::lock_guard lock(m_audioMutex);
            soundEndUs = m_soundEndUs;
        }
        const bool clockStarted = [&] {
            std::lock_guard lock(m_clockMutex);
            return m_clockStarted;
        }();
        // Pictures are ready when there are none to wait for, the first is shown or input ended;
        // sound when there is no device, 100 ms is queued past the start or input ended.
        if (!clockStarted && (!m_hasVideo || firstShown || eof) &&
            (!sound || soundEndUs - m_startUs >= kStartSoundUs || eof))
            startClock();

        // Sleeps until the next picture is due, but between 1 ms and 10 ms.
        auto wait = std::chrono::microseconds(kLongestWait);
        if (!m_pictures.empty())
            wait = std::clamp(std::chrono::microseconds(m_pictures.front().timeUs - now),
                              std::chrono::microseconds(1000), wait);
        if (eof) {
            // endUs is the latest end of all frames taken, so the End event waits until everything
            // queued has played.
            if (m_pictures.empty() && now >= endUs) {
                std::string error = m_stage->error();
                postPosition(m_durationUs > 0 ? std::min(endUs, m_durationUs) : endUs);
                m_state = PlayState::End;
                PlayerEvent event;
                event.kind = PlayerEvent::Kind::State;
                event.player = m_slot;
                event.state = PlayState::End;
                event.error = std::move(error);
                m_hub->player(event);
                return;
            }
            waitWake(wait);
        } else if ((m_pictures.size() < kMaxPictures || (sound && soundEndUs - now < kLowSoundUs)) &&
                   m_picturesBytes < kMaxPictureBytes && soundEndUs - now < kSoundAheadUs) {
            pipeline::SourceFrame item;
            switch (m_queue->popFor(item, wait)) {
            case pipeline::FrameQueue::PopResult::Item:
                endUs = std::max(endUs, take(item));
                break;
            case pipeline::FrameQueue::PopResult::End:
                eof = true;
                break;
            case pipeline::FrameQueue::PopResult::Timeout:
                break;
            }
        } else {
            waitWake(wait);
        }
        maybePostPosition();
    }
}

// Places each frame on the player clock by adding m_startUs to its rescaled pts; pictures go to
// m_pictures, sound to m_sound under m_audioMutex. Sound pts count samples: pts 48000 at 48000 Hz
// is 1,000,000 us, and a 256-sample frame ends 5333 us later. Returns the latest end, 0 when every
// frame is null.
int64_t Player::take(pipeline::SourceFrame& item)
{
    int64_t endUs = 0;
    for (av::FramePtr& frame : item.frames) {
        if (!frame)
            continue;
        if (item.video) {
            const int64_t t = av_rescale_q(frame->pts, m_videoTimeBase, AV_TIME_BASE_Q) + m_startUs;
            endUs = std::max(endUs, t + m_frameUs);
            m_picturesBytes += av::frameBytes(*frame);
            m_pictures.push_back({std::move(frame), t});
        } else {
            const int64_t t = m_startUs + av_rescale(frame->pts, AV_TIME_BASE, m_rate);
            const int64_t end = t + av_rescale(frame->nb_samples, AV_TIME_BASE, m_rate);
            endUs = std::max(endUs, end);
            std::lock_guard lock(m_audioMutex);
            m_soundEndUs = std::max(m_soundEndUs, end);
            m_sound.push_back({std::move(frame), t});
        }
    }
    return endUs;
}

// Converts to 32-bit BGRA with a cached scaler, gives the sink the new image, then swaps it with
// m_current; the two buffers alternate and are reallocated only when the size changes. A picture
// is skipped, uncounted, when no scaler can be made.
void Player::showPicture(const AVFrame& frame, int64_t timeUs)
{
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                     frame.width, frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr));
    if (!m_sws)
        return;
    if (m_showImage.width != frame.width || m_showImage.height != frame.height ||
        m_showImage.bitsPerPixel != 32)
        m_showImage.allocate(frame.width, frame.height, 32);
    uint8_t* data[4] = {m_showImage.pixels.data(), nullptr, nullptr, nullptr};
    int linesize[4] = {m_showImage.stride, 0, 0, 0};
    sws_scale(m_sws.get(), frame.data, frame.linesize, 0, frame.height, data, linesize);
    {
        std::lock_guard lock(m_sinkMutex);
        if (m_sink)
            m_sink(m_showImage, timeUs);
    }
    {
        std::lock_guard lock(m_frameMutex);
        std::swap(m_current, m_showImage);
    }
    ++m_shown;
}

// m_state is set before posting, so a listener that asks the player sees the posted state.
void Player::postState(PlayState state)
{
    m_state = state;
    PlayerEvent event;
    event.kind = PlayerEvent::Kind::State;
    event.player = m_slot;
    event.state = state;
    m_hub->player(event);
}

void Player::postPosition(int64_t positionUs)
{
    PlayerEvent event;
    event.kind = PlayerEvent::Kind::Position;
    event.player = m_slot;
    event.positionUs = positionUs;
    m_hub->player(event);
}

// Posts at most every kPositionEvery, and only positions past the last posted.
void Player::maybePostPosition()
{
    const auto wall = Clock::now();
    if (wall - m_lastPositionWall < kPositionEvery)
        return;
    m_lastPositionWall = wall;
    // The clock may step back a little when it meets the sound again; the position track must not.
    const int64_t t = position();
    if (t <= m_lastPositionUs)
        return;
    m_lastPositionUs = t;
    postPosition(t);
}

// Checks that the audio subsystem can start without keeping a device; the caller gets SDL's reason
// when it cannot.
bool soundOutputAvailable(std::string& error)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("The sound output could not be started: ") + SDL_GetError();
        return false;
    }
    // The subsystem is counted: a player that holds it keeps it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

} // namespace engine::player
