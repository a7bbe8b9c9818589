// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Turns an option text ("-c:a libmp3lame -b:a 192k -vf \"scale=320:240\"") into a typed task
// description. Every option the engine accepts is a row of one table (option_table.cpp) that gives
// its kind, where it applies and its range; the same rows drive validation and the error messages.
// Pure functions: any thread may call them.

#include <string>
#include <vector>

#include "engine/options/task_spec.h"

namespace engine::options {

// Splits the text at blanks. A double-quoted part is one word; inside it a backslash keeps the next
// character from ending the quote and is itself kept, so filter-graph escapes reach the graph
// parser unchanged. Returns false with `error` set on an unterminated quote.
bool splitOptionText(const std::string& text, std::vector<std::string>& words, std::string& error);

// Both return false and set `error` to a message naming the option (and the value) that is wrong.
bool parseInputOptions(const std::string& text, InputSpec& spec, std::string& error);
bool parseOutputOptions(const std::string& text, OutputSpec& spec, std::string& error);

} // namespace engine::options
