// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a task input names: a media file, a DVD title ("opendvd:" text) or a capture device (the
// "screencapture", "vfwcapture" and "wavecapture" input formats). One value carried with the input
// from addTask to the reader, so that every kind is told apart, and refused, in one place.

#include <string>

#include "engine/options/task_spec.h"

namespace engine::pipeline {

enum class InputKind { File, DvdTitle, ScreenCapture, VideoCapture, SoundCapture };

struct InputSource {
    InputKind kind = InputKind::File;
    std::string location; // the file, the DVD path with its title text, or the capture device

    bool isCapture() const
    {
        return kind == InputKind::ScreenCapture || kind == InputKind::VideoCapture ||
               kind == InputKind::SoundCapture;
    }
};

InputSource classifyInput(const std::string& name, const options::InputSpec& spec);

// Why this version cannot read the source, in words; empty when it can.
std::string unavailableReason(const InputSource& source, const options::InputSpec& spec);

} // namespace engine::pipeline
