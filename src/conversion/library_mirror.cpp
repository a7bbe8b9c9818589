// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/library_mirror.h"

#include "conversion/task_builder.h"
#include "profiles/format.h"
#include "support/file_names.h"
#include "tags/tag_files.h"
#include "tags/tags.h"

#include <QCryptographicHash>
#include <QFile>

#include <utility>

#include <unistd.h>

namespace wavelorn {

namespace {

// A companion file's copy depends on no format or option.
const QString kCopyKey = QStringLiteral("copy");

// Joins with exactly one slash between the parts: "/music" and "a/b.flac" give "/music/a/b.flac",
// and "/" and "a.flac" give "/a.flac". The relative part is not cleaned.
QString joined(const QString& root, const QString& relative)
{
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

// The text before the last slash, e.g. "/music/a/b.flac" gives "/music/a". A path whose only slash
// is the first one, or that has no slash at all, gives "/".
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// Every field that can change an output's bytes or name goes into the text. So any change of
// format, naming, loudness or `extra` gives a new key, and sourceState then reports each recorded
// source as Changed.
QString mirrorOptionsKey(const Format& format, const BuildSettings& settings, const QString& extra)
{
    const QStringList parts{format.FormatExt,
                            format.IsAudioFormat,
                            format.VideoCodecName,
                            format.Width,
                            format.Height,
                            format.KeepOriFrameRate,
                            format.FrameRate,
                            format.VideoBitRate,
                            format.AudioCodecName,
                            format.SampleRate,
                            format.AudioBitRate,
                            format.Channel,
                            format.ExtraParam,
                            settings.naming.keepTree ? QStringLiteral("tree") : QStringLiteral("flat"),
                            settings.naming.pattern,
                            QString::number(static_cast<int>(settings.loudness.replayGain)),
                            settings.loudness.normalize ? QString::number(settings.loudness.normalizeLufs)
                                                        : QStringLiteral("-"),
                            extra};
    // Separated by a character no field holds, so that no two choices give the same text.
    const QByteArray text = parts.join(QChar(0x1f)).toUtf8();
    // The hex digest has 64 characters. Only the first 16 are kept, which is the first 8 bytes of
    // the SHA-256.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

QString mirrorSourceOf(const MediaFile& item)
{
    // An item with an Image but an empty Sheet counts as a plain file and is keyed by its own
    // source.
    const bool track = item.Image && !item.Image->Sheet.isEmpty();
    return filenames::absolute(track ? item.Image->Sheet : item.Source);
}

LibraryMirror::LibraryMirror(const QString& outputFolder, QString optionsKey)
    : m_manifest(filenames::absolute(outputFolder)), m_key(std::move(optionsKey))
{
    // The timer starts here, so the first saveSoon writes only once a second has passed since
    // construction.
    m_sinceSave.start();
}

Status LibraryMirror::open()
{
    const Status read = m_manifest.load();
    // After a failed load the record is empty and m_readable is false. plan then reports nothing
    // gone, and removals returns nothing.
    m_readable = read.ok();
    return read;
}

// Returns indices into the record, which stay valid only until the next record or forget reorders
// it. m_roots comes from plan: before plan runs it is empty, so every entry under another root
// counts as moved.
QList<int> LibraryMirror::candidates(const QString& root, const QString& relative) const
{
    // The same name below the same folder; failing that, below a folder this run does not walk (the
    // library moved), so that a moved library is not converted again.
    QList<int> same, moved;
    const QList<MirrorEntry>& entries = m_manifest.entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].source != relative)
            continue;
        if (entries[i].root == root)
            same << i;
        else if (!m_roots.contains(entries[i].root))
            moved << i;
    }
    // Entries under an old root are used only when none exists under the current one. For example,
    // if the record holds "a/b.flac" under "/old" and the run walks only "/new", the "/old" entry
    // is the candidate.
    return same.isEmpty() ? moved : same;
}

// One source can have several entries (a cue sheet records one per track), and all of them must
// pass for Unchanged. A single stale entry makes the whole source Changed, so it is loaded and
// converted again.
MirrorSourceState LibraryMirror::sourceState(const QString& root, const QString& relative,
                                             const FileStamp& stamp, const QString& key) const
{
    const QList<int> found = candidates(root, relative);
    if (found.isEmpty())
        return MirrorSourceState::New;
    for (int i : found) {
        const MirrorEntry& e = m_manifest.entries()[i];
        const QString output = m_manifest.outputPath(e);
        // An empty outputPath means the recorded name could lead outside the output folder. That
        // case is treated like a missing output, so the song is converted again.
        if (e.sourceStamp != stamp || e.key != key || output.isEmpty() || !filenames::isFile(output))
            return MirrorSourceState::Changed;
        // The image is looked up under the current root, not the recorded one, so a moved library
        // checks the image at its new place.
        if (!e.image.isEmpty() && fileStamp(joined(root, e.image)) != e.imageStamp)
            return MirrorSourceState::Changed;
    }
    return MirrorSourceState::Unchanged;
}

MirrorPlan LibraryMirror::plan(const QStringList& roots, const QStringList& files,
                               const QStringList& relativePaths)
{
    MirrorPlan plan;
    // plan resets the named roots and the walk. candidates, walkedOrNow and keptSongs all read
    // them afterwards.
    m_roots.clear();
    for (const QString& root : roots)
        m_roots << filenames::absolute(root);
    m_walked.clear();
    QHash<QString, int> walkedPerRoot;
    for (int i = 0; i < files.size(); ++i) {
        const QString file = filenames::absolute(files[i]);
        QString relative = relativePaths.value(i);
        QString root;
        if (relative.isEmpty()) {
            // A file named by itself is rooted at its own folder: "/x/song.flac" gives root "/x"
            // and relative "song.flac".
            root = parentOf(file);
            relative = file.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1));
        } else {
            // Cuts "/" plus the relative name off the end: "/music/a/b.flac" with "a/b.flac" gives
            // root "/music".
            root = file.left(file.size() - relative.size() - 1);
        }
        // The stamp is taken at walk time, and record stores it rather than a later one. A source
        // edited during its conversion therefore still differs on the next run.
        m_walked.insert(file, {root, relative, fileStamp(file)});
        ++walkedPerRoot[root];
    }

    // The images of recorded album sheets are the sheets' business: a sheet that is still there
    // loads them as its tracks, so they are not new files of their own.
    QSet<QString> images;
    // Only sheets walked in this run protect their images. An image whose sheet is gone is judged
    // as a file of its own.
    for (const MirrorEntry& e : m_manifest.entries())
        if (!e.image.isEmpty() && m_walked.contains(joined(e.root, e.source)))
            images.insert(joined(e.root, e.image));

    for (int index = 0; index < files.size(); ++index) {
        const QString file = filenames::absolute(files[index]);
        const Walked w = m_walked.value(file);
        if (images.contains(file))
            continue;
        switch (sourceState(w.root, w.relative, w.stamp, m_key)) {
        case MirrorSourceState::Unchanged: {
            ++plan.unchanged;
            // Copies: re-rooting an entry reorders the record.
            QList<MirrorEntry> kept;
            for (int i : candidates(w.root, w.relative))
                kept << m_manifest.entries()[i];
            for (MirrorEntry& e : kept) {
                plan.reservedOutputs << m_manifest.outputPath(e);
                // A moved entry is re-rooted to the folder walked now, so the next run finds it
                // under the same root and not as moved.
                if (e.root != w.root) {
                    e.root = w.root;
                    m_manifest.record(e);
                    m_dirty = true;
                }
            }
            break;
        }
        // A Changed source is loaded like a New one. Being in m_changed also keeps it out of
        // keptSongs and out of adoption in recordConverted.
        case MirrorSourceState::Changed:
            plan.changed.insert(file);
            m_changed.insert(file);
            [[fallthrough]];
        case MirrorSourceState::New:
            plan.load << file;
            // Stays parallel to load: an empty name for a file named by itself.
            plan.loadRelative << relativePaths.value(index);
            break;
        }
    }

    // A named folder that shows nothing at all while the record holds songs from it is more likely
    // a disk that is not mounted than a library emptied on purpose: nothing of it is removed.
    QSet<QString> guarded;
    for (const QString& root : std::as_const(m_roots)) {
        // A named root with at least one walked file is never guarded. Only a root that showed
        // nothing but still has entries in the record is guarded.
        if (walkedPerRoot.value(root) > 0)
            continue;
        for (const MirrorEntry& e : m_manifest.entries())
            if (e.root == root) {
                guarded.insert(root);
                plan.warnings << filenames::forDisplay(root) +
                                     QStringLiteral(
                                         ": no media file found; nothing converted from it is removed");
                break;
            }
    }
    m_gone.clear();
    if (!m_readable)
        return plan;
    // A recorded source counts as gone only under a root named this run, not guarded, not walked,
    // and reported missing by isGone. A source that exists but was not walked (filtered out, say)
    // stays.
    for (const MirrorEntry& e : m_manifest.entries()) {
        if (!m_roots.contains(e.root) || guarded.contains(e.root))
            continue;
        const QString source = sourcePath(e);
        if (m_walked.contains(source) || !isGone(source))
            continue;
        m_gone.insert(source);
        plan.gone << e;
    }
    return plan;
}

QString LibraryMirror::sourcePath(const MirrorEntry& entry) const
{
    return joined(entry.root, entry.source);
}

// A walked file keeps the root and stamp of the walk. For any other file, the longest named root
// holding it is used: with roots "/music" and "/music/live", the file "/music/live/x/cover.jpg"
// gives "/music/live" and "x/cover.jpg".
LibraryMirror::Walked LibraryMirror::walkedOrNow(const QString& path) const
{
    const QString file = filenames::absolute(path);
    if (const auto found = m_walked.constFind(file); found != m_walked.cend())
        return *found;
    // A file the walk did not list (a companion file) belongs to the named folder that holds it, as
    // the songs beside it do: only then does a later run see it gone and remove its copy.
    QString root;
    for (const QString& named : m_roots) {
        // The trailing slash keeps "/music" from claiming "/music2/x".
        const QString prefix = named.endsWith(QLatin1Char('/')) ? named : named + QLatin1Char('/');
        if (file.startsWith(prefix) && named.size() > root.size())
            root = named;
    }
    if (root.isEmpty())
        root = parentOf(file);
    return {root, file.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1)), fileStamp(file)};
}

void LibraryMirror::recordConverted(const MediaFile& item, const QString& output, bool adopt)
{
    const QString source = mirrorSourceOf(item);
    // Adopting would mark a changed source's old output as current. The entry is left as it was,
    // so the output stays a candidate for removal.
    if (adopt && m_changed.contains(source))
        return;
    // Only a track of an album image has an item.Source that differs from its walked source (the
    // sheet). That source is then recorded as the image.
    const QString image = filenames::absolute(item.Source) != source ? item.Source : QString();
    record(source, output, MirrorEntry::Kind::Converted, m_key, image);
}

// Entries go into m_recordedSources and m_recordedOutputs, which finish and removals read later in
// the run.
void LibraryMirror::record(const QString& source, const QString& output, MirrorEntry::Kind kind,
                           const QString& key, const QString& image)
{
    MirrorEntry entry;
    const Walked w = walkedOrNow(source);
    entry.root = w.root;
    entry.source = w.relative;
    // The source as the walk saw it: one changed while it was converted stays changed for the next run.
    entry.sourceStamp = w.stamp;
    if (!image.isEmpty()) {
        const QString imageFile = filenames::absolute(image);
        // An image outside the source's root is not recorded at all. For example, with root
        // "/music", the image "/music/a/disc.flac" is stored as "a/disc.flac".
        if (imageFile.startsWith(w.root + QLatin1Char('/'))) {
            entry.image = imageFile.mid(w.root.size() + 1);
            entry.imageStamp = walkedOrNow(imageFile).stamp;
        }
    }
    entry.output = m_manifest.relativeOutput(output);
    // Links are not followed here, so a link at the output gives an invalid stamp and the output
    // is not recorded.
    entry.outputStamp = fileStamp(output, false);
    entry.key = key;
    entry.kind = kind;
    // Nothing is recorded for a path outside the output folder, for the record's own file, or for
    // a source or output that is not a regular file.
    if (entry.output.isEmpty() || entry.output == MirrorManifest::fileName() || !entry.outputStamp.valid() ||
        !entry.sourceStamp.valid())
        return;
    m_manifest.record(entry);
    m_recordedSources.insert(joined(entry.root, entry.source));
    m_recordedOutputs.insert(entry.output);
    m_dirty = true;
}

int LibraryMirror::companionsToCopy(const QStringList& load, const QStringList& patterns) const
{
    QSet<QString> folders;
    int count = 0;
    for (const QString& source : load) {
        // Sources not walked in the last plan are skipped. Each folder counts once, however many
        // of its songs are loaded.
        const auto walked = m_walked.constFind(filenames::absolute(source));
        if (walked == m_walked.cend())
            continue;
        const QString folder = parentOf(walked.key());
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        const qsizetype cut = walked->relative.lastIndexOf(QLatin1Char('/'));
        // The companion's name in the record is built under the song's root: relative "a/b.flac"
        // and companion "cover.jpg" give "a/cover.jpg". Copies are judged with kCopyKey, so
        // changing the format does not count them again.
        const QString prefix = cut < 0 ? QString() : walked->relative.left(cut + 1);
        for (const QString& name : companionNames(folder, patterns)) {
            if (sourceState(walked->root, prefix + name, fileStamp(joined(folder, name)), kCopyKey) !=
                MirrorSourceState::Unchanged)
                ++count;
        }
    }
    return count;
}

QList<PlacedSong> LibraryMirror::keptSongs(bool withTags) const
{
    QList<PlacedSong> songs;
    for (const MirrorEntry& e : m_manifest.entries()) {
        // Only converted entries under roots named this run are returned. Copied companion entries
        // are skipped.
        if (e.kind != MirrorEntry::Kind::Converted || !m_roots.contains(e.root))
            continue;
        const QString source = sourcePath(e);
        if (!m_walked.contains(source) || m_changed.contains(source) || m_gone.contains(source))
            continue;
        const QString output = m_manifest.outputPath(e);
        if (output.isEmpty() || !filenames::isFile(output))
            continue;
        // item stays -1: a kept song has no entry in the run's list.
        PlacedSong song;
        song.source = source;
        song.output = output;
        if (withTags) {
            if (const std::optional<TagSet> tags = readTags(output, CoverArt::Skip)) {
                song.artist = tags->Artist;
                song.title = tags->Title;
            }
            const TagLib::FileRef file = tagfiles::open(output);
            if (!file.isNull() && file.audioProperties())
                song.lengthUs = int64_t(file.audioProperties()->lengthInMilliseconds()) * 1000;
        }
        songs << song;
    }
    return songs;
}

void LibraryMirror::recordExtra(const ExtraResult& result, const MediaFile* item)
{
    // Failed files are not recorded. Covers and playlists fall through unrecorded, so removals
    // never lists them.
    if (result.outcome == ExtraOutcome::Failed)
        return;
    const ExtraFile& file = result.file;
    if (file.kind == ExtraKind::LossyCopy && item)
        recordConverted(*item, file.destination, result.outcome == ExtraOutcome::Kept);
    else if (file.kind == ExtraKind::Companion)
        // A copy does not depend on the format or its options.
        record(file.source, file.destination, MirrorEntry::Kind::Copied, kCopyKey);
}

void LibraryMirror::saveSoon()
{
    // When a save fails, m_dirty stays set so a later call retries. The timer restarts either way,
    // which limits tries to one per second.
    if (!m_dirty || m_sinceSave.elapsed() < 1000)
        return;
    if (m_manifest.save().ok())
        m_dirty = false;
    m_sinceSave.restart();
}

Status LibraryMirror::finish()
{
    const QList<MirrorEntry> entries = m_manifest.entries(); // record() below reorders the list
    for (const MirrorEntry& e : entries) {
        // Only outputs written this run are stamped again. Entries carried over from earlier runs
        // keep their stamps.
        if (!m_recordedOutputs.contains(e.output))
            continue;
        const FileStamp now = fileStamp(m_manifest.outputPath(e), false);
        if (now.valid() && now != e.outputStamp) {
            MirrorEntry fresh = e;
            fresh.outputStamp = now;
            m_manifest.record(fresh);
            m_dirty = true;
        }
    }
    // With nothing changed, no file is written and success is returned.
    if (!m_dirty)
        return {};
    const Status saved = m_manifest.save();
    if (saved)
        m_dirty = false;
    m_sinceSave.restart();
    return saved;
}

QList<MirrorEntry> LibraryMirror::removals(const QMultiHash<QString, QString>& alsoWritten) const
{
    QSet<QString> sources = m_recordedSources;
    QSet<QString> outputs = m_recordedOutputs;
    // A dry-run output outside the output folder gives an empty name. Its source still counts as
    // replaced.
    for (auto it = alsoWritten.cbegin(); it != alsoWritten.cend(); ++it) {
        sources.insert(filenames::absolute(it.key()));
        const QString output = m_manifest.relativeOutput(it.value());
        if (!output.isEmpty())
            outputs.insert(output);
    }
    QList<MirrorEntry> result;
    if (!m_readable)
        return result;
    for (const MirrorEntry& e : m_manifest.entries()) {
        // A new output of a format with the same name as the old one replaces it in place rather
        // than being removed.
        if (outputs.contains(e.output))
            continue; // written again by this run, for this source or another
        const QString source = sourcePath(e);
        // Example: "a.flac" was recorded as "a.mp3". This run writes "a.ogg" from it, so "a.mp3"
        // is not in outputs while its source is in sources, and it is removed.
        if (m_gone.contains(source) || sources.contains(source))
            result << e;
    }
    return result;
}

MirrorRemovals LibraryMirror::remove(const QList<MirrorEntry>& entries, bool toTrash)
{
    MirrorRemovals result;
    const QString folder = filenames::canonical(m_manifest.outputFolder());
    for (const MirrorEntry& e : entries) {
        const QString path = m_manifest.outputPath(e);
        const QString shown = filenames::forDisplay(path.isEmpty() ? e.output : path);
        // An unsafe name is dropped from the record without touching the disk.
        if (path.isEmpty() || e.output == MirrorManifest::fileName()) {
            result.warnings << shown + QStringLiteral(
                                           ": kept, the record names no file inside the output folder");
            m_manifest.forget(e.output);
            m_dirty = true;
            continue;
        }
        // A folder on the way that is a link could lead anywhere: the file's real folder must lie in
        // the output folder's.
        const QString parent = filenames::canonical(parentOf(path));
        // canonical gives empty when it cannot resolve a folder (for example a missing output
        // folder). The entry is then treated as outside.
        if (folder.isEmpty() || parent.isEmpty() ||
            (parent != folder && !parent.startsWith(folder + QLatin1Char('/')))) {
            // A file that is already gone outside the folder is forgotten quietly. One that exists
            // is kept and stays in the record, so it is reported again next time.
            if (isGone(path)) {
                m_manifest.forget(e.output);
                m_dirty = true;
                continue;
            }
            result.warnings << shown + QStringLiteral(": kept, it lies outside the output folder");
            continue;
        }
        if (isGone(path)) {
            m_manifest.forget(e.output);
            m_dirty = true;
            continue;
        }
        // Links are not followed, so a link put in the file's place gives a stamp that differs.
        // Such a file is forgotten, so no later run removes it either.
        if (fileStamp(path, false) != e.outputStamp) {
            // Edited, replaced or made a link since it was written: it is the user's now.
            result.warnings << shown + QStringLiteral(": kept, it changed since it was written");
            m_manifest.forget(e.output);
            m_dirty = true;
            continue;
        }
        bool removed = false;
        if (!toTrash)
            removed = ::unlink(filenames::toBytes(path).constData()) == 0;
        else if (QString::fromUtf8(filenames::toBytes(path)) == path)
            removed = QFile::moveToTrash(path);
        if (!removed) {
            ++result.failed;
            result.warnings << shown + (toTrash ? QStringLiteral(": kept, it could not be moved to the trash")
                                                : QStringLiteral(": kept, it could not be deleted"));
            continue;
        }
        result.removed << path;
        m_manifest.forget(e.output);
        m_dirty = true;
        // Runs only after a successful removal, so the file's folder may now be empty.
        removeEmptyFolders(path);
    }
    return result;
}

void LibraryMirror::removeEmptyFolders(const QString& file)
{
    // rmdir takes only a folder with nothing in it, so nothing the user put there goes with it.
    const QString top = m_manifest.outputFolder();
    // Climbs from the file's folder up to, but not including, the output folder, and stops at the
    // first rmdir that fails. With top "/out" and file "/out/a/b/x.mp3", it tries "/out/a/b" and
    // then "/out/a".
    for (QString folder = parentOf(file); folder.startsWith(top + QLatin1Char('/'));
         folder = parentOf(folder))
        if (::rmdir(filenames::toBytes(folder).constData()) != 0)
            break;
}

} // namespace wavelorn
