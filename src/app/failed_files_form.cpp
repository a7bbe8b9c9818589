// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/failed_files_form.h"

#include "support/file_names.h"
#include "support/translation.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace wavelorn {

// The window is built once and reused: Close only hides it, and each showFailures call replaces
// the intro text and every row.
FailedFilesForm::FailedFilesForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FailedFilesForm"));
    setWindowTitle(Translate(QStringLiteral("Files not converted")));
    m_intro = new QLabel(this);
    m_intro->setWordWrap(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("FailedFiles"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({Translate(QStringLiteral("File")), Translate(QStringLiteral("Reason"))});
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    m_list->setUniformRowHeights(false);
    m_list->header()->setStretchLastSection(true);
    m_list->setAccessibleName(Translate(QStringLiteral("Files not converted")));
    m_intro->setBuddy(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Translate(QStringLiteral("Close")));
    // Hiding rather than closing keeps the window's size and column widths for the next run's
    // failures.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 320);
}

void FailedFilesForm::showFailures(const std::vector<FileFailure>& failures)
{
    m_intro->setText(Translate(QStringLiteral("%1 file(s) could not be converted. The files themselves are "
                                              "the cause; nothing is wrong with the program."))
                         .arg(int(failures.size())));
    m_list->clear();
    // In the list's order, not in the order the parallel tasks happened to fail.
    std::vector<FileFailure> sorted = failures;
    // A stable sort keeps failures of the same item in the order they were reported; items 5, 2, 5
    // become 2, 5, 5 with the two 5s unchanged.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FileFailure& a, const FileFailure& b) { return a.item < b.item; });
    for (const FileFailure& failure : sorted) {
        auto* row = new QTreeWidgetItem(m_list);
        const QString shown = filenames::forDisplay(failure.file);
        // Only the file name is shown, with the whole display path as tooltip; "/music/a/b.flac"
        // appears as "b.flac".
        row->setText(0, QFileInfo(shown).fileName());
        row->setToolTip(0, shown);
        row->setText(1, failure.reason);
        row->setToolTip(1, filenames::forDisplay(failure.detail));
    }
    // Only the file column is fitted to its contents; the reason column takes the rest because the
    // header's last section stretches.
    m_list->resizeColumnToContents(0);
    show();
    // raise brings the window to the front when it is still open from an earlier run.
    raise();
}

} // namespace wavelorn
