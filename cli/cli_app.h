// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli_options.h"
#include "conversion/conversion_request.h"

#include <optional>

namespace wavelorn {
class Program;
}

namespace wavelorn::cli {

// Runs one command of the command-line front end over the same classes as the windows; returns
// the process exit status. Needs a QGuiApplication (fonts for text overlays), on any platform plugin.
int run(const Command& command);

// The request `convert` hands to the run, before its files are loaded: the program's defaults with
// the command line's choices and format. Nothing when no format answers to the name given.
std::optional<ConversionRequest> conversionRequest(Program& program, const ConvertOptions& options);

} // namespace wavelorn::cli
