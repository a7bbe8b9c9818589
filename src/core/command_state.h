// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which of the main window's commands are usable, from the state of the list and of the run. The
// window asks this after every change and sets its buttons and menu items from the answer, so the
// rules live in one place and are tested without a display.

namespace wavelorn {

enum class RunPhase { Idle, Running, Paused };

struct CommandInputs {
    bool listEmpty = true;
    bool anyChecked = false;
    RunPhase run = RunPhase::Idle;
    bool dvdMode = false;
};

struct CommandStates {
    // Add Files, the profile field, "Advanced...", "Apply to all", the folder field and its browse
    // button, "Open", and the list itself: usable whenever no run is going on.
    bool general = true;
    // Remove, Clear All, Rename, Move Up and Down, Trim, Edit, Join, Properties: need items.
    bool items = false;
    // Remove, Clear All and Move Up/Down apply to files only; a DVD's titles stay together.
    bool fileItems = false;
    bool convert = false; // starts a run, or resumes a paused one
    bool pause = false;
    bool stop = false;
};

CommandStates commandStates(const CommandInputs& in);

} // namespace wavelorn
