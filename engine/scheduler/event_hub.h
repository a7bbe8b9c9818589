#pragma once

// Carries progress and end events from worker threads to the program's handlers through its
// Dispatcher. Progress is coalesced: while a wake-up is pending, newer progress of a task replaces
// the queued one, and one posted closure drains everything queued. Shared by the encoder and the
// closures it posts, so a closure that runs after the encoder is gone finds it detached.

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
    // Any thread.
    void progress(const ProgressInfo& info);
    void terminate(const TerminateInfo& info);
    // Program thread: no handler runs after this returns.
    void detach();

private:
    void drain();

    Dispatcher& m_dispatcher;
    std::mutex m_mutex;
    std::vector<std::variant<ProgressInfo, TerminateInfo>> m_pending;
    bool m_posted = false;
    bool m_detached = false;
    std::function<void(const ProgressInfo&)> m_onProgress;
    std::function<void(const TerminateInfo&)> m_onTerminate;
};

} // namespace engine::scheduler
