// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scheduler/event_hub.h"

namespace engine::scheduler {

EventHub::EventHub(Dispatcher& dispatcher) : m_dispatcher(dispatcher) {}

void EventHub::setHandlers(std::function<void(const ProgressInfo&)> progress,
                           std::function<void(const TerminateInfo&)> terminate)
{
    std::lock_guard lock(m_mutex);
    m_onProgress = std::move(progress);
    m_onTerminate = std::move(terminate);
}

void EventHub::setPlayerHandler(std::function<void(const PlayerEvent&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onPlayer = std::move(handler);
}

// m_posted is set under the lock, and the lock is dropped before posting. Only the first event
// since the last drain posts a closure. shared_from_this needs the hub to be owned by a
// shared_ptr, and it keeps the hub alive until the closure runs.
void EventHub::postIfIdle(std::unique_lock<std::mutex>& lock)
{
    const bool post = !m_posted;
    m_posted = true;
    lock.unlock();
    if (post)
        m_dispatcher.post([self = shared_from_this()] { self->drain(); });
}

void EventHub::player(const PlayerEvent& event)
{
    std::unique_lock lock(m_mutex);
    if (m_detached)
        return;
    // A position event overwrites the queued position of the same player in place, keeping that
    // slot's place in the order. Every other event is appended.
    bool merged = false;
    if (event.kind == PlayerEvent::Kind::Position)
        for (auto& queued : m_pending)
            if (auto* p = std::get_if<PlayerEvent>(&queued);
                p && p->kind == PlayerEvent::Kind::Position && p->player == event.player) {
                *p = event;
                merged = true;
                break;
            }
    if (!merged)
        m_pending.emplace_back(event);
    postIfIdle(lock);
}

void EventHub::progress(const ProgressInfo& info)
{
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_detached)
            return;
        bool merged = false;
        // A newer progress of the same taskIndex replaces the queued one, so a handler sees only
        // the latest value for each task.
        for (auto& event : m_pending)
            if (auto* p = std::get_if<ProgressInfo>(&event); p && p->taskIndex == info.taskIndex) {
                *p = info;
                merged = true;
                break;
            }
        if (!merged)
            m_pending.emplace_back(info);
        post = !m_posted;
        m_posted = true;
    }
    if (post)
        m_dispatcher.post([self = shared_from_this()] { self->drain(); });
}

void EventHub::terminate(const TerminateInfo& info)
{
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_detached)
            return;
        // End events are never merged: each one reaches the handler in order.
        m_pending.emplace_back(info);
        post = !m_posted;
        m_posted = true;
    }
    if (post)
        m_dispatcher.post([self = shared_from_this()] { self->drain(); });
}

void EventHub::detach()
{
    std::lock_guard lock(m_mutex);
    // A drain that was already posted checks m_detached under the same lock, so it returns without
    // calling any handler.
    m_detached = true;
    m_pending.clear();
}

void EventHub::drain()
{
    std::vector<std::variant<ProgressInfo, TerminateInfo, PlayerEvent>> batch;
    std::function<void(const ProgressInfo&)> onProgress;
    std::function<void(const TerminateInfo&)> onTerminate;
    std::function<void(const PlayerEvent&)> onPlayer;
    {
        std::lock_guard lock(m_mutex);
        // m_posted is cleared before the queue is taken, so an event that arrives while the
        // handlers run posts a fresh drain.
        m_posted = false;
        if (m_detached)
            return;
        batch.swap(m_pending);
        // The handlers are copied so that this batch uses one set of handlers from start to end,
        // even if setHandlers runs on another thread meanwhile.
        onProgress = m_onProgress;
        onTerminate = m_onTerminate;
        onPlayer = m_onPlayer;
    }
    // Handlers run without the lock: they may call back into the encoder (start the next pass).
    for (auto& event : batch) {
        if (auto* p = std::get_if<ProgressInfo>(&event)) {
            if (onProgress)
                onProgress(*p);
        } else if (auto* t = std::get_if<TerminateInfo>(&event)) {
            if (onTerminate)
                onTerminate(*t);
        } else if (onPlayer) {
            onPlayer(std::get<PlayerEvent>(event));
        }
    }
}

} // namespace engine::scheduler
