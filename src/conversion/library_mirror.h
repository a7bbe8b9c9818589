// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeps a converted copy of a library in step with it: from the names and times of the library's
// files and the output folder's record alone it finds what is new, changed, unchanged and gone, so
// that unchanged songs are never read; it records each output as it is written and, at the end,
// removes the outputs whose source is gone or that another format replaced. Only outputs the record
// lists are ever removed, and only while they are as the mirror wrote them.

#include "conversion/library_extras.h"
#include "conversion/mirror_manifest.h"
#include "media/media_item.h"
#include "support/result.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace wavelorn {

struct BuildSettings;
struct Format;

// A short text that changes whenever the outputs would: the format's settings, the naming and the
// loudness choices of `settings`, and `extra` (the edits a front end makes to every file, whether
// album images are divided).
QString mirrorOptionsKey(const Format& format, const BuildSettings& settings, const QString& extra);

// The file a walk found that an item was loaded from: its cue sheet for a track of an album image.
QString mirrorSourceOf(const MediaFile& item);

enum class MirrorSourceState { New, Changed, Unchanged };

// What a mirror run will do, found before anything is read.
struct MirrorPlan {
    QStringList load;         // the new and changed sources, absolute, in the walk's order
    QStringList loadRelative; // parallel: each below the folder it was found in
    // Of them, those the record knows: converted again whatever their outputs' times say.
    QSet<QString> changed;
    int unchanged = 0;           // sources left as they are, never read
    QStringList reservedOutputs; // the outputs of the unchanged, which no new output may take
    QList<MirrorEntry> gone;     // recorded outputs whose source is no more
    QStringList warnings;
};

// What removing outputs came to.
struct MirrorRemovals {
    QStringList removed;  // absolute names, gone to the trash or deleted
    QStringList warnings; // outputs kept, each with the reason
    int failed = 0;       // of them, those that could not be removed though they were to go
};

class LibraryMirror {
public:
    LibraryMirror(const QString& outputFolder, QString optionsKey);

    // Reads the output folder's record. One that cannot be read is reported and counts as empty: the
    // run then removes nothing (it cannot know what it wrote) and writes a new record as it goes.
    Status open();

    // Sorts the files a walk found (absolute, with their names below the named folders `roots`;
    // an empty relative name for a file named by itself) against the record.
    MirrorPlan plan(const QStringList& roots, const QStringList& files, const QStringList& relativePaths);

    // How a file stands against the record; companion files copied beside the outputs are judged by
    // the same rule, with their own key.
    MirrorSourceState sourceState(const QString& root, const QString& relative, const FileStamp& stamp,
                                  const QString& key) const;

    // Records the output an item of the list wrote (the walked file behind it: its cue sheet for an
    // album image's track). `adopt` records an output that was already there and up to date, unless
    // its source is one the record knows as changed.
    void recordConverted(const MediaFile& item, const QString& output, bool adopt = false);
    // The companion files (names matching `patterns`) that a run converting `load` (sources of the last
    // plan) would copy and the record does not already hold as copied unchanged: a run copies beside
    // the songs it converts, so only the folders of those songs count.
    int companionsToCopy(const QStringList& load, const QStringList& patterns) const;
    // The songs this run leaves as they are (unchanged, never read), with their outputs: a run's
    // playlists and companion files cover the whole folder, not only the songs it converts. With
    // `withTags`, each output's length, artist and title are read from it, as a playlist needs them.
    QList<PlacedSong> keptSongs(bool withTags) const;
    // Records any output made from one source file (a companion file copied beside the songs).
    void record(const QString& source, const QString& output, MirrorEntry::Kind kind, const QString& key,
                const QString& image = {});

    // Records what a run copied beside its outputs: a companion file under its own source, a lossy song
    // copied unchanged as that song's output (`item`). Covers and playlists are made from the songs
    // rather than copied from one file; they stay when their songs go, as files the user may keep.
    void recordExtra(const ExtraResult& result, const MediaFile* item);

    // Writes the record when it changed and a second has passed since the last write, so that a
    // killed run loses at most that second's entries (whose outputs the next run finds up to date).
    void saveSoon();
    // Takes the outputs' stamps again (album values are written into them after they complete),
    // then writes the record.
    Status finish();

    // The outputs to remove: those whose source is gone, and those of a changed source that its new
    // outputs do not replace. `alsoWritten` adds outputs a dry run would write (source -> output,
    // absolute) as though they were recorded.
    QList<MirrorEntry> removals(const QMultiHash<QString, QString>& alsoWritten = {}) const;
    // Moves the outputs to the desktop's trash (or deletes them), each only when it is still the file
    // the record describes, inside the output folder; then removes the folders they leave empty.
    MirrorRemovals remove(const QList<MirrorEntry>& entries, bool toTrash);

    const MirrorManifest& manifest() const { return m_manifest; }
    const QString& optionsKey() const { return m_key; }
    QString outputPath(const MirrorEntry& entry) const { return m_manifest.outputPath(entry); }

private:
    struct Walked {
        QString root;
        QString relative;
        FileStamp stamp;
    };
    QList<int> candidates(const QString& root, const QString& relative) const;
    Walked walkedOrNow(const QString& path) const;
    QString sourcePath(const MirrorEntry& entry) const;
    void removeEmptyFolders(const QString& file);

    MirrorManifest m_manifest;
    QString m_key;
    bool m_readable = true;
    QStringList m_roots; // the named folders of this run
    QHash<QString, Walked> m_walked;
    QSet<QString> m_changed;
    QSet<QString> m_gone; // root + "/" + source of each entry whose source is gone
    QSet<QString> m_recordedSources;
    QSet<QString> m_recordedOutputs;
    bool m_dirty = false;
    QElapsedTimer m_sinceSave;
};

} // namespace wavelorn
