// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/input_source.h"

#include "engine/dvd/dvd_input_text.h"

namespace engine::pipeline {

InputSource classifyInput(const std::string& name, const options::InputSpec& spec)
{
    InputSource source;
    source.location = name;
    if (spec.formatName == "screencapture")
        source.kind = InputKind::ScreenCapture;
    else if (spec.formatName == "vfwcapture")
        source.kind = InputKind::VideoCapture;
    else if (spec.formatName == "wavecapture")
        source.kind = InputKind::SoundCapture;
    else if (name.rfind("opendvd:", 0) == 0)
        source.kind = InputKind::DvdTitle;
    return source;
}

std::string unavailableReason(const InputSource& source, const options::InputSpec& /*spec*/)
{
    // A DVD text that does not read is refused with the task, before any worker opens the disc.
    if (std::string error; source.kind == InputKind::DvdTitle && !dvd::parseDvdInput(source.location, error))
        return error;
    return {};
}

} // namespace engine::pipeline
