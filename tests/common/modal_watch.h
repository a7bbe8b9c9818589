// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the next modal window from a polling timer, whenever it opens, and keeps nothing open:
// a window that is still open when the time is up (the answer did not close it, or it opened
// late) is rejected and the watch reports a time-out, so a fault fails the test instead of
// hanging it. Checks belong after the modal call, on what the answer recorded.
class ModalWatch : public QObject {
public:
    explicit ModalWatch(std::function<void(QWidget*)> answer, int limitMs = 10000);
    bool answered() const { return m_answered; }
    bool timedOut() const { return m_timedOut; }

private:
    void poll();

    std::function<void(QWidget*)> m_answer;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
    bool m_answered = false;
    bool m_timedOut = false;
};
