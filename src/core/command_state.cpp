// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/command_state.h"

namespace wavelorn {

// Derives each command's usability from the run phase and the list: a paused run disables the
// general commands but leaves Convert on to resume it, and Stop is on whenever the run is not
// idle.
CommandStates commandStates(const CommandInputs& in)
{
    CommandStates s;
    const bool idle = in.run == RunPhase::Idle;
    s.general = idle;
    s.items = idle && !in.listEmpty;
    s.fileItems = s.items && !in.dvdMode;
    s.convert = (idle && !in.listEmpty && in.anyChecked) || in.run == RunPhase::Paused;
    s.pause = in.run == RunPhase::Running;
    s.stop = !idle;
    return s;
}

} // namespace wavelorn
