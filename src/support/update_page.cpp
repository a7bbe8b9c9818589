// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/update_page.h"

#include <QRegularExpression>
#include <QStringList>

namespace wavelorn {

namespace {

// The number is the run of digits at the start of the part, so "2rc1" gives 2. A part with no
// leading digit, such as "rc1", leaves an empty run that toULongLong refuses, which gives 0. A run
// too long for qulonglong also gives 0.
qulonglong versionPart(const QString& part)
{
    qsizetype digits = 0;
    while (digits < part.size() && part.at(digits).isDigit())
        ++digits;
    bool ok = false;
    const qulonglong value = part.left(digits).toULongLong(&ok);
    return ok ? value : 0;
}

QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // Last, so that "&amp;lt;" stays "&lt;".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// A name that cannot leave the folder it is saved into, nor hide as a dot file.
bool isPlainFileName(const QString& name)
{
    // Rejects ".", "..", every dot file, either slash, names over 200 characters and any control
    // character or DEL, so a passing name joins a folder as a single entry.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.size() > 200)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    // The shorter list counts as padded with zeros. "3.10" against "3.6" compares 3 with 3, then
    // 10 with 6, and returns 1. "3.6" against "3.6.0" reaches the third part, 0 with 0, and
    // returns 0.
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const qulonglong l = i < left.size() ? versionPart(left.at(i)) : 0;
        const qulonglong r = i < right.size() ? versionPart(right.at(i)) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

VersionPage parseVersionPage(const QByteArray& page)
{
    // The lazy match and the back-reference end each value at the first closing tag of the same
    // name, and a value may span lines. Matching resumes after that end, so a tag written inside
    // another tag's value is never read on its own.
    static const QRegularExpression tag(QStringLiteral("<(mx[A-Za-z]+)>(.*?)</\\1>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    const std::pair<const char*, QString VersionPage::*> fields[] = {
        {"mxAuthor", &VersionPage::mxAuthor},
        {"mxEmail", &VersionPage::mxEmail},
        {"mxClientSideName", &VersionPage::mxClientSideName},
        {"mxDownload", &VersionPage::mxDownload},
        {"mxProduct", &VersionPage::mxProduct},
        {"mxRedirection", &VersionPage::mxRedirection},
        {"mxRunParameters", &VersionPage::mxRunParameters},
        {"mxVersion", &VersionPage::mxVersion},
        {"mxSignature", &VersionPage::mxSignature},
    };
    VersionPage result;
    QStringList seen;
    auto it = tag.globalMatch(QString::fromUtf8(page));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        // Any mx tag, known or not, is recorded on first sight.
        if (seen.contains(name))
            continue;
        seen.append(name);
        for (const auto& [fieldName, field] : fields) {
            if (name == QLatin1String(fieldName))
                result.*field = decodeEntities(m.captured(2).trimmed());
        }
    }
    return result;
}

QUrl downloadAddress(const QUrl& pageAddress, const VersionPage& page)
{
    if (page.mxDownload.isEmpty())
        return {};
    return pageAddress.resolved(QUrl(page.mxDownload));
}

QString updateFileName(const VersionPage& page, const QUrl& download)
{
    if (isPlainFileName(page.mxClientSideName))
        return page.mxClientSideName;
    // An address ending in "/" has an empty last segment, which isPlainFileName rejects, so the
    // fixed name is used.
    const QString last = download.fileName();
    return isPlainFileName(last) ? last : QStringLiteral("wavelorn-update");
}

} // namespace wavelorn
