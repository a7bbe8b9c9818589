// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pause and stop shared by every task of a run. The program thread flips them; worker stages poll
// them between packets and frames, and the demuxers ask them between reads (interrupted() waits out
// a pause there, so a pause holds even a read that waits on its input).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/io/input.h"

namespace engine::pipeline {

class RunControl : public io::Interrupter {
public:
    void pause();
    void resume();
    bool paused() const;
    void stop();
    // Makes a stopped control usable for another run over the same inputs. Only while no thread uses it.
    void rearm();
    // Ends the inputs where they are: sources flush what they hold and the outputs are finished and
    // put in place, as if every input ended now. Tasks not yet started do not start.
    void finish();
    bool finishing() const override { return m_finish.load(std::memory_order_relaxed); }
    bool stopped() const { return m_abort.load(std::memory_order_relaxed); }
    const std::atomic<bool>* abortFlag() const { return &m_abort; }
    // Blocks while paused. Returns false once stopped.
    bool waitWhilePaused();
    bool interrupted() override { return !waitWhilePaused() || finishing(); }

private:
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_finish{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
};

} // namespace engine::pipeline
