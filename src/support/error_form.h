// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/error_reporter.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace wavelorn {

// The "Error!" window: shows one failure and offers to send a report.
class ErrorForm : public QDialog, public ErrorDialog {
    Q_OBJECT
public:
    explicit ErrorForm(QWidget* parent = nullptr);

    bool askToSend(const QString& message) override;
    void inform(const QString& message) override;

    QLabel* lblErrorText() const { return m_lblErrorText; }
    QPushButton* btnSend() const { return m_btnSend; }
    QPushButton* btnCancel() const { return m_btnCancel; }

private:
    QLabel* m_lblErrorText;
    QLabel* m_outro;
    QPushButton* m_btnSend;
    QPushButton* m_btnCancel;
};

} // namespace wavelorn
