// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace wavelorn {

// The web pages and the mailbox the Help menu and the About window lead to. They are settings so
// that a packager or a mirror can point them elsewhere; the defaults are the project's own site.
struct WebAddresses {
    QString HomePageAddress = QStringLiteral("https://wavelorn.org");
    QString SupportPageAddress = QStringLiteral("https://wavelorn.org/support.htm");
    QString GuideAddress = QStringLiteral("https://wavelorn.org/guide/");
    QString SupportAddress = QStringLiteral("support@wavelorn.org");
    QString FacebookShareAddress = QStringLiteral("https://wavelorn.org/sharer.php");
    QString TwitterShareAddress = QStringLiteral("https://wavelorn.org/share");
    QString ShopPageAddress = QStringLiteral("https://wavelorn.org/shop.htm");
    // The version information page of the update check (docs/update-check.md).
    QString UpdateInfoAddress = QStringLiteral("https://wavelorn.org/download/version.html");

    bool operator==(const WebAddresses&) const = default;
};

// The home page with the trailing "/" the sharing links and the About window give it.
QString homePageLink(const WebAddresses& addresses);

// The sharing pages with their query values percent-encoded, so that an address holding "&", "#"
// or a space cannot change what the page is asked.
QUrl facebookShareUrl(const WebAddresses& addresses);
QUrl twitterShareUrl(const WebAddresses& addresses, const QString& productName = QStringLiteral("Wavelorn"));

// "mailto:" and the support mailbox.
QUrl supportMailUrl(const WebAddresses& addresses);

} // namespace wavelorn
