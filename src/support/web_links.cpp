// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/web_links.h"

namespace wavelorn {

namespace {

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A query added to an address that may already carry one of its own.
QUrl withQuery(const QString& address, const QString& query)
{
    const QChar joiner = address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    // The query values are already encoded, so the text is parsed as encoded and is not encoded a
    // second time.
    return QUrl::fromEncoded((address + joiner + query).toUtf8(), QUrl::TolerantMode);
}

} // namespace

QString homePageLink(const WebAddresses& addresses)
{
    const QString& home = addresses.HomePageAddress;
    return home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

QUrl facebookShareUrl(const WebAddresses& addresses)
{
    return withQuery(addresses.FacebookShareAddress, QStringLiteral("u=") + encoded(homePageLink(addresses)));
}

QUrl twitterShareUrl(const WebAddresses& addresses, const QString& productName)
{
    return withQuery(addresses.TwitterShareAddress, QStringLiteral("original_referer=") +
                                                        encoded(homePageLink(addresses)) +
                                                        QStringLiteral("&text=") + encoded(productName));
}

QUrl supportMailUrl(const WebAddresses& addresses)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(addresses.SupportAddress);
    return url;
}

} // namespace wavelorn
