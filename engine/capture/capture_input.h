// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The capture devices as task inputs: the screen ("screencapture", X11), a camera ("vfwcapture", V4L2)
// and sound ("wavecapture", ALSA). The libraries take no input formats from the program, so the
// devices are opened here and read through one context whose streams are those of every device of the
// task: a screen and its sound are recorded side by side, not one after the other as files are joined.
// Live inputs: no seeking, no known length.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/io/input.h"
#include "engine/options/task_spec.h"

namespace engine::capture {

struct CapturePart {
    std::string location;    // the device: window, camera index or sound device ("-1" = ALSA's default)
    options::InputSpec spec; // formatName is one of the three capture formats
};

bool isCaptureFormat(const std::string& formatName);
// Whether `name` is an option of one of the capture formats (the option parser lets it through).
bool isCaptureOption(const std::string& name);

// Opens every part and starts them; reads block until a device delivers, and end with AVERROR_EXIT
// when `interrupter` says so (stop, or the finish that keeps a complete file). Null with `error` in
// words, naming the device and carrying the device's own message, when a part cannot open.
av::InputFormatPtr openCapture(const std::vector<CapturePart>& parts, io::Interrupter* interrupter,
                               std::string& error);
// Why reading `ctx` (made by openCapture) ended other than by an end or an interruption; empty if not.
std::string captureReadFailure(const AVFormatContext* ctx);

// The size of the X11 screen ($DISPLAY) in pixels; false with `error` in words without a display.
bool screenSize(int& width, int& height, std::string& error);

// The area a screen input captures, in root-window pixels, for the program's capture frame.
struct CaptureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned long window = 0; // the captured window; 0 for the desktop
    bool client = false;
};

// The program's capture frame around a screen input's area (the "showframe" flag). Created on the
// task's thread when the input opens and destroyed when it closes; started() is called once, from the
// same thread, when the first picture is taken. Implementations move to their own (GUI) thread.
class CaptureFrame {
public:
    virtual ~CaptureFrame() = default;
    virtual void started() = 0;
};
using CaptureFrameFactory = std::function<std::unique_ptr<CaptureFrame>(const CaptureArea&)>;
// Set by the program before a recording; without one, "showframe" shows nothing. Any thread.
void setCaptureFrameFactory(CaptureFrameFactory factory);

} // namespace engine::capture
