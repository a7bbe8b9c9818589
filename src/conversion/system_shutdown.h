// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/result.h"

namespace wavelorn {

// Asks the login manager (logind, over the system bus) to power the computer off. Fails with the
// reason when the request is refused or no login manager answers.
Status requestPowerOff();

} // namespace wavelorn
