#pragma once

#include <QString>

namespace wavelorn {

// Asks the login manager (logind, over the system bus) to power the computer off. False with the
// reason in `error` when the request is refused or no login manager answers.
bool requestPowerOff(QString* error);

} // namespace wavelorn
