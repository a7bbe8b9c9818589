// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wavelorn {

// Where an item stands on its way through a run: ready, waiting for its task, converting or in the
// joining pass (with how far it got), converted, or left unconverted by a failure, a stop or an
// output that was already up to date. A value: the list, the run and the command line share it, and
// the words shown for it are derived from it.
class ItemStatus {
public:
    enum class State { Ready, Awaiting, Converting, Joining, Converted, Failed, Cancelled, Skipped };

    ItemStatus() = default; // Ready

    static ItemStatus ready() { return {}; }
    static ItemStatus awaiting() { return ItemStatus(State::Awaiting, 0.0f); }
    // `percent` of the task's length done; it may pass 100 when the source runs longer than it said.
    static ItemStatus converting(float percent) { return ItemStatus(State::Converting, percent); }
    // The joined output's progress, the same for every part.
    static ItemStatus joining(float percent) { return ItemStatus(State::Joining, percent); }
    static ItemStatus converted() { return ItemStatus(State::Converted, 100.0f); }
    static ItemStatus failed() { return ItemStatus(State::Failed, 0.0f); }
    // A stop, or a first pass of a join that broke, left the item unconverted.
    static ItemStatus cancelled() { return ItemStatus(State::Cancelled, 0.0f); }
    // Left out of a run because its output was already there and newer than its source; no failure.
    static ItemStatus skipped() { return ItemStatus(State::Skipped, 0.0f); }

    State state() const { return m_state; }
    // How far the item got: the progress while converting or joining, 100 once converted, 0 otherwise.
    float percent() const { return m_percent; }
    // Converted once it reached 100 %, also while its run still lasts.
    bool isConverted() const { return m_percent >= 100.0f; }
    // Converting or joining, whatever the percentage.
    bool isRunning() const { return m_state == State::Converting || m_state == State::Joining; }

    // What the list and the command line show: "Ready", "Awaiting...", "45.00%", "Joining...", "100%",
    // "Failed", "Cancelled", "Skipped"; translated where the program translates them.
    QString text() const;

    bool operator==(const ItemStatus&) const = default;

private:
    ItemStatus(State state, float percent) : m_state(state), m_percent(percent) {}

    State m_state = State::Ready;
    float m_percent = 0.0f;
};

} // namespace wavelorn
