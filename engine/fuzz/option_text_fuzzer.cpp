// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the option parser as input and as output options. Besides crashes, checks
// that a refusal always says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/options/option_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    engine::options::InputSpec in;
    if (!engine::options::parseInputOptions(text, in, error) && error.empty())
        std::abort();
    error.clear();
    engine::options::OutputSpec out;
    if (!engine::options::parseOutputOptions(text, out, error) && error.empty())
        std::abort();
    return 0;
}
