// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/error_reporter.h"

namespace wavelorn {

// Opens folders, web pages and mail links with the desktop's handler (xdg-open); never a shell.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace wavelorn
