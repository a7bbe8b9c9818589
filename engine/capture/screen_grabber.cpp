// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/capture/screen_grabber.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace engine::capture {

namespace {

// Xlib reports a failed request to one process-wide handler, whose default ends the process. Ours
// keeps the error of our own connections for the thread that made the request (Xlib calls the handler
// on that thread while it waits for the reply) and leaves other connections to the handler before it.
std::mutex g_displaysMutex;
// Our open connections; guarded by the mutex because the handler and the open and close paths can
// run on different threads.
std::set<Display*> g_displays;
XErrorHandler g_previousHandler = nullptr;
// Each method zeroes this, makes its requests, then calls XSync so that any error for them reaches
// the handler before it is read.
thread_local int t_lastError = 0;

// Returning 0 for our connections lets Xlib carry on instead of ending the process. Errors on
// other connections go to the earlier handler, or are ignored when there was none.
int onXError(Display* display, XErrorEvent* event)
{
    bool ours;
    {
        std::lock_guard lock(g_displaysMutex);
        ours = g_displays.count(display) != 0;
    }
    if (ours) {
        t_lastError = event->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

void watchErrors(Display* display)
{
    static std::once_flag once;
    // The handler is installed once per process, on the first connection, and the handler it
    // replaces is kept for chaining.
    std::call_once(once, [] { g_previousHandler = XSetErrorHandler(onXError); });
    std::lock_guard lock(g_displaysMutex);
    g_displays.insert(display);
}

void forgetErrors(Display* display)
{
    std::lock_guard lock(g_displaysMutex);
    g_displays.erase(display);
}

Display* dpy(void* display)
{
    return static_cast<Display*>(display);
}

} // namespace

struct ScreenGrabber::Shm {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
};

ScreenGrabber::ScreenGrabber() = default;

// Shared memory is released in order: detach from the server, XSync so the server has dropped the
// segment, then free the image and unmap the memory. The display is removed from the error set
// only after closing, so errors raised while closing still count as ours.
ScreenGrabber::~ScreenGrabber()
{
    Display* d = dpy(m_display);
    if (m_shm) {
        XShmDetach(d, &m_shm->info);
        XSync(d, False);
        XDestroyImage(m_shm->image);
        shmdt(m_shm->info.shmaddr);
        delete m_shm;
    }
    if (d) {
        XCloseDisplay(d);
        forgetErrors(d);
    }
}

bool ScreenGrabber::connect(std::string& error)
{
    const char* name = getenv("DISPLAY");
    // A null name makes Xlib use $DISPLAY; `name` is read only for the message.
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        error = "Cannot open the X display \"" + std::string(name ? name : "") + "\"\n";
        return false;
    }
    m_display = d;
    watchErrors(d);
    m_root = DefaultRootWindow(d);
    int event = 0, err = 0;
    // A missing XFixes does not fail the connection; drawCursor() reports it later instead.
    m_xfixes = XFixesQueryExtension(d, &event, &err);
    return true;
}

bool ScreenGrabber::windowExists(unsigned long window)
{
    Display* d = dpy(m_display);
    XWindowAttributes attributes;
    t_lastError = 0;
    // A bad id raises an X error rather than only a zero status, so both the status and
    // t_lastError are checked after the XSync.
    const Status ok = XGetWindowAttributes(d, window, &attributes);
    XSync(d, False);
    return ok && t_lastError == 0;
}

bool ScreenGrabber::findWindowByTitle(const std::string& title, unsigned long& window)
{
    Display* d = dpy(m_display);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // Only children of the root and their own children are tested, against the whole WM_NAME and
    // exactly. Frames are scanned in XQueryTree's bottom-to-top order, and the first match wins.
    if (!XQueryTree(d, m_root, &root, &parent, &children, &count))
        return false;
    // Window managers put the titled window inside a frame: look one level down as well.
    bool found = false;
    auto matches = [&](Window w) {
        char* name = nullptr;
        bool same = XFetchName(d, w, &name) && name && title == name;
        if (name)
            XFree(name);
        return same;
    };
    for (unsigned i = 0; i < count && !found; ++i) {
        if (matches(children[i])) {
            window = children[i];
            found = true;
            break;
        }
        Window r2, p2, *inner = nullptr;
        unsigned n2 = 0;
        if (XQueryTree(d, children[i], &r2, &p2, &inner, &n2)) {
            for (unsigned j = 0; j < n2 && !found; ++j)
                if (matches(inner[j])) {
                    window = inner[j];
                    found = true;
                }
            if (inner)
                XFree(inner);
        }
    }
    if (children)
        XFree(children);
    XSync(d, False);
    return found;
}

bool ScreenGrabber::prepare(GrabArea& area, std::string& error)
{
    Display* d = dpy(m_display);
    m_source = m_root;
    if (area.window) {
        m_source = area.window;
        if (!area.client) {
            // The frame the window manager put around the window is its top-level ancestor.
            Window w = area.window;
            // Climbs parents until the next one is the root. The last window reached is the
            // top-level frame, so its decorations are captured. With "client" the window itself is
            // kept.
            for (;;) {
                Window root, parent, *children = nullptr;
                unsigned n = 0;
                if (!XQueryTree(d, w, &root, &parent, &children, &n))
                    break;
                if (children)
                    XFree(children);
                if (parent == root || parent == 0)
                    break;
                w = parent;
            }
            m_source = w;
        }
    }
    XWindowAttributes attributes;
    t_lastError = 0;
    if (!XGetWindowAttributes(d, m_source, &attributes) || t_lastError) {
        error = "Couldn't get window DC (error " + std::to_string(t_lastError) + ")\n";
        return false;
    }
    // The offset and size are cut to what can be copied: the screen, or the captured window.
    const int boundW = attributes.width, boundH = attributes.height;
    if (!area.sizeGiven) {
        area.width = boundW;
        area.height = boundH;
    }
    area.width = std::min(area.width, boundW - area.x);
    area.height = std::min(area.height, boundH - area.y);
    // A 1x1 grab only to learn the server's pixel layout: bits per pixel, red mask, byte order and
    // depth.
    XImage* probe = XGetImage(d, m_source, 0, 0, 1, 1, AllPlanes, ZPixmap);
    XSync(d, False);
    if (!probe) {
        error = "Couldn't get window DC (error " + std::to_string(t_lastError) + ")\n";
        return false;
    }
    m_bpp = probe->bits_per_pixel;
    const unsigned long red = probe->red_mask;
    const bool lsb = probe->byte_order == LSBFirst;
    const int depth = probe->depth;
    XDestroyImage(probe);
    // An offset at or past the source's edge leaves a width or height of zero or less, and fails
    // here.
    if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || m_bpp % 8 != 0) {
        error = "Invalid properties, aborting\n";
        return false;
    }
    m_format = AV_PIX_FMT_NONE;
    // Only LSB-first layouts are recognised. The red mask sets the channel order, and depth 32
    // means the fourth byte is alpha rather than padding. Example: 32 bpp, red 0xff0000, depth 24
    // gives BGR0.
    if (lsb) {
        if (m_bpp == 32 && red == 0xff0000)
            m_format = depth == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
        else if (m_bpp == 32 && red == 0xff)
            m_format = depth == 32 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB0;
        else if (m_bpp == 24 && red == 0xff0000)
            m_format = AV_PIX_FMT_BGR24;
        else if (m_bpp == 24 && red == 0xff)
            m_format = AV_PIX_FMT_RGB24;
        else if (m_bpp == 16 && red == 0xf800)
            m_format = AV_PIX_FMT_RGB565LE;
        else if (m_bpp == 16 && red == 0x7c00)
            m_format = AV_PIX_FMT_RGB555LE;
    }
    if (m_format == AV_PIX_FMT_NONE) {
        error = "image depth " + std::to_string(m_bpp) + " not supported ... aborting\n";
        return false;
    }
    m_area = area;
    m_width = area.width;
    m_height = area.height;

    int major = 0, minor = 0;
    Bool pixmaps = False;
    // Shared memory is optional: any failure below leaves m_shm null and still returns true, and
    // grab() then uses XGetImage for each frame.
    if (XShmQueryVersion(d, &major, &minor, &pixmaps)) {
        auto shm = std::make_unique<Shm>();
        shm->image = XShmCreateImage(d, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
                                     &shm->info, unsigned(m_width), unsigned(m_height));
        if (shm->image) {
            shm->info.shmid =
                shmget(IPC_PRIVATE, size_t(shm->image->bytes_per_line) * size_t(m_height), IPC_CREAT | 0600);
            void* addr =
                shm->info.shmid >= 0 ? shmat(shm->info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (addr != reinterpret_cast<void*>(-1)) {
                shm->info.shmaddr = shm->image->data = static_cast<char*>(addr);
                shm->info.readOnly = False;
                t_lastError = 0;
                const bool attached = XShmAttach(d, &shm->info);
                XSync(d, False);
                // Marked for removal at once: the segment goes when both sides have detached.
                shmctl(shm->info.shmid, IPC_RMID, nullptr);
                // The bits per pixel must also match the probe, because grab() copies rows sized
                // for m_bpp.
                if (attached && t_lastError == 0 && shm->image->bits_per_pixel == m_bpp) {
                    m_shm = shm.release();
                    return true;
                }
                // A server that cannot reach our memory (another machine): plain copies instead.
                if (attached)
                    XShmDetach(d, &shm->info);
                shmdt(addr);
                shm->image->data = nullptr;
            } else if (shm->info.shmid >= 0) {
                shmctl(shm->info.shmid, IPC_RMID, nullptr);
            }
            XDestroyImage(shm->image);
        }
    }
    return true;
}

// The area's origin in root coordinates: the offset plus the source window's own position on the
// root. For the desktop the source is the root, so only the offset counts.
void ScreenGrabber::rootPosition(int& x, int& y)
{
    x = m_area.x;
    y = m_area.y;
    if (m_source != m_root) {
        Window child;
        int rx = 0, ry = 0;
        XTranslateCoordinates(dpy(m_display), m_source, m_root, 0, 0, &rx, &ry, &child);
        x += rx;
        y += ry;
    }
}

bool ScreenGrabber::grab(uint8_t* out, std::string& error)
{
    Display* d = dpy(m_display);
    const size_t line = size_t(lineBytes());
    t_lastError = 0;
    XImage* image = nullptr;
    if (m_shm) {
        if (XShmGetImage(d, m_source, m_shm->image, m_area.x, m_area.y, AllPlanes))
            image = m_shm->image;
        XSync(d, False);
    } else {
        image = XGetImage(d, m_source, m_area.x, m_area.y, unsigned(m_width), unsigned(m_height), AllPlanes,
                          ZPixmap);
        XSync(d, False);
    }
    if (!image || t_lastError) {
        if (image && image != (m_shm ? m_shm->image : nullptr))
            XDestroyImage(image);
        error = "Failed to capture image (error " + std::to_string(t_lastError) + ")\n";
        return false;
    }
    // Copied row by row because the server's rows may be padded past lineBytes(); the output rows
    // are packed at lineBytes() each.
    for (int row = 0; row < m_height; ++row)
        memcpy(out + size_t(row) * line, image->data + size_t(row) * size_t(image->bytes_per_line), line);
    // The shared image is reused for every frame and freed only in the destructor; a plain image
    // is freed after each frame.
    if (!m_shm)
        XDestroyImage(image);
    return true;
}

bool ScreenGrabber::drawCursor(uint8_t* out, std::string& error)
{
    if (!m_xfixes) {
        error = "Couldn't get cursor info: error 0\n";
        return false;
    }
    Display* d = dpy(m_display);
    t_lastError = 0;
    XFixesCursorImage* cursor = XFixesGetCursorImage(d);
    if (!cursor) {
        error = "Couldn't get cursor info: error " + std::to_string(t_lastError) + "\n";
        return false;
    }
    int originX = 0, originY = 0;
    rootPosition(originX, originY);
    // XFixes gives the pointer in root coordinates. Subtracting the hotspot and the area's origin
    // gives the cursor image's top-left corner in the picture. Example: pointer (500,300), hotspot
    // (1,1), origin (100,50) gives (399,249).
    const int left = cursor->x - cursor->xhot - originX;
    const int top = cursor->y - cursor->yhot - originY;
    const int bytes = m_bpp / 8;
    const size_t line = size_t(lineBytes());
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= m_height)
            continue;
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= m_width)
                continue;
            // Premultiplied ARGB, as XFixes gives it.
            const uint32_t argb = uint32_t(cursor->pixels[cy * cursor->width + cx]);
            const unsigned a = argb >> 24;
            if (a == 0)
                continue;
            const unsigned sr = (argb >> 16) & 0xff, sg = (argb >> 8) & 0xff, sb = argb & 0xff;
            uint8_t* p = out + size_t(y) * line + size_t(x) * size_t(bytes);
            // Premultiplied "over": source plus destination × (255−a)/255, capped at 255. Example:
            // a=128, src=128, dst=200 gives 128+99=227.
            auto blend = [a](unsigned src, unsigned dst) {
                return uint8_t(std::min(255u, src + dst * (255 - a) / 255));
            };
            switch (m_format) {
            case AV_PIX_FMT_BGR0:
            case AV_PIX_FMT_BGRA:
            case AV_PIX_FMT_BGR24:
                p[0] = blend(sb, p[0]);
                p[1] = blend(sg, p[1]);
                p[2] = blend(sr, p[2]);
                break;
            case AV_PIX_FMT_RGB0:
            case AV_PIX_FMT_RGBA:
            case AV_PIX_FMT_RGB24:
                p[0] = blend(sr, p[0]);
                p[1] = blend(sg, p[1]);
                p[2] = blend(sb, p[2]);
                break;
            // The 16-bit formats are read low byte first, widened to 8 bits per channel, blended,
            // and packed back; 565 keeps six bits of green and 555 keeps five.
            default: {
                const bool six = m_format == AV_PIX_FMT_RGB565LE;
                unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8);
                unsigned r = six ? (v >> 11) << 3 : ((v >> 10) & 0x1f) << 3;
                unsigned g = six ? ((v >> 5) & 0x3f) << 2 : ((v >> 5) & 0x1f) << 3;
                unsigned b = (v & 0x1f) << 3;
                r = blend(sr, r);
                g = blend(sg, g);
                b = blend(sb, b);
                v = six ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                        : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                break;
            }
            }
        }
    }
    // The cursor image belongs to Xlib's allocation and is released on the success path only.
    XFree(cursor);
    return true;
}

} // namespace engine::capture
