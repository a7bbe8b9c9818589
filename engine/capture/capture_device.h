// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the three capture formats share inside the engine: their format records, the log that keeps
// an open's failure in words, and the interruption check of a blocking read.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/capture/capture_input.h"

namespace engine::capture {

// The format records of the three devices, and the size of each one's private state (for checking
// option values before an open).
struct DeviceFormat {
    const AVInputFormat* format;
    int privateSize;
};
const DeviceFormat& screenCaptureFormat();
const DeviceFormat& videoCaptureFormat();
const DeviceFormat& waveCaptureFormat();

// Logs to the engine log on the device's own class (`s->priv_data`); an error-level message is also
// kept (without its line end) where the opener asked for it (`s->opaque`, a std::string), since a
// failed open frees the context.
void deviceLog(AVFormatContext* s, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// True when the task asked the read to end (stop, finish); waits out a pause.
bool readInterrupted(AVFormatContext* s);
// Sleeps up to `us` microseconds in short steps; false as soon as the read is to end.
bool sleepUnlessInterrupted(AVFormatContext* s, int64_t us);

CaptureFrameFactory currentCaptureFrameFactory();

} // namespace engine::capture
