// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/output_names.h"

#include "conversion/name_pattern.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"

#include <QFileInfo>
#include <QSet>

namespace wavelorn {

namespace {

// The names a path is known by: its clean absolute form, and its resolved form when it exists
// (so a link or another spelling of a source is caught too).
QStringList identities(const QString& path)
{
    // Gives one or two names: the absolute form always, and the canonical form only when
    // filenames::canonical returns something. Two spellings of one existing file then meet on
    // their canonical form, while a path that does not exist yet is compared by its absolute form
    // alone.
    QStringList ids{filenames::absolute(path)};
    const QString canonical = filenames::canonical(path);
    if (!canonical.isEmpty())
        ids << canonical;
    return ids;
}

// Holds every name a planning pass has used. planOutputNames seeds it with the list's sources and
// the reserved outputs before any item claims, so claim can never hand out one of them.
class TakenNames {
public:
    void take(const QString& path)
    {
        for (const QString& id : identities(path))
            m_taken.insert(id);
    }

    // A path counts as taken when any of its names matches any stored name, so a link to a source
    // is refused like the source itself.
    bool isTaken(const QString& path) const
    {
        for (const QString& id : identities(path))
            if (m_taken.contains(id))
                return true;
        return false;
    }

    // The path itself when free, otherwise the first free numbered form; taken afterwards.
    QString claim(const QString& path)
    {
        QString candidate = path;
        // Each candidate is numbered from the original path, not from the previous candidate.
        // "a.mp3" therefore goes to "a (2).mp3" and then "a (3).mp3", never to "a (2) (3).mp3".
        // The loop stops at the first free one, and the set is finite.
        for (int n = 2; isTaken(candidate); ++n)
            candidate = numberedPath(path, n);
        // The winning name is stored at once, so a later item in the same plan cannot claim it.
        take(candidate);
        return candidate;
    }

private:
    QSet<QString> m_taken;
};

} // namespace

QString fileNameFromTitle(const QString& title)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    // Removing NUL first means a title made only of NULs or blanks ends up "Untitled" too. "." and
    // ".." are replaced because as a file name they would name the output folder itself or its
    // parent.
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Untitled");
    return name;
}

QString numberedPath(const QString& path, int n)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // Only the last suffix is split off: "song.live.mp3" has base "song.live" and suffix "mp3". A
    // name without a dot keeps its whole name as the base.
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    // The number and the suffix go in as the extension, so fitNameComponent cuts only the base and
    // both always survive whole. For example, n = 2 and "a.mp3" give "a (2).mp3".
    const QString name = fitNameComponent(
        base, QStringLiteral(" (%1)").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
    return info.path() + QLatin1Char('/') + name;
}

QString itemOutputPath(const QString& outputFolder, const MediaFile& item, const Format& format,
                       const OutputNaming& naming)
{
    QString path = outputFolder;
    // The last part of RelativePath is the source's own name and is dropped. For
    // "Rock/Live/song.flac" the folders are "Rock" and "Live", each cleaned and cut; a part that
    // cleans to empty is skipped rather than leaving "//" in the path.
    if (naming.keepTree) {
        QStringList folders = item.RelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!folders.isEmpty())
            folders.removeLast(); // the source's own name
        for (const QString& folder : std::as_const(folders)) {
            const QString name = cleanNameComponent(folder);
            if (!name.isEmpty())
                path += QLatin1Char('/') + fitNameComponent(name);
        }
    }
    // A source's name may already take the longest name the system allows; the output's extension
    // must still fit.
    if (naming.pattern.isEmpty())
        return path + QLatin1Char('/') +
               fitNameComponent(fileNameFromTitle(item.DestinationTitle), format.FormatExt);
    // namePatternPath always returns at least one name, the file name last, so takeLast is never
    // empty. Its folder names are already cut, so only the file name is fitted here, together with
    // the extension.
    QStringList names = namePatternPath(naming.pattern, item);
    const QString file = names.takeLast();
    for (const QString& folder : std::as_const(names))
        path += QLatin1Char('/') + folder;
    return path + QLatin1Char('/') + fitNameComponent(file, format.FormatExt);
}

QString joinedPartPath(const QString& runFolder, int listPosition, const Format& format)
{
    // A part's name is its 1-based list position: position 3 in ".mp4" gives runFolder/vid3.mp4. A
    // clash is still settled by claim.
    return runFolder + QStringLiteral("/vid") + QString::number(listPosition) + format.FormatExt;
}

QString joinedOutputPath(const QString& outputFolder, const Format& format)
{
    return outputFolder + QLatin1Char('/') + MediaListState::joinedTitle() + format.FormatExt;
}

OutputNames planOutputNames(const MediaListState& list, const Catalogue& catalogue,
                            const QString& outputFolder, const QString& runFolder, const OutputNaming& naming,
                            const QStringList& reserved)
{
    OutputNames names;
    TakenNames taken;
    for (const MediaFile& item : list.MediaList)
        taken.take(item.Source);
    // Outputs that files outside the list keep (a mirror's unchanged songs): no item takes their names.
    for (const QString& output : reserved)
        taken.take(output);

    for (int index = 0; index < list.count(); ++index) {
        const MediaFile& item = list.MediaList[static_cast<size_t>(index)];
        const Format* format = catalogue.formatFor(item.OutputFormat);
        // Unchecked items and items whose format the catalogue does not know get no entry in
        // either hash.
        if (!item.Checked || !format)
            continue;
        if (list.JoinAllVideos)
            names.partOutputs.insert(index, taken.claim(joinedPartPath(runFolder, index + 1, *format)));
        else
            names.itemOutputs.insert(index, taken.claim(itemOutputPath(outputFolder, item, *format, naming)));
    }
    // The joined output takes the format of the last item in the list, whether or not that item is
    // checked. When that format is unknown, joinedOutput stays empty.
    if (list.JoinAllVideos && !list.MediaList.empty()) {
        const MediaFile& last = list.MediaList.back();
        if (const Format* format = catalogue.formatFor(last.OutputFormat))
            names.joinedOutput = taken.claim(joinedOutputPath(outputFolder, *format));
    }
    return names;
}

} // namespace wavelorn
