// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Filter stages the engine runs itself ("nativeeq", "nativehue") and the live values a player
// binds to them. A stage is owned by one worker thread; LiveValues may be used from any thread.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace engine::filters {

// A filter stage the engine runs itself, in place, on 8-bit planar YUV frames. "nativeeq" (brightness,
// contrast) changes the luma plane, "nativehue" (hue, saturation) the two chroma planes; values are -100..100
// and 0, 0 leaves the picture as it is. Full and limited range are treated alike: the arithmetic is on the
// raw samples. One stage is used by one thread at a time.
class NativeStage {
public:
    virtual ~NativeStage();
    virtual void process(AVFrame& frame) = 0;          // frame->format is one of acceptedFormats(); writable
    static bool isNative(std::string_view filterName); // "nativeeq", "nativehue"
    // args: "b:c" or the live form "b:c:refB:refC" (refs are LiveValues ids, 0 = none). null + error on bad
    // args.
    static std::unique_ptr<NativeStage> create(std::string_view filterName, std::string_view args,
                                               std::string& error);
    // yuv420p, yuv422p, yuv444p, yuv410p, yuv411p, yuv440p and the yuvj* forms
    static const std::vector<AVPixelFormat>& acceptedFormats();
    // Whether `format` is in acceptedFormats(); process() leaves frames of any other format untouched.
    static bool accepts(int format);
};

// Live values for a player: the program registers an int it will change from the UI thread; the filter
// reads it every frame (clamped to -100..100). Ids are small integers, never addresses. All functions may be
// called from any thread.
class LiveValues {
public:
    // Returns id > 0 (0 for a null value). Ids are never reused, so a stale id cannot reach a newer value.
    static int add(std::shared_ptr<std::atomic<int>> value);
    // Unknown ids are ignored; stages bound to a removed id go back to their fixed value.
    static void remove(int id);
    // The value behind `id` clamped to -100..100, or `fallback` when the id is not (or no longer) registered.
    static int read(int id, int fallback);
    static bool contains(int id);
};

} // namespace engine::filters
