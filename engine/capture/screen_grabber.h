// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copies of an area of an X11 screen, with the pointer drawn in. XShm when the server shares memory
// with us, else XGetImage. One thread uses a grabber at a time.

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace engine::capture {

struct GrabArea {
    unsigned long window = 0; // 0: the whole screen
    bool client = false;      // the window's own area rather than its frame's
    int x = 0, y = 0;         // offset in the window (or screen)
    int width = 0, height = 0;
    bool sizeGiven = false;
};

class ScreenGrabber {
public:
    ScreenGrabber();
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Connects to $DISPLAY and finds the window by id or title. False with `error` (a log line).
    bool connect(std::string& error);
    bool findWindowByTitle(const std::string& title, unsigned long& window);
    bool windowExists(unsigned long window);
    // Sizes the area by the offset and size rules and prepares the copies; false with `error`.
    bool prepare(GrabArea& area, std::string& error);

    int bitsPerPixel() const { return m_bpp; }
    AVPixelFormat pixelFormat() const { return m_format; }
    int lineBytes() const { return m_width * m_bpp / 8; }
    int frameBytes() const { return lineBytes() * m_height; }
    bool usesSharedMemory() const { return m_shm != nullptr; }
    // The area's top left in root-window coordinates, for the capture frame.
    void rootPosition(int& x, int& y);

    // Copies the area into `out` (frameBytes(), rows of lineBytes()). False with `error`.
    bool grab(uint8_t* out, std::string& error);
    // Draws the pointer into a copy grab() made. False with `error` when the pointer cannot be read.
    bool drawCursor(uint8_t* out, std::string& error);

private:
    struct Shm;
    void* m_display = nullptr; // Display*
    unsigned long m_root = 0;
    unsigned long m_source = 0; // the drawable copied from
    GrabArea m_area;
    int m_width = 0, m_height = 0, m_bpp = 0;
    AVPixelFormat m_format = AV_PIX_FMT_NONE;
    Shm* m_shm = nullptr;
    bool m_xfixes = false;
};

} // namespace engine::capture
