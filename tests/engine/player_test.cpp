// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/player.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "common/media_fixtures.h"
#include "engine/filters/native_stage.h"
#include "engine/scheduler/event_hub.h"

using engine::Image;
using engine::PlayerEvent;
using engine::PlayState;
using engine::player::Player;
using namespace std::chrono_literals;

namespace {

// One entry per picture handed to the frame sink: its time and byte 1 of its centre pixel.
struct Shown {
    int64_t timeUs = 0;
    int centreGreen = 0;
};

class PlayerTest : public ::testing::Test {
protected:
    // Sets the dummy SDL audio driver, and the 0 leaves any driver already set in the environment
    // untouched.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    // The frame sink may run on a player thread, so m_shown is guarded by a mutex. m_events is
    // filled only when the test thread runs the dispatcher, through waitFor or runPending, so it
    // is read without a lock.
    PlayerTest()
    {
        m_hub->setPlayerHandler([this](const PlayerEvent& e) { m_events.push_back(e); });
        m_player.setFrameSink([this](const Image& frame, int64_t timeUs) {
            // The centre pixel is found by assuming 4 bytes per pixel: row height/2, then width/2
            // pixels in.
            const uint8_t* centre = frame.row(frame.height / 2) + (frame.width / 2) * 4;
            std::lock_guard lock(m_shownMutex);
            m_shown.push_back({timeUs, centre[1]});
        });
    }
    // stop runs in the body, before any member is destroyed. m_shown and m_events are declared
    // after m_player, so they are destroyed before it, and a still-running sink would write into a
    // freed vector. Detaching afterwards keeps late posts off the dispatcher.
    ~PlayerTest() override
    {
        m_player.stop();
        m_hub->detach();
    }

    // Runs queued handlers on this thread until done holds, returning false if the timeout passes
    // first. Tests use the false result to show that something never happened.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s)
    {
        return m_dispatcher.runUntil(done, timeout);
    }
    bool hasState(PlayState state) const
    {
        return std::any_of(m_events.begin(), m_events.end(), [&](const PlayerEvent& e) {
            return e.kind == PlayerEvent::Kind::State && e.state == state;
        });
    }
    std::vector<PlayState> states() const
    {
        std::vector<PlayState> out;
        for (const auto& e : m_events)
            if (e.kind == PlayerEvent::Kind::State)
                out.push_back(e.state);
        return out;
    }
    std::vector<int64_t> positions() const
    {
        std::vector<int64_t> out;
        for (const auto& e : m_events)
            if (e.kind == PlayerEvent::Kind::Position)
                out.push_back(e.positionUs);
        return out;
    }
    std::vector<Shown> shown()
    {
        std::lock_guard lock(m_shownMutex);
        return m_shown;
    }
    size_t shownCount()
    {
        std::lock_guard lock(m_shownMutex);
        return m_shown.size();
    }

    // Declared first so the clip files outlive the player that may still have one of them open.
    testmedia::TempDir m_dir;
    engine::QueueDispatcher m_dispatcher;
    std::shared_ptr<engine::scheduler::EventHub> m_hub =
        std::make_shared<engine::scheduler::EventHub>(m_dispatcher);
    // 3 is the player number; every event this player posts carries it, as the first test checks.
    Player m_player{m_hub, 3};
    std::vector<PlayerEvent> m_events;
    std::mutex m_shownMutex;
    std::vector<Shown> m_shown;
};

TEST_F(PlayerTest, PlaysAClipToItsEndWithPositionsAdvancing)
{
    const auto clip = testmedia::testClip(m_dir.path(), "clip.mp4", 1.0);
    // The false argument opens playing rather than paused; the seek tests pass true and get a
    // paused player.
    ASSERT_TRUE(m_player.open(clip.string(), false)) << m_player.lastError();
    EXPECT_TRUE(m_player.soundOn());
    ASSERT_TRUE(waitFor([&] { return hasState(PlayState::End); })) << "never reached the end";

    ASSERT_FALSE(m_events.empty());
    const PlayerEvent& opened = m_events.front();
    EXPECT_EQ(opened.kind, PlayerEvent::Kind::FileOpened);
    EXPECT_EQ(opened.player, 3);
    EXPECT_TRUE(opened.error.empty());
    EXPECT_EQ(opened.width, 320);
    EXPECT_EQ(opened.height, 240);
    EXPECT_NEAR(double(opened.durationUs), 1e6, 1e5);
    // Exactly Play then End: reaching the end must not add Stop or Pause states.
    EXPECT_EQ(states(), (std::vector<PlayState>{PlayState::Play, PlayState::End}));

    const auto pos = positions();
    ASSERT_GE(pos.size(), 3u);
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
    EXPECT_GE(pos.back(), 900000);

    const auto frames = shown();
    ASSERT_GE(frames.size(), 12u); // of 25; a loaded machine may drop some
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end(),
                               [](const Shown& a, const Shown& b) { return a.timeUs < b.timeUs; }));
    // framesShown counts the same pictures the sink received, so the two must agree exactly.
    EXPECT_EQ(m_player.framesShown(), int64_t(frames.size()));
    EXPECT_FALSE(m_player.currentFrame().isNull());

    m_player.stop();
    EXPECT_FALSE(m_player.isOpen());
    // The Stop state is posted by stop(); it reaches m_events only after the dispatcher runs.
    m_dispatcher.runPending();
    EXPECT_EQ(states().back(), PlayState::Stop);
}

TEST_F(PlayerTest, SoundOnlyAndPictureOnlyFilesPlayWithThePositionMoving)
{
    struct Case {
        const char* name;
        std::filesystem::path file;
        bool audio;
        bool video;
    };
    const Case cases[] = {
        {"sound only", testmedia::sineWav(m_dir.path(), 1.5), true, false},
        {"pictures only", testmedia::testClip(m_dir.path(), "silent.mp4", 1.5, 160, 120, false), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so hasState(End) cannot match the previous file's end.
        m_events.clear();
        ASSERT_TRUE(m_player.open(c.file.string(), false)) << m_player.lastError();
        EXPECT_EQ(m_player.hasAudio(), c.audio);
        EXPECT_EQ(m_player.hasVideo(), c.video);
        // Sound counts as on only when the file has an audio stream.
        EXPECT_EQ(m_player.soundOn(), c.audio);
        ASSERT_TRUE(waitFor([&] { return hasState(PlayState::End); }));
        const auto pos = positions();
        ASSERT_GE(pos.size(), 3u);
        EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
        // Both files last 1.5 s, so the last position must reach at least 1.4 s.
        EXPECT_GE(pos.back(), 1400000);
        // framesShown is non-zero only for the file with pictures.
        EXPECT_EQ(m_player.framesShown() > 0, c.video);
        m_player.stop();
    }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeGoesOnFromIt)
{
    const auto clip = testmedia::testClip(m_dir.path(), "long.mp4", 4.0, 160, 120);
    ASSERT_TRUE(m_player.open(clip.string(), false)) << m_player.lastError();
    // Waits until 0.3 s have played, so the pause lands mid-clip.
    ASSERT_TRUE(waitFor([&] { return m_player.position() >= 300000; }));
    m_player.pause();
    EXPECT_TRUE(m_player.paused());
    const int64_t held = m_player.position();
    const size_t shownAtPause = shownCount();
    // Nothing may move while paused; the window is only how long we look. A slow machine may still
    // show pictures that were due before the pause, but none from beyond the held position.
    EXPECT_FALSE(waitFor([&] { return m_player.position() != held; }, 400ms));
    const std::vector<Shown> pictures = shown();
    for (size_t i = shownAtPause; i < pictures.size(); ++i)
        EXPECT_LE(pictures[i].timeUs, held + 40000) << "a picture from beyond the pause was shown";

    m_player.togglePause();
    EXPECT_FALSE(m_player.paused());
    ASSERT_TRUE(waitFor([&] { return m_player.position() >= held + 200000; }));
    // Resuming goes on from the held position rather than jumping by the time spent paused.
    EXPECT_LT(m_player.position(), held + 400000 + 400000);
    m_dispatcher.runPending();
    EXPECT_EQ(states(), (std::vector<PlayState>{PlayState::Play, PlayState::Pause, PlayState::Resume}));
}

TEST_F(PlayerTest, SeekShowsThePictureAtTheTarget)
{
    const auto clip = testmedia::testClip(m_dir.path(), "seek.mp4", 4.0, 160, 120);
    ASSERT_TRUE(m_player.open(clip.string(), true)) << m_player.lastError();
    ASSERT_TRUE(waitFor([&] { return shownCount() >= 1; }))
        << "an open paused player shows its first picture";
    EXPECT_EQ(shown().front().timeUs, 0);

    // 2.5 s then 1.0 s, so both a forward and a backward seek are checked.
    for (int64_t target : {int64_t{2500000}, int64_t{1000000}}) {
        const size_t before = shownCount();
        m_player.seek(target);
        ASSERT_TRUE(waitFor([&] { return shownCount() > before; }));
        const int64_t landed = shown()[before].timeUs;
        EXPECT_GE(landed, target);
        // Allows at most 40 ms after the target, the length of one picture at 25 fps.
        EXPECT_LE(landed, target + 40000) << "the picture at the target, not the key frame before it";
        EXPECT_TRUE(m_player.paused());
        // While paused, the position reports the requested target exactly, not the time of the
        // picture shown.
        EXPECT_EQ(m_player.position(), target);
    }
    // A Position event for the last target must also reach the event handler.
    ASSERT_TRUE(waitFor([&] {
        const auto pos = positions();
        return !pos.empty() && pos.back() == 1000000;
    }));
}

TEST_F(PlayerTest, SeekLandsOnTheVeryPictureAtTheTargetAmongBFrames)
{
    // One key frame and B-frames, some of them referenced by none: the seek decodes its way from the
    // key frame without the unreferenced ones, but a picture at the target is never among the skipped.
    const auto clip = m_dir / "bframes.mp4";
    // -g 250 gives a single key frame for the 75 pictures, -bf 3 puts three B-frames between
    // references, and b-pyramid=none keeps every B-frame unreferenced.
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-pix_fmt",
                               "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-bf", "3",
                               "-b_strategy", "0", "-x264-params", "b-pyramid=none"},
                              clip);
    ASSERT_TRUE(m_player.open(clip.string(), true)) << m_player.lastError();
    ASSERT_TRUE(waitFor([&] { return shownCount() >= 1; }));
    // Eight pictures in a row: with three B-frames between references, every kind is the target once.
    for (int64_t frame = 40; frame < 48; ++frame) {
        // At 25 fps one picture lasts 40000 µs, so frames 40..47 start at 1.6 s .. 1.88 s.
        const int64_t target = frame * 40000;
        const size_t before = shownCount();
        m_player.seek(target);
        ASSERT_TRUE(waitFor([&] { return shownCount() > before; }));
        EXPECT_EQ(shown()[before].timeUs, target) << "picture " << frame;
    }
    // Played to its end, the file is read again from the place asked.
    m_player.seek(2800000);
    m_player.resume();
    ASSERT_TRUE(waitFor([&] { return hasState(PlayState::End); }));
    const size_t before = shownCount();
    // After End the file must be read again from the seek target, and the picture shown is exactly
    // the one at 1.6 s.
    m_player.seek(1600000);
    ASSERT_TRUE(waitFor([&] { return shownCount() > before; }));
    EXPECT_EQ(shown()[before].timeUs, 1600000);
}

TEST_F(PlayerTest, StopWaitsAndPlayOpensTheFileAgain)
{
    const auto clip = testmedia::testClip(m_dir.path(), "stop.mp4", 4.0, 160, 120);
    ASSERT_TRUE(m_player.open(clip.string(), false)) << m_player.lastError();
    ASSERT_TRUE(waitFor([&] { return shownCount() >= 3; }));
    m_player.stop();
    const size_t afterStop = shownCount();
    EXPECT_FALSE(m_player.isOpen());
    EXPECT_EQ(m_player.state(), PlayState::Stop);
    m_dispatcher.runPending();
    // Running pending jobs after stop must still add no picture: stop returns only once frames
    // stop arriving.
    EXPECT_EQ(shownCount(), afterStop) << "no picture after stop returned";

    // play reopens the file that stop closed.
    ASSERT_TRUE(m_player.play());
    ASSERT_TRUE(waitFor([&] { return shownCount() > afterStop; }));
    // The Stop between the two Play states shows that stop and play each post a state change.
    EXPECT_EQ(states(), (std::vector<PlayState>{PlayState::Play, PlayState::Stop, PlayState::Play}));
}

TEST_F(PlayerTest, ABrokenFileFailsWithAMessageNamingIt)
{
    const auto broken = m_dir / "broken.mp4";
    // Text with no media structure, so opening must fail.
    std::ofstream(broken) << "this is no media file at all";
    EXPECT_FALSE(m_player.open(broken.string(), false));
    EXPECT_FALSE(m_player.isOpen());
    EXPECT_NE(m_player.lastError().find("broken.mp4"), std::string::npos) << m_player.lastError();
    m_dispatcher.runPending();
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].kind, PlayerEvent::Kind::FileOpened);
    // The error is posted too, as the only event: a FileOpened that carries the same text as
    // lastError.
    EXPECT_EQ(m_events[0].error, m_player.lastError());
}

TEST_F(PlayerTest, ALiveFilterValueChangesThePicturesWithoutReopening)
{
    const auto grey = m_dir / "grey.mkv";
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=0x606060:size=160x120:rate=25:duration=6",
                               "-pix_fmt", "yuv420p", "-c:v", "ffv1"},
                              grey);
    // The atomic is registered with LiveValues, and the id it returns is put into the filter
    // string. The filter then reads the value as it changes, without reopening the file.
    auto brightness = std::make_shared<std::atomic<int>>(0);
    const int id = engine::filters::LiveValues::add(brightness);
    // Filters must be set before open so the stage is built with them.
    m_player.setVideoFilters("nativeeq=0:0:" + std::to_string(id) + ":0");
    ASSERT_TRUE(m_player.open(grey.string(), false)) << m_player.lastError();
    ASSERT_TRUE(waitFor([&] { return shownCount() >= 3; }));
    const int before = shown().back().centreGreen;
    const size_t changedAt = shownCount();

    *brightness = 80;
    // The flat grey centre must rise by more than 40 in byte 1 while the same file keeps playing.
    ASSERT_TRUE(waitFor([&] { return shown().back().centreGreen > before + 40; }))
        << "the picture stayed at " << before;
    EXPECT_FALSE(hasState(PlayState::End));
    EXPECT_GT(shownCount(), changedAt);
    // Unregisters the value; the atomic itself is kept alive by the shared_ptr.
    engine::filters::LiveValues::remove(id);
}

TEST_F(PlayerTest, TheVideoHookDrawsOnThePicturesShown)
{
    const auto grey = m_dir / "hooked.mkv";
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=0x202020:size=160x120:rate=25:duration=2",
                               "-pix_fmt", "yuv420p", "-c:v", "ffv1"},
                              grey);
    // The player plays on after this body until the fixture closes it, calling the hook: the count
    // must outlive the body, or the hook writes into whatever the stack holds by then.
    auto hooked = std::make_shared<std::atomic<int>>(0);
    m_player.setVideoHook([hooked](engine::HookInfo& info) {
        engine::Image& picture = *info.bitmap;
        // Paints the middle half of the rows and columns with 250 in every byte, over a background
        // of 0x20. The centre byte then exceeds 200 only in pictures the hook drew on.
        for (int y = picture.height / 4; y < picture.height * 3 / 4; ++y)
            std::fill_n(picture.row(y) + picture.width / 4 * picture.bytesPerPixel(),
                        picture.width / 2 * picture.bytesPerPixel(), uint8_t{250});
        ++*hooked;
    });
    ASSERT_TRUE(m_player.open(grey.string(), false)) << m_player.lastError();
    ASSERT_TRUE(waitFor([&] { return shownCount() >= 3; }));
    EXPECT_GE(hooked->load(), 3);
    for (const Shown& s : shown())
        EXPECT_GT(s.centreGreen, 200) << "at " << s.timeUs;
}

TEST(PlayerVolume, IsClampedToTheDeviceRange)
{
    engine::QueueDispatcher dispatcher;
    auto hub = std::make_shared<engine::scheduler::EventHub>(dispatcher);
    Player player(hub, 0);
    // A new player starts at 128, the top of the range.
    EXPECT_EQ(player.volume(), 128);
    // The volume is clamped to 0..128: 200 keeps 128, -5 keeps 0, and 64 is kept as given.
    for (auto [asked, kept] : {std::pair{200, 128}, std::pair{-5, 0}, std::pair{64, 64}}) {
        player.setVolume(asked);
        EXPECT_EQ(player.volume(), kept) << asked;
    }
    // Muting is a separate flag; it does not change the stored volume.
    player.setMuted(true);
    EXPECT_TRUE(player.muted());
}

} // namespace
