// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/modal_watch.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

ModalWatch::ModalWatch(std::function<void(QWidget*)> answer, int limitMs)
    : m_answer(std::move(answer)), m_deadline(limitMs)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatch::poll);
    // Polls every 10 ms. The timer stops only once a modal window has been answered and no modal
    // window remains.
    m_timer.start(10);
}

void ModalWatch::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!m_answered && modal) {
        m_answered = true;
        m_answer(modal);
        // Looked up again after the answer, so a window that the answer closed is not treated as
        // still open.
        modal = QApplication::activeModalWidget();
    }
    if (!modal) {
        if (m_answered)
            m_timer.stop();
        return;
    }
    // Once the deadline has passed, each tick rejects or closes whatever modal window is open, and
    // timedOut stays set.
    if (m_deadline.hasExpired()) {
        m_timedOut = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}
