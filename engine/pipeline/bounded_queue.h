// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A bounded queue between two stages of one task. The producer blocks while it is full, the
// consumer while it is empty; close() ends the stream after what is queued, abort() ends it at once.
// Full means `capacity` items, or items whose costs (bytes, say) add up to `maxCost`; one item is
// always let in, so a single item costlier than the bound still passes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace engine::pipeline {

template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity, size_t maxCost = SIZE_MAX)
        : m_capacity(capacity < 2 ? 2 : capacity), m_maxCost(maxCost)
    {
    }

    // False when the queue was aborted (the item is dropped).
    bool push(T item, size_t cost = 0)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] {
            return m_aborted || m_items.empty() ||
                   (m_items.size() < m_capacity && m_cost + cost <= m_maxCost);
        });
        if (m_aborted)
            return false;
        m_cost += cost;
        m_items.push_back({std::move(item), cost});
        m_notEmpty.notify_one();
        return true;
    }

    // nullopt at the end of the stream or on abort.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front().first);
        m_cost -= m_items.front().second;
        m_items.pop_front();
        // A waiting producer is woken only once half the room is free, so a fast producer and a slow
        // consumer trade places once per half queue rather than once per item.
        if (m_items.size() <= m_capacity / 2 || m_cost <= m_maxCost / 2)
            m_notFull.notify_one();
        return item;
    }

    // Like pop(), but waits at most `wait`: a consumer that also keeps time (a player) must not block
    // on a slow producer. Timeout leaves `out` alone.
    enum class PopResult { Item, Timeout, End };
    template <typename Rep, typename Period> PopResult popFor(T& out, std::chrono::duration<Rep, Period> wait)
    {
        std::unique_lock lock(m_mutex);
        if (!m_notEmpty.wait_for(lock, wait, [&] { return m_aborted || m_closed || !m_items.empty(); }))
            return PopResult::Timeout;
        if (m_aborted || m_items.empty())
            return PopResult::End;
        out = std::move(m_items.front().first);
        m_cost -= m_items.front().second;
        m_items.pop_front();
        if (m_items.size() <= m_capacity / 2 || m_cost <= m_maxCost / 2)
            m_notFull.notify_one();
        return PopResult::Item;
    }

    // What the queued items cost together.
    size_t cost() const
    {
        std::lock_guard lock(m_mutex);
        return m_cost;
    }

    bool aborted() const
    {
        std::lock_guard lock(m_mutex);
        return m_aborted;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
    }

    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_items.clear();
        m_cost = 0;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<std::pair<T, size_t>> m_items;
    size_t m_capacity;
    size_t m_maxCost;
    size_t m_cost = 0;
    bool m_closed = false;
    bool m_aborted = false;
};

} // namespace engine::pipeline
