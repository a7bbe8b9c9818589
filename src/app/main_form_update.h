// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/main_form.h"
#include "support/download_tool.h"
#include "support/update_check.h"

namespace wavelorn {

// The update check's questions and windows as the main window shows them. Private to the main window.
class MainForm::UpdateFront : public UpdateFrontEnd {
public:
    explicit UpdateFront(MainForm& form) : m_form(form) {}

    bool askToUpdate(const QString& question) override;
    void showNoUpdate(const QString& message) override;
    void showDownloadError(const QString& message) override;
    void downloadStarting() override;
    void downloadProgress(qint64 total, qint64 done) override;
    void downloadEnded() override;
    bool startUpdate(const QString& file, const QStringList& arguments) override;

private:
    MainForm& m_form;
};

} // namespace wavelorn
