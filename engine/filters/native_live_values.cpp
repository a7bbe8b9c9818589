// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/native_stage.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>

namespace engine::filters {

namespace {

// Registration is rare (a window opening or closing); the per-frame read takes the lock once per value,
// which costs nothing next to a picture.
struct Registry {
    std::mutex mutex;
    std::unordered_map<int, std::shared_ptr<std::atomic<int>>> values;
    int next = 1;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

int LiveValues::add(std::shared_ptr<std::atomic<int>> value)
{
    if (!value)
        return 0;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.next == INT_MAX)
        return 0;
    const int id = r.next++;
    r.values.emplace(id, std::move(value));
    return id;
}

void LiveValues::remove(int id)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.values.erase(id);
}

int LiveValues::read(int id, int fallback)
{
    if (id <= 0)
        return fallback;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.values.find(id);
    if (it == r.values.end())
        return fallback;
    return std::clamp(it->second->load(std::memory_order_relaxed), -100, 100);
}

bool LiveValues::contains(int id)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.values.count(id) != 0;
}

} // namespace engine::filters
