// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/dvd_session.h"

#include "media/dvd_items.h"
#include "media/list_operations.h"

namespace wavelorn {

DvdSession::DvdSession(MediaListState& list) : m_list(list) {}

DvdOpening DvdSession::prepare(int titleCount, MediaKindQuestion& question)
{
    DvdOpening opening;
    // A count of zero or less returns before prepareMediaKind, so the question is never asked and
    // the list is left as it was.
    if (titleCount <= 0) {
        opening.outcome = DvdOpening::NoTitles;
        return opening;
    }
    const MediaKindDecision decision = prepareMediaKind(m_list, MediaOrigin::Dvd, question);
    // Copied whatever the answer, so the caller updates the Join button even when the user
    // declines.
    opening.joinCleared = decision.joinCleared;
    if (!decision.proceed)
        opening.outcome = DvdOpening::Declined;
    return opening;
}

void DvdSession::begin(const QString& path)
{
    m_list.releaseDvdTitleRecords();
    m_list.clear();
    m_list.DVDMode = true;
    m_list.DVDPath = path;
    m_infoText.clear();
}

LoadResult DvdSession::load(MediaLoader& loader, const QString& path, int titleCount, LoadingView& view)
{
    return loader.loadDvdTitles(path, titleCount, view, m_infoText);
}

int DvdSession::checkLongestTitle()
{
    const int longest = longestTitleIndex(m_list);
    // toggleItemChecked flips the state, so it is called only for an unchecked title; an already
    // checked title stays checked.
    if (longest >= 0 && !m_list.MediaList[static_cast<size_t>(longest)].Checked)
        toggleItemChecked(m_list, longest);
    return longest;
}

void DvdSession::leave()
{
    enterFileMode(m_list);
    m_infoText.clear();
}

QString DvdSession::input(int row) const
{
    if (row < 0 || row >= m_list.count())
        return {};
    // In DVD mode the input is built from the title record, never from Source.
    if (m_list.DVDMode)
        return DVDInputString(m_list, row);
    return m_list.MediaList[static_cast<size_t>(row)].Source;
}

} // namespace wavelorn
