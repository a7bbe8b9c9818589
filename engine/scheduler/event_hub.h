// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Carries progress and end events of tasks, and the events of players, from worker threads to the
// program's handlers through its Dispatcher. Progress and player positions are coalesced: while a
// wake-up is pending, a newer one of the same task or player replaces the queued one, and one
// posted closure drains everything queued; ends, openings and state changes keep their order. Shared by the
// encoder and the closures it posts, so a closure that runs after the encoder is gone finds it detached.

#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/events.h"

namespace engine::scheduler {

class EventHub : public std::enable_shared_from_this<EventHub> {
public:
    explicit EventHub(Dispatcher& dispatcher);

    // Program thread only, before a run starts.
    void setHandlers(std::function<void(const ProgressInfo&)> progress,
                     std::function<void(const TerminateInfo&)> terminate);
    void setPlayerHandler(std::function<void(const PlayerEvent&)> handler);
    // Any thread.
    void progress(const ProgressInfo& info);
    void terminate(const TerminateInfo& info);
    void player(const PlayerEvent& event);
    // Program thread: no handler runs after this returns.
    void detach();

private:
    void drain();
    void postIfIdle(std::unique_lock<std::mutex>& lock);

    Dispatcher& m_dispatcher;
    std::mutex m_mutex;
    std::vector<std::variant<ProgressInfo, TerminateInfo, PlayerEvent>> m_pending;
    bool m_posted = false;
    bool m_detached = false;
    std::function<void(const ProgressInfo&)> m_onProgress;
    std::function<void(const TerminateInfo&)> m_onTerminate;
    std::function<void(const PlayerEvent&)> m_onPlayer;
};

} // namespace engine::scheduler
