// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader.h"

#include "engine/probe/decoder.h"
#include "media/cue_sheet.h"
#include "media/media_loader_work.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/translation.h"

#include <QFileInfo>

#include <algorithm>

namespace wavelorn {

namespace {

// The year of a sheet's DATE ("1997", "1997-05-12"); empty when it starts with no year.
QString yearOf(const QString& date)
{
    // Trimming comes before the cut, so " 1997-05-12" gives "1997"; a date shorter than four
    // characters, such as "97", fails the size check.
    const QString year = date.trimmed().left(4);
    if (year.size() != 4)
        return {};
    // Each of the four characters must be an ASCII digit, so "c. 1997", whose first four are "c.
    // 1", gives no year.
    for (const QChar c : year)
        if (c < u'0' || c > u'9')
            return {};
    return year;
}

// Where an image lies below the folder it was added with: the sheet's folder there and the image's
// name as the sheet names it.
QString imageRelativePath(const QString& sheetRelative, const QString& sheetPath, const QString& image)
{
    // A sheet added with no relative path gives its images none either.
    if (sheetRelative.isEmpty())
        return {};
    const qsizetype slash = sheetRelative.lastIndexOf(u'/');
    // The folder keeps its trailing slash: "Rock/a.cue" gives "Rock/", and a sheet at the top
    // gives an empty folder.
    const QString folder = slash < 0 ? QString() : sheetRelative.left(slash + 1);
    const QString sheetFolder = QFileInfo(sheetPath).path() + QLatin1Char('/');
    // An image below the sheet's folder keeps its path from there, so sheet /m/Rock/a.cue with
    // relative "Rock/a.cue" and image /m/Rock/cd1/a.flac gives "Rock/cd1/a.flac"; an image
    // elsewhere adds only its file name.
    return folder +
           (image.startsWith(sheetFolder) ? image.mid(sheetFolder.size()) : QFileInfo(image).fileName());
}

} // namespace

QString MediaLoader::cueErrorMessage(const QString& name, const QString& reason)
{
    return Translate(QStringLiteral("The cue sheet")) + QLatin1Char(' ') +
           filenames::forDisplay(QFileInfo(name).fileName()) + QLatin1Char(' ') +
           Translate(QStringLiteral("cannot be used:")) + QLatin1Char(' ') + reason;
}

ProbedFile probeCueSheet(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                         const ItemDefaults& defaults)
{
    ProbedFile probed;
    // Each failure becomes a part of its own, marked as the sheet's, so addPart reports it with
    // cueErrorMessage; one unreadable image does not stop the sheet's other images from loading.
    auto sheetFailure = [&](const QString& error) {
        ProbedPart& part = probed.parts.emplace_back();
        part.file = name;
        part.failed = true;
        part.sheetFailed = true;
        part.error = error;
    };
    const Result<CueSheet> sheet = readCueSheet(name);
    if (!sheet) {
        sheetFailure(sheet.error());
        return probed;
    }
    // A file the sheet lists but no track uses is neither probed nor reported.
    for (int file = 0; file < sheet->Files.size(); ++file) {
        const bool hasTracks = std::any_of(sheet->Tracks.begin(), sheet->Tracks.end(),
                                           [file](const CueTrack& t) { return t.FileIndex == file; });
        if (!hasTracks)
            continue;
        const Result<QString> image = resolveCueFile(name, sheet->Files[file]);
        if (!image) {
            sheetFailure(image.error());
            continue;
        }
        // The sheet given by its own name speaks for the image, over one the image may hold.
        QString embeddedSheet;
        // The image's own embedded sheet is read into embeddedSheet but not used here.
        ProbedPart& part = probed.parts.emplace_back(probeMediaFile(
            decoder, *image, imageRelativePath(relativePath, name, *image), defaults, embeddedSheet));
        if (part.failed)
            continue;
        // A video image is never split, since splitImage keeps only sound sources, so it stays one
        // item and load attaches this picture to it.
        if (part.videoStream >= 0) {
            // Several images may follow in this sheet and the decoder holds one: the picture is made now.
            part.thumbnail = thumbnailOf(decoder, part.videoStream, part.items.front().Trim.SourceLength);
            // With the stream cleared, the worker does not make a second picture for this file.
            part.videoStream = -1;
            decoder.closeFile();
        }
        part.notes << QStringLiteral("Cue sheet: ") + name;
        std::vector<MediaFile> tracks = splitImage(part.items.front(), *sheet, file, name, defaults);
        // An empty result means a source with video or no known rate, and the image stays one
        // whole item.
        if (!tracks.empty())
            part.items = std::move(tracks);
    }
    return probed;
}

std::vector<MediaFile> splitImage(const MediaFile& image, const CueSheet& sheet, int fileIndex,
                                  const QString& sheetName, const ItemDefaults& defaults)
{
    std::vector<MediaFile> items;
    const int rate = image.chosenSound().SampleRate;
    // Tracks are spans of sound: an image without it, or without a known rate, stays whole.
    if (!image.isSourceAudioFormat || rate <= 0)
        return items;
    // k advances only on this file's tracks, pairing each of them with the next span.
    const std::vector<CueSpan> spans = spansOf(sheet, fileIndex, rate);
    const int64_t imageUs = image.Trim.SourceLength;
    size_t k = 0;
    for (const CueTrack& track : sheet.Tracks) {
        if (track.FileIndex != fileIndex)
            continue;
        const CueSpan span = spans[k++];
        MediaFile& item = items.emplace_back(image.copyOfFileItem());
        ImageTrack cut;
        cut.Sheet = sheetName;
        cut.Number = track.Number;
        // The count covers every track of the sheet, across all its files.
        cut.TrackCount = static_cast<int>(sheet.Tracks.size());
        cut.StartSample = span.Start;
        cut.EndSample = span.End;
        cut.SampleRate = rate;
        // A track's composer comes first, then its songwriter, then the sheet's composer.
        cut.Composer = !track.Composer.isEmpty()     ? track.Composer
                       : !track.Songwriter.isEmpty() ? track.Songwriter
                                                     : sheet.Composer;
        cut.Disc = sheet.DiscNumber.trimmed();
        cut.TotalDiscs = sheet.TotalDiscs.trimmed();
        const int64_t startUs = cut.startUs();
        // A track with no end, such as the last, runs to the end of the image.
        const int64_t endUs = cut.endUs().value_or(imageUs);
        // A sheet that does not fit its image (a track past its end) gives what the image holds.
        item.Trim = TrimRange::wholeSource(std::max<int64_t>(0, endUs - startUs));
        item.Image = cut;

        TagTexts& tags = item.Tags;
        // An untitled track 3 is titled "Track 03".
        tags.Title = track.Title.trimmed().isEmpty()
                         ? QStringLiteral("Track %1").arg(track.Number, 2, 10, QLatin1Char('0'))
                         : track.Title.trimmed();
        // The track's performer wins when it is not blank; the chosen text is trimmed before it is
        // stored.
        const QString artist = !track.Performer.trimmed().isEmpty() ? track.Performer : sheet.Performer;
        if (!artist.trimmed().isEmpty())
            tags.Artist = artist.trimmed();
        if (!sheet.Title.trimmed().isEmpty())
            tags.Album = sheet.Title.trimmed();
        if (!sheet.Genre.trimmed().isEmpty())
            tags.Genre = sheet.Genre.trimmed();
        if (const QString year = yearOf(sheet.Date); !year.isEmpty())
            tags.Year = year;
        tags.Track = QString::number(track.Number);
        if (!sheet.Performer.trimmed().isEmpty())
            item.NameTags.AlbumArtist = sheet.Performer.trimmed();
        if (!cut.Disc.isEmpty())
            item.NameTags.Disc = cut.Disc;
        // Track 3 titled "Intro" is named "03 - Intro" unless all items are joined.
        item.DestinationTitle =
            defaults.joined
                ? MediaListState::joinedTitle()
                : QStringLiteral("%1 - %2").arg(track.Number, 2, 10, QLatin1Char('0')).arg(tags.Title);
        // Each track is estimated on its own trimmed length, not on the whole image's.
        if (defaults.format)
            EstimateItemSize(item, *defaults.format);
    }
    return items;
}

} // namespace wavelorn
