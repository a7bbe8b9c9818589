// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>

#include <thread>

#include "engine/pipeline/audio_convert.h"
#include "engine/pipeline/bounded_queue.h"
#include "engine/scheduler/event_hub.h"
#include "engine/scheduler/task_pool.h"

namespace {

// The rows fix the rule this test expects. A count of 0 comes when only one task runs at a time,
// when there is a single video task, or when there are none. Otherwise the cores are split among
// the smaller of parallel and videoTasks, rounded down but never below 1. For example, 8 cores
// over 3 tasks gives 2, and 2 cores over 4 tasks gives 1.
TEST(VideoThreads, OneVideoTaskTakesTheMachineSeveralShareIt)
{
    struct Case {
        int parallel, videoTasks, cores, expected;
    };
    for (const Case& c : {Case{1, 5, 8, 0}, Case{4, 1, 8, 0}, Case{2, 2, 8, 4}, Case{4, 3, 8, 2},
                          Case{4, 4, 2, 1}, Case{8, 8, 4, 1}, Case{3, 0, 4, 0}})
        EXPECT_EQ(engine::scheduler::videoThreadsPerTask(c.parallel, c.videoTasks, c.cores), c.expected)
            << c.parallel << " " << c.videoTasks << " " << c.cores;
}

TEST(Volume, ScalesAndClipsEverySampleFormat)
{
    // S16 with gain 1.5: 1000 becomes 1500, while 30000 would be 45000 and is clipped to 32767
    // (and -45000 to -32768) rather than wrapping.
    int16_t s16[4] = {1000, -1000, 30000, -30000};
    uint8_t* p16[] = {reinterpret_cast<uint8_t*>(s16)};
    engine::pipeline::applyVolume(p16, 1, 4, AV_SAMPLE_FMT_S16, 1.5);
    EXPECT_EQ(s16[0], 1500);
    EXPECT_EQ(s16[1], -1500);
    EXPECT_EQ(s16[2], 32767);
    EXPECT_EQ(s16[3], -32768);

    // Planar float keeps one buffer per channel, so both planes must be scaled: 0.5 * 0.5 = 0.25
    // in the left plane and 1.0 * 0.5 = 0.5 in the right.
    float left[2] = {0.5f, -0.25f}, right[2] = {1.0f, 0.0f};
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(left), reinterpret_cast<uint8_t*>(right)};
    engine::pipeline::applyVolume(planes, 2, 2, AV_SAMPLE_FMT_FLTP, 0.5);
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    EXPECT_FLOAT_EQ(right[0], 0.5f);

    // U8 is offset around 128, so 128 is silence and stays 128 under any gain; 255 and 0 doubled
    // around that centre fall outside 0..255 and clip to the ends.
    uint8_t u8[3] = {128, 255, 0};
    uint8_t* pu8[] = {u8};
    engine::pipeline::applyVolume(pu8, 1, 3, AV_SAMPLE_FMT_U8, 2.0);
    EXPECT_EQ(u8[0], 128);
    EXPECT_EQ(u8[1], 255);
    EXPECT_EQ(u8[2], 0);

    // 2^30 * 4 = 2^32 does not fit in int32_t, so the result must clip to INT32_MAX rather than
    // overflow.
    int32_t s32[1] = {1 << 30};
    uint8_t* p32[] = {reinterpret_cast<uint8_t*>(s32)};
    engine::pipeline::applyVolume(p32, 1, 1, AV_SAMPLE_FMT_S32, 4.0);
    EXPECT_EQ(s32[0], INT32_MAX);
}

TEST(BoundedQueue, EndsAfterWhatIsQueuedOnCloseAndAtOnceOnAbort)
{
    // Capacity 2 against 100 pushes makes the producer block and wake many times while the loop
    // below drains it.
    engine::pipeline::BoundedQueue<int> queue(2);
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(queue.push(i));
        // close lets pop hand out whatever is still queued and only then return an empty optional,
        // which ends the while loop below.
        queue.close();
    });
    int expected = 0;
    while (auto v = queue.pop())
        EXPECT_EQ(*v, expected++);
    producer.join();
    EXPECT_EQ(expected, 100);

    // A queue holds at least two items; the third push waits until the abort wakes it.
    engine::pipeline::BoundedQueue<int> blocked(2);
    ASSERT_TRUE(blocked.push(1));
    ASSERT_TRUE(blocked.push(2));
    // The queue is full, so this push blocks; the abort on the main thread must wake it and make
    // it return false.
    std::thread stuck([&] { EXPECT_FALSE(blocked.push(3)); });
    blocked.abort();
    stuck.join();
    // Two items are still queued, yet after abort pop returns nothing at once instead of draining
    // them.
    EXPECT_FALSE(blocked.pop().has_value());
}

TEST(BoundedQueue, HoldsNoMoreThanItsCostButAlwaysOneItem)
{
    // The second argument bounds the summed cost of queued items, separately from the item count
    // of 16.
    engine::pipeline::BoundedQueue<int> queue(16, 100);
    ASSERT_TRUE(queue.push(1, 500)); // larger than the bound, alone: let in
    EXPECT_EQ(queue.pop(), 1);
    // A cost of 60 is under the bound of 100, so this push goes through at once.
    ASSERT_TRUE(queue.push(2, 60));
    // 60 + 60 is over the bound: this push waits until the abort releases it without the item.
    std::atomic<bool> started = false;
    std::thread producer([&] {
        started = true;
        EXPECT_FALSE(queue.push(3, 60));
    });
    // Busy-waits until the producer thread is running, so the abort is not issued before it.
    while (!started) {
    }
    queue.abort();
    producer.join();
    EXPECT_FALSE(queue.pop().has_value());
}

} // namespace

namespace {

// Progress is kept only as the latest value per taskIndex, in the order each task first appeared.
// Terminate events are all kept in the order they were sent. Everything queued before a dispatch
// is delivered by a single dispatcher job.
TEST(EventHub, CoalescesProgressAndKeepsEndsInOrder)
{
    engine::QueueDispatcher dispatcher;
    auto hub = std::make_shared<engine::scheduler::EventHub>(dispatcher);
    std::vector<std::string> seen;
    hub->setHandlers(
        [&](const engine::ProgressInfo& p) {
            const std::string task = std::to_string(p.taskIndex);
            seen.push_back("p" + task + ":" + std::to_string(p.currentDuration));
        },
        [&](const engine::TerminateInfo& t) {
            const std::string task = std::to_string(t.taskIndex);
            seen.push_back("t" + task);
        });
    for (int i = 1; i <= 100; ++i) {
        engine::ProgressInfo p;
        // taskIndex alternates 1, 0, 1, ..., so task 1's last value is 99 and task 0's is 100, and
        // task 1 is seen first.
        p.taskIndex = i % 2;
        p.currentDuration = i;
        hub->progress(p);
    }
    hub->terminate({0, true, false, ""});
    // A negative taskIndex is still delivered as its own terminate event, after the one for task
    // 0.
    hub->terminate({-1, true, false, ""});
    EXPECT_EQ(dispatcher.runPending(), 1u); // one wake-up for everything queued
    EXPECT_EQ(seen, (std::vector<std::string>{"p1:99", "p0:100", "t0", "t-1"}));
    hub->detach();
    // After detach, nothing more reaches the dispatcher, so runPending finds no job.
    hub->terminate({1, true, false, ""});
    EXPECT_EQ(dispatcher.runPending(), 0u);
}

// Position events are merged per player and keep the queue place of the first one, so player 0's
// and player 1's latest positions come before the final state. FileOpened and State events are
// each delivered in order.
TEST(EventHub, PlayerPositionsCoalescePerPlayerAndStatesKeepTheirOrder)
{
    using engine::PlayerEvent;
    engine::QueueDispatcher dispatcher;
    auto hub = std::make_shared<engine::scheduler::EventHub>(dispatcher);
    std::vector<std::string> seen;
    hub->setPlayerHandler([&](const PlayerEvent& e) {
        const char* kind = e.kind == PlayerEvent::Kind::Position ? "pos"
                           : e.kind == PlayerEvent::Kind::State  ? "state"
                                                                 : "open";
        seen.push_back(std::to_string(e.player) + kind + ":" +
                       std::to_string(e.kind == PlayerEvent::Kind::State ? int(e.state) : e.positionUs));
    });
    auto event = [](PlayerEvent::Kind kind, int player, int64_t position, engine::PlayState state) {
        PlayerEvent e;
        e.kind = kind;
        e.player = player;
        e.positionUs = position;
        e.state = state;
        return e;
    };
    hub->player(event(PlayerEvent::Kind::FileOpened, 0, 0, engine::PlayState::Stop));
    hub->player(event(PlayerEvent::Kind::State, 0, 0, engine::PlayState::Play));
    for (int64_t t = 1; t <= 50; ++t) {
        hub->player(event(PlayerEvent::Kind::Position, 0, t, engine::PlayState::Play));
        hub->player(event(PlayerEvent::Kind::Position, 1, 100 + t, engine::PlayState::Play));
    }
    hub->player(event(PlayerEvent::Kind::State, 0, 0, engine::PlayState::End));
    EXPECT_EQ(dispatcher.runPending(), 1u);
    EXPECT_EQ(seen, (std::vector<std::string>{"0open:0", "0state:0", "0pos:50", "1pos:150", "0state:5"}));
}

} // namespace
