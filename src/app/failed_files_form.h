// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/run_control.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTreeWidget;

namespace wavelorn {

// The files a run could not convert because of the files themselves, all in one window at the
// run's end: each with what is wrong and what to do. Not modal, and offers no error report.
class FailedFilesForm : public QDialog {
    Q_OBJECT
public:
    explicit FailedFilesForm(QWidget* parent = nullptr);

    // Replaces what the window showed with these failures.
    void showFailures(const std::vector<FileFailure>& failures);

    QTreeWidget* list() const { return m_list; }

private:
    QLabel* m_intro;
    QTreeWidget* m_list;
};

} // namespace wavelorn
