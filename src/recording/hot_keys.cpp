// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/hot_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

// Xlib last: its macros (None, Bool, KeyPress...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace wavelorn {

namespace {

// The grab's reply arrives as an error when another client holds the key; Xlib hands errors to one
// process-wide handler, so the grab collects them here while it waits for the server.
bool g_grabFailed = false;

int noteGrabError(Display*, XErrorEvent* error)
{
    if (error->request_code == 33 /* X_GrabKey */)
        g_grabFailed = true;
    return 0;
}

// The lock keys change the modifier state; the key counts with them on or off.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kModifiers = ControlMask | Mod1Mask;
// What must be exactly as asked: Shift or Super held as well is another key.
constexpr unsigned kSignificant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

} // namespace

GlobalHotKeys::GlobalHotKeys(QObject* parent) : QObject(parent) {}

GlobalHotKeys::~GlobalHotKeys()
{
    release();
}

bool GlobalHotKeys::registerKeys()
{
    release();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    m_display = display;
    m_root = DefaultRootWindow(display);

    XSync(display, False);
    g_grabFailed = false;
    XErrorHandler previous = XSetErrorHandler(noteGrabError);
    const std::pair<KeySym, int> keys[] = {{XK_p, PauseResume}, {XK_d, Stop}};
    for (const auto& [sym, id] : keys) {
        const unsigned keycode = XKeysymToKeycode(display, sym);
        if (keycode == 0) {
            g_grabFailed = true;
            break;
        }
        for (unsigned lock : kLockVariants)
            XGrabKey(display, int(keycode), kModifiers | lock, m_root, True, GrabModeAsync, GrabModeAsync);
        m_grabs.push_back({keycode, id});
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_grabFailed) {
        release();
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalHotKeys::release()
{
    if (m_display) {
        auto* display = static_cast<Display*>(m_display);
        for (const Grab& grab : m_grabs)
            for (unsigned lock : kLockVariants)
                XUngrabKey(display, int(grab.keycode), kModifiers | lock, m_root);
        XFlush(display);
    }
    if (!m_grabs.empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_grabs.clear();
    m_display = nullptr;
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.empty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if ((key->state & kSignificant) != kModifiers)
        return false;
    for (const Grab& grab : m_grabs)
        if (key->detail == grab.keycode) {
            emit activated(grab.id);
            return true;
        }
    return false;
}

} // namespace wavelorn
