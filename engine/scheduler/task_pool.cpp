// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scheduler/task_pool.h"

#include "engine/util/c_locale.h"

#include <algorithm>
#include <pthread.h>
#include <string>

namespace engine::scheduler {

// For example, with parallel 4, videoTasks 2 and cores 8, together is 2, giving 4 threads each.
// With parallel 3, videoTasks 5 and cores 2, together is 3 and 2/3 is 0, raised to 1.
int videoThreadsPerTask(int parallel, int videoTasks, int cores)
{
    const int together = std::min(parallel, videoTasks);
    if (together <= 1)
        return 0; // the codec's automatic choice: one thread per core
    return std::max(1, cores / together);
}

TaskPool::TaskPool(std::vector<pipeline::TaskPlan> plans, std::shared_ptr<EventHub> hub,
                   pipeline::TaskCallbacks callbacks)
    : m_plans(std::move(plans)), m_hub(std::move(hub)), m_callbacks(std::move(callbacks))
{
    // Any progress callback passed in is replaced. The closure holds its own copy of the hub
    // pointer.
    m_callbacks.progress = [hub = m_hub](const ProgressInfo& info) { hub->progress(info); };
}

TaskPool::~TaskPool()
{
    // stop comes first so that workers run no further tasks: each remaining index is only
    // reported, and only then are the threads joined.
    stop();
    join();
}

void TaskPool::start(int maxParallel)
{
    // The number of workers is clamped to between 1 and the number of plans. With no plans, one
    // worker starts, finds nothing and posts the run's end.
    const int parallel = std::max(1, std::min<int>(maxParallel, int(m_plans.size())));
    int videoTasks = 0;
    // A task counts as video only when its output keeps video and at least one input does too.
    for (const auto& plan : m_plans)
        if (!plan.output.spec.noVideo && std::any_of(plan.inputs.begin(), plan.inputs.end(),
                                                     [](const auto& in) { return !in.spec.noVideo; }))
            ++videoTasks;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = videoThreadsPerTask(parallel, videoTasks, cores);
    for (auto& plan : m_plans)
        plan.videoThreads = threads;
    // This is set before any thread starts, so the first worker to finish cannot bring the count
    // to zero early.
    m_running = parallel;
    for (int i = 0; i < parallel; ++i)
        m_threads.emplace_back([this, i] { worker(i); });
}

void TaskPool::join()
{
    for (auto& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

void TaskPool::worker(int id)
{
    std::string name = "wl-task-" + std::to_string(id);
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    util::CNumericLocale numbers; // the libraries parse option values on this thread too
    for (;;) {
        m_control.waitWhilePaused();
        // The atomic increment hands each index to exactly one worker. Indices past the end make
        // that worker leave the loop.
        const size_t index = m_next++;
        if (index >= m_plans.size())
            break;
        TerminateInfo info;
        info.taskIndex = int(index);
        // A task skipped because of stop or finish still gets an end event, with finished false
        // and no exception.
        if (!m_control.stopped() && !m_control.finishing()) {
            // With no task left waiting, the cores the other running tasks leave free may encode
            // pieces of this one.
            const int others = m_busy++;
            const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
            // Only when no index is left waiting: with cores 8 and two others busy, this task may
            // use 6 split workers.
            m_plans[index].splitWorkers = m_next.load() >= m_plans.size() ? cores - others : 0;
            std::string error;
            try {
                info.finished = pipeline::runTask(m_plans[index], m_callbacks, m_control, error,
                                                  &info.loudness, &info.warning, &info.cause);
            } catch (const std::exception& e) {
                error = std::string("The task failed: ") + e.what();
            }
            --m_busy;
            // An error message counts as a failure only when the task did not finish.
            if (!info.finished && !error.empty()) {
                info.exception = true;
                info.exceptionMsg = error;
            }
        }
        m_hub->terminate(info);
    }
    // The last worker to leave posts the run's end, marked by taskIndex -1.
    if (--m_running == 0) {
        // Done before the event is posted: its handler may start the next run (a joining pass).
        m_done = true;
        TerminateInfo last;
        last.taskIndex = -1;
        last.finished = true;
        m_hub->terminate(last);
    }
}

} // namespace engine::scheduler
