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

// A filter stage the engine runs itself, in place, on 8-bit planar YUV frames.
class NativeStage {
public:
    virtual ~NativeStage();
    virtual void process(AVFrame& frame) = 0; // frame->format is one of acceptedFormats(); writable
    static bool isNative(std::string_view filterName); // "nativeeq", "nativehue"
    // args: "b:c" or the live form "b:c:refB:refC" (refs are LiveValues ids, 0 = none). null + error on bad args.
    static std::unique_ptr<NativeStage> create(std::string_view filterName, std::string_view args,
                                               std::string& error);
    // yuv420p, yuv422p, yuv444p, yuv410p, yuv411p, yuv440p and the yuvj* forms
    static const std::vector<AVPixelFormat>& acceptedFormats();
};

// Live values for a player: the program registers an int it will change from the UI thread; the filter
// reads it every frame (clamped to -100..100). Ids are small integers, never addresses.
class LiveValues {
public:
    static int add(std::shared_ptr<std::atomic<int>> value); // returns id > 0
    static void remove(int id);
    // The value behind `id` clamped to -100..100, or `fallback` when the id is not (or no longer) registered.
    static int read(int id, int fallback);
};

} // namespace engine::filters
