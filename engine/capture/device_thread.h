// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The thread that reads a capture device. It takes what the device delivers as it comes and hands it
// to a queue the task's reader takes packets from, so that neither waits for the other: the queue
// never blocks the device (devices drop what they cannot keep by their own rules). Stopping aborts
// the queue, which is what the read loop watches, so one call ends the loop and wakes the reader.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
}

#include "engine/av/ptr.h"
#include "engine/pipeline/bounded_queue.h"

namespace engine::capture {

using PacketQueue = pipeline::BoundedQueue<av::PacketPtr>;

// A queue without bounds, as a device's: what it holds is limited by the device's drop rules.
class DevicePackets : public PacketQueue {
public:
    DevicePackets();
};

class DeviceThread {
public:
    explicit DeviceThread(PacketQueue& queue);
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Runs `loop` on the thread; it reads the device until stopping() and hands on what it reads
    // with deliver(). Once only.
    void start(std::function<void()> loop);
    // Aborts the queue (what it holds is dropped) and waits for the loop to end. Again: nothing.
    void stop();
    bool stopping() const;

    // Queues a packet (its size is its cost); false, the packet dropped, once stopping.
    bool deliver(av::PacketPtr packet);
    // The device has no more to give: the queue ends after what it holds. `failure` says why in words
    // when the device failed; empty when it just ran out.
    void finish(std::string failure);
    // The failure given to finish(); read it once the queue has ended.
    std::string failure() const;

private:
    PacketQueue& m_queue;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_failure;
};

// The reader's side: waits up to `wait` for the next packet and moves it into `pkt`.
enum class Taken { Packet, None, Ended };
Taken takePacket(PacketQueue& queue, AVPacket* pkt, std::chrono::milliseconds wait);

} // namespace engine::capture
