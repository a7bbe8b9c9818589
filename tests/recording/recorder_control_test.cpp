// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "recording/recorder_control.h"
#include "recording/region_selection.h"

namespace {

using namespace wavelorn;

// Records the calls and moves through the states as the engine's task does; a stop ends at once.
class FakeRecording : public Recording {
public:
    // A set failStart makes start fail with that message and leave the state as it was; otherwise
    // the recording begins at once.
    Status start(const RecordingRequest&, const QString&) override
    {
        calls.push_back("start");
        if (failStart)
            return Failure{QStringLiteral("Cannot open output")};
        m_state = RecordState::Recording;
        return {};
    }
    void pause() override
    {
        calls.push_back("pause");
        m_state = RecordState::Paused;
    }
    void resume() override
    {
        calls.push_back("resume");
        m_state = RecordState::Recording;
    }
    void stop(bool wait) override
    {
        // The wait flag is logged as "stop-wait" or "stop", so tests can tell the stop paths
        // apart.
        calls.push_back(wait ? "stop-wait" : "stop");
        m_state = RecordState::Idle;
    }
    RecordState state() const override { return m_state; }

    // Every call in order, compared with the expected sequence.
    std::vector<std::string> calls;
    bool failStart = false;

private:
    RecordState m_state = RecordState::Idle;
};

// PauseResume pauses or resumes depending on the current state, and Record on a paused recording
// resumes it, reported as Resumed, keeping the first file name; the Stop hot key stops with
// waiting, and the name can still be read afterwards.
TEST(RecorderControl, RecordPauseResumeAndStop)
{
    FakeRecording fake;
    RecorderControl control(fake);
    EXPECT_EQ(control.record({}, QStringLiteral("/tmp/r.mp4")).value(),
              RecorderControl::RecordResult::Started);
    EXPECT_EQ(control.recordingFileName(), QStringLiteral("/tmp/r.mp4"));
    control.hotKey(HotKey::PauseResume);
    EXPECT_EQ(control.state(), RecordState::Paused);
    control.hotKey(HotKey::PauseResume);
    EXPECT_EQ(control.state(), RecordState::Recording);
    // A third press pauses again, so the next record call finds a paused recording.
    control.hotKey(HotKey::PauseResume);
    // The Record button resumes a paused recording instead of starting another.
    EXPECT_EQ(control.record({}, QStringLiteral("/tmp/other.mp4")).value(),
              RecorderControl::RecordResult::Resumed);
    control.hotKey(HotKey::Stop);
    EXPECT_EQ(control.state(), RecordState::Idle);
    EXPECT_EQ(control.recordingFileName(), QStringLiteral("/tmp/r.mp4"));
    const std::vector<std::string> want = {"start", "pause", "resume", "pause", "resume", "stop-wait"};
    EXPECT_EQ(fake.calls, want);
}

// While idle, neither hot key nor the Stop button reaches the recording at all.
TEST(RecorderControl, HotKeysAndStopDoNothingWhileIdle)
{
    FakeRecording fake;
    RecorderControl control(fake);
    control.hotKey(HotKey::PauseResume);
    control.hotKey(HotKey::Stop);
    control.stopClicked();
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(control.state(), RecordState::Idle);
}

// Cancel returns true, closing, only when idle; on a paused recording it stops with waiting and
// returns false.
TEST(RecorderControl, CancelClosesWhenIdleAndFinishesARecording)
{
    FakeRecording fake;
    RecorderControl control(fake);
    EXPECT_TRUE(control.cancelClicked());
    ASSERT_TRUE(control.record({}, QStringLiteral("/tmp/r.mp4")));
    control.hotKey(HotKey::PauseResume);
    EXPECT_FALSE(control.cancelClicked());
    EXPECT_EQ(fake.calls.back(), "stop-wait");
    EXPECT_EQ(control.state(), RecordState::Idle);
}

// The Stop button, unlike the Stop hot key and Cancel, stops without waiting.
TEST(RecorderControl, StopButtonDoesNotWait)
{
    FakeRecording fake;
    RecorderControl control(fake);
    ASSERT_TRUE(control.record({}, QStringLiteral("/tmp/r.mp4")));
    control.stopClicked();
    EXPECT_EQ(fake.calls.back(), "stop");
}

// A failed start passes the engine's message through, clears the file name left from the earlier
// recording, and stays idle.
TEST(RecorderControl, AFailedStartLeavesNoFileAndStaysIdle)
{
    FakeRecording fake;
    RecorderControl control(fake);
    ASSERT_TRUE(control.record({}, QStringLiteral("/tmp/r.mp4")));
    control.hotKey(HotKey::Stop);
    fake.failStart = true;
    const Result<RecorderControl::RecordResult> failed = control.record({}, QStringLiteral("/tmp/s.mp4"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), QStringLiteral("Cannot open output"));
    EXPECT_TRUE(control.recordingFileName().isEmpty());
    EXPECT_EQ(control.state(), RecordState::Idle);
}

// A gesture: press at the first point, move through the rest, release at the last.
struct Drag {
    const char* name;
    std::vector<std::pair<int, int>> points;
    RegionSelection::Outcome outcome;
    // The expected rectangle as x, y, width, height; it is compared even when the drag is refused.
    RegionRect region;
    bool regionOk;
};

// Either drag direction gives the same rectangle: (10,20) to (110,71) is x 10, y 20, width 100,
// height 51. A side of zero keeps the selector open with RegionOK false, though the rectangle is
// still stored, and every release ends the drag.
TEST(RegionSelection, DragsTable)
{
    using O = RegionSelection::Outcome;
    const Drag drags[] = {
        {"top left to bottom right", {{10, 20}, {50, 40}, {110, 71}}, O::Accept, {10, 20, 100, 51}, true},
        {"bottom right to top left", {{110, 71}, {50, 40}, {10, 20}}, O::Accept, {10, 20, 100, 51}, true},
        {"click without moving", {{30, 30}, {30, 30}}, O::KeepOpen, {30, 30, 0, 0}, false},
        {"zero width", {{30, 30}, {30, 60}}, O::KeepOpen, {30, 30, 0, 30}, false},
        {"zero height", {{30, 30}, {80, 30}}, O::KeepOpen, {30, 30, 50, 0}, false},
    };
    for (const Drag& d : drags) {
        RegionSelection s;
        s.begin();
        s.press(RegionSelection::Button::Left, d.points.front().first, d.points.front().second);
        for (size_t i = 1; i < d.points.size(); ++i)
            s.move(d.points[i].first, d.points[i].second);
        EXPECT_EQ(s.release(d.points.back().first, d.points.back().second), d.outcome) << d.name;
        EXPECT_EQ(s.PRegion, d.region) << d.name;
        EXPECT_EQ(s.RegionOK, d.regionOk) << d.name;
        EXPECT_FALSE(s.SelectRegion1) << d.name;
    }
}

// Before a press, Shape1 and Shape2 follow the pointer's x and y; only a left press starts a drag,
// after which Shape3 and Shape4 follow the pointer while Shape1 stays at the press point.
TEST(RegionSelection, LinesFollowThePointerAndOnlyTheLeftButtonDrags)
{
    RegionSelection s;
    s.begin();
    s.move(5, 7);
    EXPECT_TRUE(s.Shape1.visible && s.Shape2.visible);
    EXPECT_EQ(s.Shape1.position, 5);
    EXPECT_EQ(s.Shape2.position, 7);
    EXPECT_FALSE(s.Shape3.visible || s.Shape4.visible);

    s.press(RegionSelection::Button::Other, 5, 7);
    EXPECT_FALSE(s.SelectRegion1);
    s.press(RegionSelection::Button::Left, 5, 7);
    s.move(40, 50);
    EXPECT_TRUE(s.Shape3.visible && s.Shape4.visible);
    EXPECT_EQ(s.Shape3.position, 40);
    EXPECT_EQ(s.Shape4.position, 50);
    EXPECT_EQ(s.Shape1.position, 5);

    // After a failed drag the cross-hairs follow the pointer again.
    s.move(40, 7);
    // (40,7) has zero height from the press at (5,7), so the drag is refused and the selector
    // stays open.
    EXPECT_EQ(s.release(40, 7), RegionSelection::Outcome::KeepOpen);
    s.move(60, 70);
    EXPECT_EQ(s.Shape1.position, 60);
    EXPECT_FALSE(s.Shape3.visible);
}

// The first line gives the pointer position; the area line, width x height from the press (13 - 3
// = 10, 24 - 4 = 20), appears only during a drag, followed by a 40-dash rule and the last text.
TEST(RegionSelection, HintShowsTheAreaOnlyOnceItHasBothSides)
{
    RegionSelection s;
    s.begin();
    const QString rule(40, QLatin1Char('-'));
    s.move(3, 4);
    EXPECT_EQ(s.hint(3, 4, QStringLiteral("Selected Area"), QStringLiteral("Draw")),
              QStringLiteral("X: 3 Y: 4\n") + rule + QStringLiteral("\nDraw"));
    s.press(RegionSelection::Button::Left, 3, 4);
    s.move(13, 24);
    EXPECT_EQ(s.hint(13, 24, QStringLiteral("Selected Area"), QStringLiteral("Draw")),
              QStringLiteral("X: 13 Y: 24\nSelected Area : 10 x 20\n") + rule + QStringLiteral("\nDraw"));
}

} // namespace
