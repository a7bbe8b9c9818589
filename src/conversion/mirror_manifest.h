// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record a mirrored output folder keeps of what it holds: which source each of its files came
// from, as that source was then, and how it was made. It is what lets a later run tell an unchanged
// song from a changed, renamed or removed one without reading the songs, and it is the only list of
// files a mirror ever removes.

#include "support/result.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace wavelorn {

// A file's size and modification time (nanoseconds) as the system reports them; size -1 when the
// file could not be read.
struct FileStamp {
    int64_t size = -1;
    int64_t modifiedNs = 0;

    bool valid() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file, following links (a source) or not (an output, which a mirror only
// ever wrote as a plain file); an invalid one for anything else.
FileStamp fileStamp(const QString& path, bool followLinks = true);
// True when `path` certainly does not exist (the system said so); a folder that cannot be read or
// a disk that failed does not count as proof.
bool isGone(const QString& path);

struct MirrorEntry {
    enum class Kind { Converted, Copied };

    QString root;   // the absolute folder the source was found below
    QString source; // relative to root: the file walked (a cue sheet for its tracks)
    FileStamp sourceStamp;
    // For the tracks of an album image: the image the sheet names, relative to root, and its stamp,
    // since a changed image changes the tracks as much as a changed sheet does. Empty otherwise.
    QString image;
    FileStamp imageStamp;
    QString output; // relative to the output folder
    FileStamp outputStamp;
    QString key; // the format and the options that made the output (see mirrorOptionsKey)
    Kind kind = Kind::Converted;

    bool operator==(const MirrorEntry&) const = default;
};

class MirrorManifest {
public:
    explicit MirrorManifest(QString outputFolder);

    // The name of the record inside the output folder; hidden, so that no walk takes it for a song.
    static QString fileName();
    QString path() const;
    const QString& outputFolder() const { return m_outputFolder; }

    // Reads the record; a folder without one has an empty record. A record that cannot be read or
    // understood leaves the entries empty and says why: nothing it listed is then ever removed.
    Status load();
    // Writes the whole record beside its old one and renames it over it, so that a killed run leaves
    // either record whole.
    Status save() const;

    const QList<MirrorEntry>& entries() const { return m_entries; }
    // Adds an entry, replacing any that named the same output: one file has one origin.
    void record(const MirrorEntry& entry);
    // Forgets the entry of this output.
    void forget(const QString& output);
    bool isEmpty() const { return m_entries.isEmpty(); }

    // The absolute name of an entry's output; empty when the recorded name would lead out of the
    // output folder (an absolute name, a "..", an empty part), so that no edited record can point a
    // removal anywhere else.
    QString outputPath(const MirrorEntry& entry) const;
    // The name of `path` relative to the output folder, or empty when it is not inside it.
    QString relativeOutput(const QString& path) const;

private:
    QString m_outputFolder;
    QList<MirrorEntry> m_entries;
};

} // namespace wavelorn
