// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/dvd_items.h"

#include "dvd/dvd_plugin.h"
#include "support/translation.h"

#include <algorithm>

namespace wavelorn {

void initDvdSelection(DvdTitleInfo& info, int index)
{
    const DvdTitle& t = info.Info;
    info.Title = index;
    info.FromChapter = 1;
    // ToChapter is at least 1, so a title whose record counts zero chapters still gets the range
    // 1..1 rather than an empty one.
    info.ToChapter = std::max(1, t.ChapterCount);
    // The first stream's ID is the starting choice; 0 stands for no stream, the same value
    // chooseDvdAudio and chooseDvdSubtitle write for "Disable".
    info.AudioID = t.AudioCount > 0 ? t.Audio[0].StreamID : 0;
    info.SubtitleID = t.SubtitleCount > 0 ? t.Subtitles[0].StreamID : 0;
    info.AudioChannels = 2;
    info.Deinterlace = false;
}

QString DVDInputString(const QString& dvdPath, const DvdTitleInfo& info)
{
    // The path is joined, not put in with arg(): a "%2" in a folder's name would take a number.
    return QStringLiteral("opendvd:") + dvdPath +
           QStringLiteral("|Title=%1,FromChapter=%2,ToChapter=%3,AudioID=%4,SubtitleID=%5,"
                          "AudioChannels=%6,Deinterlace=%7")
               .arg(info.Title + 1)
               .arg(info.FromChapter)
               .arg(info.ToChapter)
               .arg(info.AudioID)
               .arg(info.SubtitleID)
               .arg(info.AudioChannels)
               .arg(info.Deinterlace ? 1 : 0);
}

QString DVDInputString(const MediaListState& list, int position)
{
    if (position < 0 || position >= list.count())
        return {};
    const MediaFile& item = list.MediaList[static_cast<size_t>(position)];
    // An item without a title record yields an empty string instead of an input with missing
    // choices.
    return item.DVDTitleInfo ? DVDInputString(list.DVDPath, *item.DVDTitleInfo) : QString();
}

bool CheckedDVDInputStrings(const MediaListState& list, QStringList& inputs)
{
    inputs.clear();
    for (int i = 0; i < list.count(); ++i) {
        const MediaFile& item = list.MediaList[static_cast<size_t>(i)];
        if (item.Checked && item.DVDTitleInfo)
            inputs.append(DVDInputString(list, i));
    }
    return !inputs.isEmpty();
}

int longestTitleIndex(const MediaListState& list)
{
    // Only a strictly greater length replaces `best`, so ties keep the earlier item: lengths 5, 9,
    // 9 give 1, and all zeros give 0.
    int best = list.count() > 0 ? 0 : -1;
    for (int i = 1; i < list.count(); ++i) {
        if (list.MediaList[static_cast<size_t>(i)].Trim.SourceLength >
            list.MediaList[static_cast<size_t>(best)].Trim.SourceLength)
            best = i;
    }
    return best;
}

namespace {

template <typename Stream>
DvdStreamChoices streamChoices(const Stream* streams, int count, int chosenId, const QString& none)
{
    DvdStreamChoices choices;
    // Limits the loop to at most 32 entries and turns a negative count into none.
    count = std::clamp(count, 0, 32);
    choices.selected = -1;
    for (int i = 0; i < count; ++i) {
        // The stream ID is written in upper-case hex, so StreamID 189 becomes "[0xBD]".
        choices.entries.append(QStringLiteral("%1[0x%2]")
                                   .arg(dvdFieldText(streams[i].LanguageName))
                                   .arg(QString::number(streams[i].StreamID, 16).toUpper()));
        // Only the first stream with the chosen ID is selected; a later duplicate is listed but
        // not picked.
        if (choices.selected < 0 && streams[i].StreamID == chosenId)
            choices.selected = i;
    }
    choices.entries.append(count > 0 ? Translate(QStringLiteral("Disable")) : none);
    // When no stream matched (for example chosenId 0 after "Disable"), the last entry is selected:
    // with two streams there are three entries, so selected is 2.
    if (choices.selected < 0)
        choices.selected = static_cast<int>(choices.entries.size()) - 1;
    return choices;
}

} // namespace

DvdStreamChoices dvdAudioChoices(const DvdTitleInfo& info)
{
    // Audio is capped at 8 entries here and in chooseDvdAudio, so an entry index in the box is
    // also the stream index in the record.
    return streamChoices(info.Info.Audio, std::min(info.Info.AudioCount, 8), info.AudioID,
                         Translate(QStringLiteral("No audio tracks")));
}

DvdStreamChoices dvdSubtitleChoices(const DvdTitleInfo& info)
{
    return streamChoices(info.Info.Subtitles, std::min(info.Info.SubtitleCount, 32), info.SubtitleID,
                         Translate(QStringLiteral("No subtitles")));
}

void chooseDvdAudio(DvdTitleInfo& info, int entry)
{
    const int count = std::clamp(info.Info.AudioCount, 0, 8);
    // The entry just past the streams is "Disable" and writes 0: with 3 streams, entry 3 gives
    // AudioID 0.
    info.AudioID = entry >= 0 && entry < count ? info.Info.Audio[entry].StreamID : 0;
}

void chooseDvdSubtitle(DvdTitleInfo& info, int entry)
{
    const int count = std::clamp(info.Info.SubtitleCount, 0, 32);
    info.SubtitleID = entry >= 0 && entry < count ? info.Info.Subtitles[entry].StreamID : 0;
}

} // namespace wavelorn
