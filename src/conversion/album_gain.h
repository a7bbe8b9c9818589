// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/events.h"
#include "tags/replay_gain_tags.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace wavelorn {

// The albums of one run: the outputs that share an album tag, and their loudness as their tasks end.
// Once the last task of an album has ended, and only when every one of them finished and was measured,
// it gives the album's gain and peak for all of its outputs. User-interface thread only.
class AlbumGain {
public:
    struct Track {
        int task = -1;
        QString album; // an empty album joins no group
        QString output;
    };
    struct Ready {
        QString album;
        QStringList outputs;
        ReplayGainValues values; // the album's values only
    };

    void reset(const std::vector<Track>& tracks);
    std::optional<Ready> taskEnded(int task, bool finished,
                                   const std::shared_ptr<const engine::analysis::LoudnessMeter>& loudness);

private:
    struct Member {
        QString output;
        bool ended = false;
        bool usable = false;
        std::shared_ptr<const engine::analysis::LoudnessMeter> loudness;
    };
    QHash<QString, QHash<int, Member>> m_albums; // album -> task -> member
    QHash<int, QString> m_albumOfTask;
};

} // namespace wavelorn
