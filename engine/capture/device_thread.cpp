// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capture/device_thread.h"

#include <cstdint>
#include <utility>

namespace engine::capture {

// Both bounds are SIZE_MAX, so the queue's limits never hold a device back; what it holds is
// limited only by the device's own drop rules.
DevicePackets::DevicePackets() : PacketQueue(SIZE_MAX, SIZE_MAX) {}

DeviceThread::DeviceThread(PacketQueue& queue) : m_queue(queue) {}

DeviceThread::~DeviceThread()
{
    stop();
}

void DeviceThread::start(std::function<void()> loop)
{
    m_thread = std::thread(std::move(loop));
}

// Aborting comes first because the loop watches stopping(), which reads the abort; joining first
// could wait on a loop that never sees the signal. The abort also wakes a waiting reader. A second
// call, or the one from the destructor, finds the thread not joinable and only aborts again.
void DeviceThread::stop()
{
    m_queue.abort();
    if (m_thread.joinable())
        m_thread.join();
}

bool DeviceThread::stopping() const
{
    return m_queue.aborted();
}

bool DeviceThread::deliver(av::PacketPtr packet)
{
    // The cost is the packet's payload in bytes, so any byte bound on the queue counts picture or
    // sound data.
    const size_t cost = size_t(packet->size);
    return m_queue.push(std::move(packet), cost);
}

void DeviceThread::finish(std::string failure)
{
    {
        // The failure is stored before the queue closes, so a reader that sees the end also finds
        // the reason set.
        std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
    }
    m_queue.close();
}

std::string DeviceThread::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// Maps the queue's three outcomes: an item has its fields moved into `pkt` (Packet), a wait with
// nothing gives None, and a closed or aborted queue that is empty gives Ended.
Taken takePacket(PacketQueue& queue, AVPacket* pkt, std::chrono::milliseconds wait)
{
    av::PacketPtr next;
    switch (queue.popFor(next, wait)) {
    case PacketQueue::PopResult::Item:
        av_packet_move_ref(pkt, next.get());
        return Taken::Packet;
    case PacketQueue::PopResult::Timeout:
        return Taken::None;
    case PacketQueue::PopResult::End:
        break;
    }
    return Taken::Ended;
}

} // namespace engine::capture
