// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/run_control.h"

namespace engine::pipeline {

void RunControl::pause()
{
    // Taken under the mutex so that a waiter checking its condition cannot miss the change.
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void RunControl::resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    // Notified after the lock is released, waking every thread blocked in waitWhilePaused().
    m_wake.notify_all();
}

bool RunControl::paused() const
{
    return m_paused.load();
}

void RunControl::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, then notified, so a paused waiter wakes and returns false.
        m_abort = true;
    }
    m_wake.notify_all();
}

void RunControl::rearm()
{
    std::lock_guard lock(m_mutex);
    m_abort = false;
    m_finish = false;
    m_paused = false;
}

void RunControl::finish()
{
    // Set before resume() wakes the waiters, so a woken thread already sees finishing().
    m_finish = true;
    resume(); // a paused run finishes too
}

bool RunControl::waitWhilePaused()
{
    // Relaxed fast path for the common unpaused case, taken between every packet and frame without
    // locking.
    if (!m_paused.load(std::memory_order_relaxed))
        return !stopped();
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return !m_paused.load() || m_abort.load(); });
    return !m_abort.load();
}

} // namespace engine::pipeline
