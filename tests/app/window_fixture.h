// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window tests share: a user whose home is a temporary folder, the main window over a fresh
// program in it, and an opener that records what the program would open in the desktop.

#include "app/main_form.h"
#include "core/folders.h"
#include "support/error_reporter.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace wavelorn::testing {

// Documents, music, data and configuration inside `home`; the data folders beside the test executable.
FolderEnvironment homeEnvironment(const QString& home);

// The main window over a new program in `home`, as the program entry makes it; failures go to
// `errors` when given.
std::unique_ptr<MainForm> makeMainForm(const QString& home, ErrorSink* errors = nullptr);

class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
    QList<QUrl> opened;
};

} // namespace wavelorn::testing
