// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/tag_texts.h"

#include <climits>

namespace wavelorn {

bool TagTexts::textEmpty() const
{
    return Title.isEmpty() && Artist.isEmpty() && Album.isEmpty() && Genre.isEmpty() && Year.isEmpty() &&
           Track.isEmpty();
}

const QStringList& tagNames()
{
    static const QStringList names{QStringLiteral("title"), QStringLiteral("artist"),
                                   QStringLiteral("album"), QStringLiteral("genre"),
                                   QStringLiteral("year"),  QStringLiteral("track")};
    return names;
}

QString* tagText(TagTexts& tags, const QString& name)
{
    // The pointers follow the order of tagNames(), so the index found there picks the matching
    // field; a new tag must be added to both lists in the same place.
    QString* const fields[] = {&tags.Title, &tags.Artist, &tags.Album, &tags.Genre, &tags.Year, &tags.Track};
    // Lower-casing lets "Title" and "TITLE" both find index 0; an unknown name gives -1 and so a
    // null pointer.
    const qsizetype index = tagNames().indexOf(name.toLower());
    return index < 0 ? nullptr : fields[index];
}

Status checkTagValue(const QString& name, const QString& value)
{
    const QString tag = name.toLower();
    if (!tagNames().contains(tag))
        return Failure{QStringLiteral("there is no tag named \"") + name + QStringLiteral("\" (") +
                       tagNames().join(QStringLiteral(", ")) + QLatin1Char(')')};
    // Only year and track must be numbers; the other four tags accept any text, empty included.
    if ((tag == QLatin1String("year") || tag == QLatin1String("track")) && !tagNumber(value))
        return Failure{tag + QStringLiteral(" cannot be \"") + value +
                       QStringLiteral("\": it must be a whole number from 0 to 2147483647 (0 removes it)")};
    return {};
}

std::optional<unsigned> tagNumber(const QString& text)
{
    // A decimal integer as typed: an optional plus sign, then ASCII digits only. Negative numbers
    // and numbers past the 32-bit signed range are not years or track numbers TagLib can store.
    QStringView digits(text);
    // Only one plus sign is stripped: "++5" then fails on its second '+', and a lone "+" becomes
    // empty and fails below.
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    unsigned long long value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c.unicode() - '0');
        // The check runs after each digit, so the running value stays at most INT_MAX*10+9 and
        // cannot overflow the 64-bit accumulator; "2147483648" fails on its last digit.
        if (value > static_cast<unsigned long long>(INT_MAX))
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

} // namespace wavelorn
