#pragma once

#include "cli_options.h"

namespace wavelorn::cli {

// Runs one command of the command-line front end over the same classes as the windows; returns
// the process exit status. Needs a QGuiApplication (fonts for text overlays), on any platform plugin.
int run(const Command& command);

} // namespace wavelorn::cli
