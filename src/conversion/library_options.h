// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a run does around its songs when it keeps a converted copy of a library; the settings, the
// preferences window and the command line share it.

#include <QString>
#include <QStringList>

namespace wavelorn {

// A lossy source that converting would only make worse (the same codec, or a lower bit rate than the
// target's): converted all the same, copied unchanged, or left out.
enum class LossySourceMode { Convert = 0, Copy = 1, Skip = 2 };

// No playlist, one per output folder, or one for the whole run.
enum class PlaylistMode { Off = 0, PerFolder = 1, Run = 2 };

// The files copied beside the outputs when nothing else is chosen: covers, booklets, lyrics, rip logs
// and cue sheets.
QStringList defaultExtrasPatterns();

struct LibraryOptions {
    bool copyExtras = false;
    QStringList extrasPatterns = defaultExtrasPatterns();
    bool writeCover = false;
    int coverSize = 0; // longest side of pictures in pixels; 0 keeps their size
    LossySourceMode lossySources = LossySourceMode::Convert;
    PlaylistMode playlists = PlaylistMode::Off;

    bool operator==(const LibraryOptions&) const = default;
};

inline constexpr int kMinCoverSize = 16;
inline constexpr int kMaxCoverSize = 10000;

} // namespace wavelorn
