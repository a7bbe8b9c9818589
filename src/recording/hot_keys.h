// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recorder's two system-wide keys, Ctrl+Alt+P (1) and Ctrl+Alt+D (2), taken from the X server so
// that they work while the program is minimised. Where the window system offers no such grab
// (Wayland, no X11) or another program holds a key, they are unavailable.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <vector>

namespace wavelorn {

class GlobalHotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr int PauseResume = 1;
    static constexpr int Stop = 2;

    explicit GlobalHotKeys(QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    // Takes both keys; false (and nothing held) when either cannot be taken.
    bool registerKeys();
    void release();
    bool registered() const { return !m_grabs.empty(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated(int id);

private:
    struct Grab {
        unsigned keycode;
        int id;
    };
    std::vector<Grab> m_grabs;
    void* m_display = nullptr;
    unsigned long m_root = 0;
};

} // namespace wavelorn
