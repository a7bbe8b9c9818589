// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader.h"

#include "dvd/dvd_info_text.h"
#include "dvd/dvd_plugin.h"
#include "engine/probe/decoder.h"
#include "media/dvd_items.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"

#include <QImage>
#include <QLocale>

#include <cmath>

namespace wavelorn {

// Replaces the list with the DVD's titles. It releases the title records and clears the list,
// switches to DVD mode at dvdPath, and starts infoText with the count line. It then appends one
// row for each title the plugin can read. result.added counts only the rows appended.
LoadResult MediaLoader::loadDvdTitles(const QString& dvdPath, int titleCount, LoadingView& view,
                                      QStringList& infoText)
{
    m_list.releaseDvdTitleRecords();
    m_list.clear();
    m_list.DVDMode = true;
    m_list.DVDPath = dvdPath;
    infoText.clear();
    infoText.append(dvdTitleCountLine(titleCount, dvdPath));

    LoadResult result;
    engine::Decoder decoder;
    const QLocale locale;
    // Cancelling is checked before each title, so the titles already appended stay in the list and
    // result.cancelled is set.
    for (int index = 0; index < titleCount; ++index) {
        if (view.cancelRequested()) {
            result.cancelled = true;
            break;
        }
        auto record = std::make_unique<DvdTitleInfo>();
        // A title the plugin cannot read is logged and skipped: it gets no row and no info lines,
        // and it is not counted.
        if (!GetDVDTitle(index, record->Info)) {
            m_history.addEntry(QStringLiteral("Calling DVDGetTitle(#%1) failed.").arg(index));
            continue;
        }
        initDvdSelection(*record, index);
        const QString title = Translate(QStringLiteral("Title")) + QString::number(index + 1);
        // The integer step stops short of 100: 3 titles give 33, 66, 99. With more than 100 titles
        // the step is 0 and the bar stays at 0.
        view.showProgress(loadingLabel(title), (100 / std::max(1, titleCount)) * (index + 1));
        infoText.append(dvdTitleInfoLines(record->Info, index, locale));
        // The record is moved here, so everything read from it comes first.
        appendDvdTitle(decoder, std::move(record), view);
        ++result.added;
    }
    return result;
}

// Fills a new last row from the title's record, takes ownership of that record, estimates the
// row's size and gives it a thumbnail. The decoder is closed again before returning, so one
// decoder serves every title.
void MediaLoader::appendDvdTitle(engine::Decoder& decoder, std::unique_ptr<DvdTitleInfo> record,
                                 LoadingView& view)
{
    // The row's position, read before append; it names the DVD input and is passed to
    // itemAppended.
    const int index = m_list.count();
    m_list.append();
    MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
    const DvdTitle& t = record->Info;
    // Rows count from 1 and the number follows the word directly: title 0 gives "Title1".
    const QString title = Translate(QStringLiteral("Title")) + QString::number(record->Title + 1);
    item.Source = title;
    item.SourceTitleExt = title;
    item.DestinationTitle = title;
    item.Checked = false;
    item.Progress = ItemStatus::ready();
    // A NaN, infinite or negative length counts as 0; seconds become microseconds, e.g. 5400.5 s
    // gives 5400500000.
    const double length = std::isfinite(t.Length) && t.Length > 0 ? t.Length : 0.0;
    item.Trim = TrimRange::wholeSource(std::llround(length * 1000000.0));
    item.SourceWidth = t.FrameWidth;
    item.SourceHeight = t.FrameHeight;
    item.isSourceAudioFormat = false;
    item.Edits = MediaEdits{};
    item.Edits.TextOverlay.Font = m_overlayFont;
    item.OutputFormat = m_catalogue.current();
    const DvdStreamChoices audio = dvdAudioChoices(*record);
    const DvdStreamChoices subtitles = dvdSubtitleChoices(*record);
    item.AudioTracks = audio.entries;
    item.AudioTrackIndex = audio.selected;
    item.Subtitles = subtitles.entries;
    item.SubtitleIndex = subtitles.selected;
    item.DVDTitleInfo = std::move(record);

    // When the catalogue has no such format, no estimate is made.
    if (const Format* format = m_catalogue.formatFor(item.OutputFormat))
        EstimateItemSize(item, *format);

    // The thumbnail comes through the engine's own reading of the title, as playing and converting
    // will; a title it cannot read still gets its row, with a black picture.
    int videoStream = -1;
    if (decoder.loadFile(filenames::toStd(DVDInputString(m_list, index)))) {
        // The first stream that is video and not a subtitle stream; the loop stops once one is
        // found.
        for (int s = 0; s < decoder.streamCount() && videoStream < 0; ++s) {
            if (decoder.isVideoStream(s) && !decoder.isSubtitleStream(s))
                videoStream = s;
        }
    }
    if (videoStream >= 0) {
        appendThumbnail(m_list, item, decoder, videoStream);
    } else {
        // The index is the size before the push, so it points at the black image pushed next.
        item.VideoThumbnailIndex = static_cast<int>(m_list.Thumbnails.size());
        QImage black(50, 37, QImage::Format_RGB888);
        black.fill(Qt::black);
        m_list.Thumbnails.push_back(std::move(black));
    }
    decoder.closeFile();
    view.itemAppended(index);
}

} // namespace wavelorn
