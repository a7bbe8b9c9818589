// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list's DVD titles: their input texts for the engine, the user's stream choices and the title
// the list checks. Plain code shared by the main window and the command line.

#include "media/media_item.h"

#include <QString>
#include <QStringList>

namespace wavelorn {

// Fills the choice fields of a freshly read title with what a new DVD item starts with: the whole
// title, its first audio and subtitle streams (0 when it has none), two channels, no deinterlacing.
// `index` is the title's zero-based index on the disc.
void initDvdSelection(DvdTitleInfo& info, int index);

// The engine input that reads `info`'s choice from the DVD at `dvdPath`:
// "opendvd:PATH|Title=N,FromChapter=..,ToChapter=..,AudioID=..,SubtitleID=..,AudioChannels=..,Deinterlace=0|1".
// Title is the title's own number on the disc (its index plus one), so that a title that could
// not be read, and so has no item, does not shift the titles after it.
QString DVDInputString(const QString& dvdPath, const DvdTitleInfo& info);
// The same for the item at `position`; empty when the item has no title record.
QString DVDInputString(const MediaListState& list, int position);

// Clears `inputs` and adds the input of every checked DVD item in list order; true when it added any.
bool CheckedDVDInputStrings(const MediaListState& list, QStringList& inputs);

// The item a freshly loaded DVD checks: the first with the greatest length, the first when every
// length is zero; -1 for an empty list.
int longestTitleIndex(const MediaListState& list);

// What the audio and subtitle boxes offer for a title: one "LANGUAGE[0xID]" per stream, then
// "Disable", or only "No audio tracks" / "No subtitles" when there is none; `selected` is the entry
// whose stream is chosen, the last entry when none is.
struct DvdStreamChoices {
    QStringList entries;
    int selected = 0;
};
DvdStreamChoices dvdAudioChoices(const DvdTitleInfo& info);
DvdStreamChoices dvdSubtitleChoices(const DvdTitleInfo& info);

// The choice made in a box: the stream at `entry`, or none (0) for "Disable" and anything past the
// streams.
void chooseDvdAudio(DvdTitleInfo& info, int entry);
void chooseDvdSubtitle(DvdTitleInfo& info, int entry);

} // namespace wavelorn
