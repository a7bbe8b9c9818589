// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/desktop_url_opener.h"

#include <QDesktopServices>

namespace wavelorn {

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    // False when the desktop handler could not be started for the URL.
    return QDesktopServices::openUrl(url);
}

} // namespace wavelorn
