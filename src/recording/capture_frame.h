// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The thin border around the captured area while a screen recording runs: hollow, above every
// window, letting clicks through, red until the first picture is taken and then red and blue in
// turn twice a second.

#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "engine/capture/capture_input.h"

namespace wavelorn {

class CaptureFrameWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int Border = 2;

    explicit CaptureFrameWidget(const engine::capture::CaptureArea& area);

    // The frame's outer rectangle around `area` (root-window pixels).
    static QRect frameRect(const engine::capture::CaptureArea& area);

    // The first picture was taken: the frame starts flashing.
    void start();
    // The next colour once started; in every case the frame comes back above other windows.
    void flash();
    QColor colour() const { return m_colour; }
    bool started() const { return m_started; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_flashTimer;
    QColor m_colour = Qt::red;
    bool m_started = false;
    int m_index = 1; // the next colour: blue first
};

// Makes the engine's screen input draw this frame (its "showframe" flag). The engine creates and
// ends frames on its own thread; the widgets live on the thread that called this (the GUI thread).
void installCaptureFrame();
void removeCaptureFrame();

} // namespace wavelorn
