// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The version information page and what is read from it; pure functions, any thread. The page
// format is described in docs/update-check.md.

namespace wavelorn {

// Compares dotted version numbers part by part as numbers, so "3.10" is newer than "3.6"; missing
// parts count as 0 ("3.6" equals "3.6.0"). A part's leading digits are its number ("2rc1" is 2).
// Negative, zero or positive as a is older, equal or newer.
int compareVersions(const QString& a, const QString& b);

// The fields of the page, by their tag names.
struct VersionPage {
    QString mxAuthor;
    QString mxEmail;
    QString mxClientSideName;
    QString mxDownload;
    QString mxProduct;
    QString mxRedirection;
    QString mxRunParameters;
    QString mxVersion;
    // The maker's Ed25519 signature of the download, in base64.
    QString mxSignature;
};

// Reads every "<tag>value</tag>" of the page; the first occurrence of a tag counts, values are
// trimmed and HTML's character entities for &, <, >, " and ' are decoded.
VersionPage parseVersionPage(const QByteArray& page);

// The download's address: mxDownload, relative to the page's address when it is not absolute.
QUrl downloadAddress(const QUrl& pageAddress, const VersionPage& page);

// The name the download is saved under: mxClientSideName when it is a plain file name, else the
// last segment of the address, else "wavelorn-update". Never a path, never "." or "..".
QString updateFileName(const VersionPage& page, const QUrl& download);

} // namespace wavelorn
