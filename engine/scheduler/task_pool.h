// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a list of tasks on at most n owned worker threads, shares pause and stop among them, and
// reports each task's end and the run's end through the EventHub. One pool per run; the program
// thread starts, pauses, stops and joins it.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/pipeline/task.h"
#include "engine/scheduler/event_hub.h"

namespace engine::scheduler {

// Codec threads for each video task: one video task takes the whole machine; several running at
// once share its cores rather than each starting a thread per core.
int videoThreadsPerTask(int parallel, int videoTasks, int cores);

class TaskPool {
public:
    // `callbacks` without progress: the pool reports progress through the hub itself.
    TaskPool(std::vector<pipeline::TaskPlan> plans, std::shared_ptr<EventHub> hub,
             pipeline::TaskCallbacks callbacks);
    ~TaskPool(); // stops and joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void start(int maxParallel);
    void pause() { m_control.pause(); }
    void resume() { m_control.resume(); }
    bool paused() const { return m_control.paused(); }
    void stop() { m_control.stop(); }
    void finish() { m_control.finish(); }
    void join();
    bool working() const { return !m_done.load(); }

private:
    void worker(int id);

    std::vector<pipeline::TaskPlan> m_plans;
    std::shared_ptr<EventHub> m_hub;
    pipeline::TaskCallbacks m_callbacks;
    pipeline::RunControl m_control;
    std::vector<std::thread> m_threads;
    std::atomic<size_t> m_next{0};
    std::atomic<int> m_running{0};
    std::atomic<int> m_busy{0}; // tasks running now
    std::atomic<bool> m_done{false};
};

} // namespace engine::scheduler
