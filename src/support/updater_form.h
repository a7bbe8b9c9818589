// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace wavelorn {

// The update window: shown, not modally, while a new version downloads; Cancel asks the update
// check to stop. It only displays; the check owns the download.
class UpdaterForm : public QDialog {
    Q_OBJECT
public:
    explicit UpdaterForm(QWidget* parent = nullptr);

    void setProgress(qint64 total, qint64 done);
    // Shows the window afresh, centred on the screen, with the gauge at zero.
    void showCentred();

    QLabel* lblInfo() const { return m_lblInfo; }
    QProgressBar* gauge() const { return m_gauge; }
    QPushButton* CancelBtn() const { return m_cancelBtn; }

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    QLabel* m_lblInfo = nullptr;
    QProgressBar* m_gauge = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};

} // namespace wavelorn
