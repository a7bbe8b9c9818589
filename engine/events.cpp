// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/events.h"

namespace engine {

Dispatcher::~Dispatcher() = default;

void QueueDispatcher::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    // Notified after the lock is released, so a woken runUntil does not block on the mutex at
    // once.
    m_wake.notify_all();
}

size_t QueueDispatcher::runPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so the closures run without the lock; closures they post go into the next
        // batch.
        batch.swap(m_queue);
    }
    for (auto& fn : batch)
        fn();
    return batch.size();
}

bool QueueDispatcher::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done())
            return true;
        std::unique_lock lock(m_mutex);
        // The predicate catches posts made before the wait; at the deadline with nothing queued,
        // done() gets one last check.
        if (!m_wake.wait_until(lock, deadline, [&] { return !m_queue.empty(); }))
            return done();
    }
}

} // namespace engine
