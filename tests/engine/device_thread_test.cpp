// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capture/device_thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace engine::capture;
using namespace std::chrono_literals;

engine::av::PacketPtr packetOf(int size)
{
    engine::av::PacketPtr pkt = engine::av::makePacket();
    EXPECT_EQ(av_new_packet(pkt.get(), size), 0);
    return pkt;
}

// A device that delivers as fast as it can: the reader takes its packets in order, and stop() ends the
// loop, which watches nothing but the queue, and lets a waiting reader go.
TEST(DeviceThread, DeliversInOrderAndStopEndsTheLoopAndWakesTheReader)
{
    DevicePackets queue;
    DeviceThread thread(queue);
    std::atomic<int> made{0};
    thread.start([&] {
        while (!thread.stopping() && made < 3) {
            engine::av::PacketPtr pkt = packetOf(10 + made);
            pkt->pts = made++;
            EXPECT_TRUE(thread.deliver(std::move(pkt)));
        }
        while (!thread.stopping())
            std::this_thread::sleep_for(1ms);
    });
    AVPacket* pkt = av_packet_alloc();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(takePacket(queue, pkt, 5s), Taken::Packet);
        EXPECT_EQ(pkt->pts, i);
        EXPECT_EQ(pkt->size, 10 + i);
        av_packet_unref(pkt);
    }
    EXPECT_EQ(queue.cost(), 0u);
    EXPECT_EQ(takePacket(queue, pkt, 0ms), Taken::None);

    // A reader waiting on the queue is let go by the stop, not by its minute running out.
    std::thread reader([&] {
        AVPacket* mine = av_packet_alloc();
        EXPECT_EQ(takePacket(queue, mine, 60s), Taken::Ended);
        av_packet_free(&mine);
    });
    thread.stop(); // returns only once the loop has ended
    reader.join();
    EXPECT_TRUE(thread.stopping());
    EXPECT_FALSE(thread.deliver(packetOf(1)));
    av_packet_free(&pkt);
}

// A failing device: what it delivered first still reaches the reader, then the end and its words.
TEST(DeviceThread, FinishEndsTheQueueAfterWhatItHoldsAndKeepsTheFailure)
{
    DevicePackets queue;
    DeviceThread thread(queue);
    thread.start([&] {
        thread.deliver(packetOf(4));
        thread.finish("the device went away");
    });
    AVPacket* pkt = av_packet_alloc();
    EXPECT_EQ(takePacket(queue, pkt, 5s), Taken::Packet);
    EXPECT_EQ(pkt->size, 4);
    EXPECT_EQ(takePacket(queue, pkt, 5s), Taken::Ended);
    EXPECT_EQ(thread.failure(), "the device went away");
    av_packet_free(&pkt);
}

} // namespace
