// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace wavelorn {

// The DVD information window: the description of every title of the last loaded DVD, read-only.
// Shown modally from the DVD list's context menu and the Properties commands.
class DVDInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit DVDInfoForm(const QStringList& lines, QWidget* parent = nullptr);

    QPlainTextEdit* memo() const { return m_memo; }

private:
    QPlainTextEdit* m_memo = nullptr;
    QPushButton* m_okButton = nullptr;
};

} // namespace wavelorn
