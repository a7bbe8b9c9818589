// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/album_gain.h"

#include "engine/analysis/loudness.h"

#include <algorithm>

namespace wavelorn {

// Rebuilds both maps from nothing for a new run. A track whose album tag is blank after trimming,
// or whose task is negative, joins no group, and its task is later ignored by taskEnded.
void AlbumGain::reset(const std::vector<Track>& tracks)
{
    m_albums.clear();
    m_albumOfTask.clear();
    for (const Track& track : tracks) {
        const QString album = track.album.trimmed();
        if (album.isEmpty() || track.task < 0)
            continue;
        m_albums[album][track.task].output = track.output;
        m_albumOfTask.insert(track.task, album);
    }
}

std::optional<AlbumGain::Ready>
AlbumGain::taskEnded(int task, bool finished,
                     const std::shared_ptr<const engine::analysis::LoudnessMeter>& loudness)
{
    // A task that belongs to no album yields nothing.
    const auto albumIt = m_albumOfTask.constFind(task);
    if (albumIt == m_albumOfTask.constEnd())
        return std::nullopt;
    const QString album = *albumIt;
    QHash<int, Member>& members = m_albums[album];
    Member& member = members[task];
    member.ended = true;
    // A track counts only if its task finished, it has a meter, and that meter gives an integrated
    // loudness.
    member.usable = finished && loudness && loudness->integratedLufs();
    member.loudness = loudness;
    // The result comes only from the call that ends an album's last task. Any earlier call returns
    // here.
    for (const Member& m : std::as_const(members))
        if (!m.ended)
            return std::nullopt;
    // An album with a failed, stopped or silent track has no album value that its other tracks could
    // share: they keep their track values alone.
    Ready ready;
    ready.album = album;
    std::vector<const engine::analysis::LoudnessMeter*> measures;
    for (const Member& m : std::as_const(members)) {
        if (!m.usable)
            return std::nullopt;
        measures.push_back(m.loudness.get());
        ready.outputs << m.output;
        // The album peak is the highest true peak of its tracks, starting from the value's
        // default. For example, track peaks 0.8 and 0.95 give 0.95.
        ready.values.albumPeak = std::max(ready.values.albumPeak, m.loudness->truePeak());
    }
    ready.values.albumLufs = engine::analysis::LoudnessMeter::combinedLufs(measures);
    if (!ready.values.albumLufs)
        return std::nullopt;
    // Sorting keeps the order of outputs independent of the hash order.
    ready.outputs.sort();
    return ready;
}

} // namespace wavelorn
