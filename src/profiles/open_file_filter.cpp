// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue.h"

#include "profiles/media_types.h"

#include <QRegularExpression>

namespace wavelorn {

namespace {

// "*.mts;*.ts;": the patterns of the groups as the filter writes them.
QString patterns(const MediaTypeGroup& group)
{
    QString text;
    for (const QString& ext : group.extensions)
        text += u'*' + ext + u';';
    return text;
}

QString allPatterns(bool video)
{
    QString text;
    // Concatenates the patterns of every group of one kind, ending in ";".
    for (const MediaTypeGroup& group : mediaTypeGroups())
        if (group.video == video)
            text += patterns(group);
    return text;
}

QString eachGroup(bool video)
{
    QString text;
    for (const MediaTypeGroup& group : mediaTypeGroups()) {
        if (group.video != video)
            continue;
        const QString list = patterns(group);
        // Each group adds "|Display (*.mts;*.ts)|*.mts;*.ts;". chopped(1) drops the last ";" only
        // from the part shown in the label.
        text += u'|' + group.display + QStringLiteral(" (") + list.chopped(1) + QStringLiteral(")|") + list;
    }
    return text;
}

} // namespace

QString Catalogue::buildOpenFileFilter(const Translator& tr)
{
    // Display texts and pattern lists alternate, separated by "|", with no leading "|". The group
    // texts each supply their own.
    QString filter = translated(tr, QStringLiteral("All Video & Audio Formats")) + u'|' + allPatterns(true) +
                     allPatterns(false);
    filter += u'|' + translated(tr, QStringLiteral("Video Formats")) + u'|' + allPatterns(true);
    filter += u'|' + translated(tr, QStringLiteral("Audio Formats")) + u'|' + allPatterns(false);
    filter += eachGroup(true);
    filter += eachGroup(false);
    // A file whose name does not tell its kind can still be chosen; loading says whether it is media.
    filter += u'|' + translated(tr, QStringLiteral("All files")) + QStringLiteral("|*");
    return filter;
}

QStringList Catalogue::qtNameFilters(const QString& openFileFilter)
{
    // Only a parenthesised part at the very end of the label is removed.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
    const QStringList parts = openFileFilter.split(u'|');
    QStringList filters;
    // Entries are taken in label–pattern pairs, and a label without patterns at the end is
    // dropped. Example: "Audio Formats|*.aac;*.ac3;" gives "Audio Formats (*.aac *.ac3)", since
    // empty parts from the trailing ";" are skipped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString display = parts[i];
        display.remove(trailingPatterns);
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        filters.append(display + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

} // namespace wavelorn
