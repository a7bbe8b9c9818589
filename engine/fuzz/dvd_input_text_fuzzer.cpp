// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to the "opendvd:" reader. Besides crashes, checks that a refusal says why and
// that what it accepts is written back to a text it reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/dvd/dvd_input_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = "opendvd:" + std::string(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto request = engine::dvd::parseDvdInput(text, error);
    if (!request) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const auto again = engine::dvd::parseDvdInput(engine::dvd::formatDvdInput(*request), error);
    if (!again || again->path != request->path || again->title != request->title ||
        again->fromChapter != request->fromChapter || again->toChapter != request->toChapter ||
        again->audioId != request->audioId || again->subtitleId != request->subtitleId ||
        again->audioChannels != request->audioChannels || again->deinterlace != request->deinterlace)
        std::abort();
    return 0;
}
