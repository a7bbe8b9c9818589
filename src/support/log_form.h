// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace wavelorn {

class ActionHistory;

// The events log: a copy of the action history as it stands when the window opens.
class LogForm : public QDialog {
    Q_OBJECT
public:
    explicit LogForm(QWidget* parent = nullptr);

    // Copies the history into the window (and keeps that copy for error reports), then shows it modally.
    void showHistory(ActionHistory& history);
    void fill(ActionHistory& history);

    QPlainTextEdit* mmoLog() const { return m_mmoLog; }

private:
    QPlainTextEdit* m_mmoLog;
};

} // namespace wavelorn
