// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/item_editor.h"

#include "media/dvd_items.h"
#include "media/list_operations.h"

namespace wavelorn {

ItemEditor::ItemEditor(MediaListState& list) : m_list(list) {}

MediaFile* ItemEditor::item(int row)
{
    if (row < 0 || row >= m_list.count())
        return nullptr;
    return &m_list.MediaList[static_cast<size_t>(row)];
}

ItemEditor::Target ItemEditor::target(int row) const
{
    if (row < 0 || row >= m_list.count())
        return {};
    MediaFile& item = m_list.MediaList[static_cast<size_t>(row)];
    // Outside DVD mode `title` stays null, so callers take the file path.
    if (!m_list.DVDMode)
        return {&item, nullptr};
    // A title without its record yields no item, so nothing is shown or changed for it.
    if (!item.DVDTitleInfo)
        return {};
    return {&item, item.DVDTitleInfo.get()};
}

ItemControls ItemEditor::controls(int row) const
{
    ItemControls shown;
    const Target t = target(row);
    if (!t.item)
        return shown;
    if (t.title) {
        // A title's boxes are made from its record, so they show the streams the disc offers.
        const DvdStreamChoices audio = dvdAudioChoices(*t.title);
        const DvdStreamChoices subtitles = dvdSubtitleChoices(*t.title);
        shown.audioTracks = audio.entries;
        shown.audioIndex = audio.selected;
        shown.subtitles = subtitles.entries;
        shown.subtitleIndex = subtitles.selected;
        shown.deinterlace = t.title->Deinterlace;
        shown.audioEnabled = shown.subtitleEnabled = shown.deinterlaceEnabled = true;
        return shown;
    }
    const MediaFile& item = *t.item;
    shown.audioTracks = item.AudioTracks;
    // With no tracks the index is -1, so the box selects nothing.
    shown.audioIndex = item.AudioTracks.isEmpty() ? -1 : item.AudioTrackIndex;
    shown.subtitles = item.Subtitles;
    shown.subtitleIndex = item.Subtitles.isEmpty() ? -1 : item.SubtitleIndex;
    shown.deinterlace = item.Edits.Deinterlace;
    // subtitleEnabled stays false for files: their subtitle list is shown but takes no choice,
    // matching chooseSubtitle.
    shown.audioEnabled = !item.AudioTracks.isEmpty();
    shown.deinterlaceEnabled = true;
    return shown;
}

void ItemEditor::chooseAudio(int row, int index)
{
    const Target t = target(row);
    if (!t.item || index < 0)
        return;
    if (!t.title) {
        setAudioTrack(m_list, row, index);
        return;
    }
    // The stream ID goes to the record, and the box entry is also kept in AudioTrackIndex;
    // controls() still derives the shown selection from the stream ID.
    chooseDvdAudio(*t.title, index);
    t.item->AudioTrackIndex = index;
}

void ItemEditor::chooseSubtitle(int row, int index)
{
    const Target t = target(row);
    // Files stop here because their Target has no title.
    if (!t.title || index < 0)
        return;
    chooseDvdSubtitle(*t.title, index);
    t.item->SubtitleIndex = index;
}

void ItemEditor::setDeinterlace(int row, bool checked)
{
    const Target t = target(row);
    if (!t.item)
        return;
    // A title's flag is read when its engine input is built; the qualified name calls the list
    // operation, not this member.
    if (t.title)
        t.title->Deinterlace = checked;
    else
        wavelorn::setDeinterlace(m_list, row, checked);
}

} // namespace wavelorn
