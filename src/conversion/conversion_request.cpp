// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/conversion_request.h"

#include "conversion/library_mirror.h"
#include "conversion/name_pattern.h"
#include "conversion/run_control.h"
#include "tags/tag_texts.h"
#include "editing/trim_state.h"
#include "media/dvd_items.h"
#include "media/list_operations.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "profiles/format_names.h"
#include "support/file_names.h"
#include "support/translation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wavelorn {

namespace {

// The stream ids a title offers, as the DVD information text writes them.
QString streamIdList(const DvdTitle& t, bool audio)
{
    QStringList ids;
    // Reads at most 8 audio or 32 subtitle entries, and none for a negative count. offersStream
    // keeps the same bounds.
    const int count = audio ? std::clamp(t.AudioCount, 0, 8) : std::clamp(t.SubtitleCount, 0, 32);
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("0x") +
                   QString::number(audio ? t.Audio[i].StreamID : t.Subtitles[i].StreamID, 16).toUpper();
    return ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "));
}

// True when the title lists `id` among its first audio or subtitle entries. The caller never asks
// about id 0.
bool offersStream(const DvdTitle& t, bool audio, int id)
{
    const int count = audio ? std::clamp(t.AudioCount, 0, 8) : std::clamp(t.SubtitleCount, 0, 32);
    for (int i = 0; i < count; ++i)
        if ((audio ? t.Audio[i].StreamID : t.Subtitles[i].StreamID) == id)
            return true;
    return false;
}

// The chapters and streams asked for, given to one checked title; why not, naming the DVD and the title.
Status chooseInTitle(MediaFile& item, const DvdChoices& choices, const QString& dvdName)
{
    // The caller passes only items that have DVD title information.
    DvdTitleInfo& info = *item.DVDTitleInfo;
    const DvdTitle& t = info.Info;
    // The record numbers titles from zero; messages number them from one.
    const QString which = dvdName + QStringLiteral(": title %1").arg(info.Title + 1);
    if (choices.chapters) {
        const auto [from, to] = *choices.chapters;
        // The end chapter is checked against the title's count. For example, --chapters 2-5 on a
        // four-chapter title fails here and leaves the item's chapters unchanged.
        if (to > t.ChapterCount)
            return Failure{which + QStringLiteral(" has %1 chapter(s); --chapters %2-%3 asks for more")
                                       .arg(t.ChapterCount)
                                       .arg(from)
                                       .arg(to)};
        info.FromChapter = from;
        info.ToChapter = to;
        // The input then starts at the first chosen chapter: the chapters are the item's source, so
        // that a trim and the progress count within them. The record holds the first hundred
        // chapters' lengths.
        if (to <= 100) {
            double seconds = 0;
            for (int c = from; c <= to; ++c)
                seconds +=
                    std::isfinite(t.ChapterLength[c - 1]) ? std::max(0.0, t.ChapterLength[c - 1]) : 0.0;
            item.Trim = TrimRange::wholeSource(std::llround(seconds * 1000000.0));
        }
    }
    // The same steps apply first to the audio choice, then to the subtitle choice. Either may be
    // unset and skipped.
    for (const bool audio : {true, false}) {
        const std::optional<int>& wanted = audio ? choices.audio : choices.subtitle;
        if (!wanted)
            continue;
        // 0 means no sound or no subtitles, so it is taken without being looked up. Any other id
        // must be offered by the title.
        if (*wanted != 0 && !offersStream(t, audio, *wanted))
            return Failure{which + QStringLiteral(" has no %1 stream 0x%2 (it has: %3)")
                                       .arg(audio ? QStringLiteral("audio") : QStringLiteral("subtitle"))
                                       .arg(QString::number(*wanted, 16).toUpper())
                                       .arg(streamIdList(t, audio))};
        (audio ? info.AudioID : info.SubtitleID) = *wanted;
    }
    return {};
}

} // namespace

// The list and catalogue are held by reference, so both must outlive this request.
ConversionRequest::ConversionRequest(MediaListState& list, Catalogue& catalogue, ConversionDefaults defaults)
    : m_list(list), m_catalogue(catalogue), m_defaults(std::move(defaults))
{
}

bool ConversionRequest::chooseFormat(const QString& name)
{
    // An empty name changes nothing and succeeds only if a current format already exists.
    if (name.isEmpty())
        return m_catalogue.currentFormat() != nullptr;
    // The catalogue's own lookup is tried first. The name lookup over all profiles follows, and
    // its profile and format indexes are turned into an id.
    FormatId found = m_catalogue.findFormat(name);
    if (!found.isValid())
        if (const std::optional<std::pair<int, int>> named =
                findFormatByName(m_catalogue.Profiles, m_catalogue.CustomProfilesIndex, name))
            found = m_catalogue.idAt(named->first, named->second);
    if (!found.isValid())
        return false;
    // Row -1 touches no single item; the format becomes current, and all items get it only when
    // videos are joined.
    chooseFormat(found, -1, false);
    return true;
}

void ConversionRequest::chooseFormat(FormatId format, int row, bool toAll)
{
    // A format the catalogue will not make current changes nothing, not even the estimates.
    if (!m_catalogue.setCurrent(format))
        return;
    // A row outside the list skips the per-item step, but the join and toAll rules still apply.
    if (row >= 0 && row < m_list.count()) {
        MediaFile& item = m_list.MediaList[static_cast<size_t>(row)];
        // The item is to be converted again in its new format: its earlier result no longer counts.
        item.Progress = ItemStatus::ready();
        item.OutputFormat = format;
    }
    // Joined items share one output format.
    if (m_list.JoinAllVideos || toAll)
        for (MediaFile& item : m_list.MediaList)
            item.OutputFormat = format;
    estimateAll();
}

void ConversionRequest::trim(int row, int64_t start, int64_t end)
{
    if (row < 0 || row >= m_list.count())
        return;
    // trimmedSpan works from the item's current span. A row outside the list is ignored.
    TrimRange& span = m_list.MediaList[static_cast<size_t>(row)].Trim;
    span = trimmedSpan(span, start, end);
}

void ConversionRequest::applyToAll(const ItemEdits& edits)
{
    for (int row = 0; row < m_list.count(); ++row) {
        // The trim goes through trim() row by row, so each item is checked against its own span.
        if (edits.trim)
            trim(row, edits.trim->first, edits.trim->second);
        MediaFile& item = m_list.MediaList[static_cast<size_t>(row)];
        if (edits.volume)
            item.Edits.Volume = *edits.volume;
        // Tag names that tagText does not know are skipped without notice.
        for (const auto& [name, value] : edits.tags)
            if (QString* text = tagText(item.Tags, name))
                *text =
                    filenames::forDisplay(value); // a tag is text: bytes that are not UTF-8 cannot be kept
    }
    // The sizes are estimated once, after every row has been edited.
    estimateAll();
}

DvdChoiceOutcome ConversionRequest::chooseDvdTitles(const DvdChoices& choices, int titleCount,
                                                    const QString& dvdName)
{
    DvdChoiceOutcome outcome;
    // One flag for each title the disc has. Items whose title falls outside 0..titleCount-1 mark
    // nothing, and a negative count gives no flags.
    std::vector<bool> read(static_cast<size_t>(std::max(titleCount, 0)), false);
    for (const MediaFile& item : m_list.MediaList)
        if (item.DVDTitleInfo && item.DVDTitleInfo->Title >= 0 && item.DVDTitleInfo->Title < titleCount)
            read[static_cast<size_t>(item.DVDTitleInfo->Title)] = true;
    for (int index = 0; index < titleCount; ++index)
        if (!read[static_cast<size_t>(index)])
            outcome.warnings
                << dvdName + QStringLiteral(": title %1 could not be read and is left out").arg(index + 1);

    // With no items at all, the warnings gathered above are still returned with the failure.
    if (m_list.count() == 0) {
        outcome.chosen = Failure{dvdName + QStringLiteral(": no title could be read")};
        return outcome;
    }
    int chosen = -1;
    if (choices.title) {
        for (int i = 0; i < m_list.count(); ++i) {
            const MediaFile& item = m_list.MediaList[static_cast<size_t>(i)];
            // The asked title counts from one and the record's from zero. If several items carry
            // that title, the last one is chosen.
            if (item.DVDTitleInfo && item.DVDTitleInfo->Title == *choices.title - 1)
                chosen = i;
        }
        if (chosen < 0) {
            // The message tells a title beyond the disc's count apart from one that exists but
            // could not be read. For example, title 9 of 6 reads "there is no title 9; the DVD has
            // 6 title(s)".
            outcome.chosen =
                Failure{dvdName + (*choices.title > titleCount
                                       ? QStringLiteral(": there is no title %1; the DVD has %2 title(s)")
                                             .arg(*choices.title)
                                             .arg(titleCount)
                                       : QStringLiteral(": title %1 could not be read").arg(*choices.title))};
            return outcome;
        }
    } else if (!choices.allTitles) {
        // With allTitles and no title, chosen stays -1 and every item is checked below. With both
        // set, the given title is still validated first.
        chosen = longestTitleIndex(m_list);
    }
    for (int i = 0; i < m_list.count(); ++i) {
        MediaFile& item = m_list.MediaList[static_cast<size_t>(i)];
        // Every item's check is rewritten, so items not chosen are unchecked.
        item.Checked = choices.allTitles || i == chosen;
        if (!item.Checked || !item.DVDTitleInfo)
            continue;
        // The first title that refuses the choices stops the loop. Items already handled keep
        // their new chapters and streams, and no size is estimated again.
        if (Status given = chooseInTitle(item, choices, dvdName); !given) {
            outcome.chosen = std::move(given);
            return outcome;
        }
    }
    estimateAll();
    return outcome;
}

QString ConversionRequest::outputFolder() const
{
    // An empty choice falls back to the default folder.
    return m_choices.outputFolder.isEmpty() ? m_defaults.outputFolder : m_choices.outputFolder;
}

Result<BuildSettings> ConversionRequest::buildSettings() const
{
    BuildSettings settings;
    settings.destinationFolder = outputFolder();
    settings.tempFilesFolder = m_defaults.tempFilesFolder;
    settings.fallbackFolder = m_defaults.fallbackFolder;
    settings.cpuCount = m_defaults.cpuCount;
    // A positive job count turns off using all processors and becomes the custom count. For
    // example, jobs 4 gives useAllCPUs false and customCPUNumber 4, while jobs 0 keeps both
    // defaults.
    settings.useAllCPUs = m_choices.jobs == 0 && m_defaults.useAllCPUs;
    settings.customCPUNumber = m_choices.jobs > 0 ? m_choices.jobs : m_defaults.customCPUNumber;
    settings.naming.keepTree = m_choices.keepTree.value_or(m_defaults.keepTree);
    settings.naming.pattern = m_choices.namePattern.value_or(m_defaults.namePattern);
    settings.skipExisting = m_choices.skipExisting.value_or(m_defaults.skipExisting);
    // A mirror repeats the library's tree and leaves alone what is up to date.
    if (mirror()) {
        settings.naming.keepTree = true;
        settings.skipExisting = true;
        settings.convertAnyway = m_convertAnyway;
        settings.reservedOutputs = m_reservedOutputs;
    }
    // No-clobber comes from this run's choices only; the defaults hold no such setting.
    settings.noClobber = m_choices.noClobber;
    settings.keepDates = m_choices.keepDates.value_or(m_defaults.keepDates);
    settings.splitLongAudio = m_choices.splitLongAudio.value_or(m_defaults.splitLongAudio);
    settings.loudness = m_defaults.loudness;
    if (m_choices.replayGain)
        settings.loudness.replayGain = *m_choices.replayGain;
    // Asking for a target loudness also switches normalisation on, whatever the default said.
    if (m_choices.normalizeLufs) {
        settings.loudness.normalize = true;
        settings.loudness.normalizeLufs = *m_choices.normalizeLufs;
    }
    LibraryOptions& library = settings.library;
    // The library options start as the defaults, and each choice set for this run replaces one
    // field.
    library = m_defaults.library;
    library.copyExtras = m_choices.copyExtras.value_or(library.copyExtras);
    library.extrasPatterns = m_choices.extrasPatterns.value_or(library.extrasPatterns);
    library.writeCover = m_choices.writeCover.value_or(library.writeCover);
    library.coverSize = m_choices.coverSize.value_or(library.coverSize);
    library.lossySources = m_choices.lossySources.value_or(library.lossySources);
    library.playlists = m_choices.playlists.value_or(library.playlists);
    // A pattern is checked wherever it comes from: a broken one would name every output wrongly.
    if (const Status usable = checkNamePattern(settings.naming.pattern); !usable)
        return Failure{Translate(QStringLiteral("The output name pattern \"%1\" cannot name files: %2"))
                           .arg(settings.naming.pattern, usable.error())};
    return settings;
}

Status ConversionRequest::configure(ConversionRun& run) const
{
    // On failure the run's settings are left untouched.
    const Result<BuildSettings> settings = buildSettings();
    if (!settings)
        return settings.failure();
    run.setSettings(*settings);
    return {};
}

RunPreview ConversionRequest::preview(ConversionQuestions& questions, TempFolder& tempFiles)
{
    RunPreview result;
    Result<BuildSettings> settings = buildSettings();
    if (!settings) {
        // A settings failure is reported as a failed first pass with no joining pass.
        result.firstPass.errorMessage = settings.error();
        result.firstPass.outcome = ConversionPlan::Failed;
        return result;
    }
    result.firstPass = buildConversion(m_list, m_catalogue, *settings, questions, tempFiles);
    // The joining pass is built only when the first pass is ready and videos are joined.
    if (result.firstPass.outcome != ConversionPlan::Ready || !m_list.JoinAllVideos)
        return result;
    // The joining pass reads the parts the first pass would write into its run folder.
    m_list.JoinConvertedFilesNow = true;
    settings->runFolder = result.firstPass.runFolder;
    result.joiningPass = buildConversion(m_list, m_catalogue, *settings, questions, tempFiles);
    m_list.JoinConvertedFilesNow = false;
    return result;
}

QString ConversionRequest::mirrorKey(const QString& extra) const
{
    // An empty key results when there is no current format or when the settings fail, such as with
    // a broken name pattern.
    const Format* format = m_catalogue.currentFormat();
    const Result<BuildSettings> settings = buildSettings();
    if (!format || !settings)
        return {};
    // Adds " cue" or " whole" after `extra`, so runs that split album images and runs that keep
    // them whole record under different keys.
    return mirrorOptionsKey(*format, *settings,
                            extra + (splitImages() ? QStringLiteral(" cue") : QStringLiteral(" whole")));
}

void ConversionRequest::setMirrorPlan(const MirrorPlan& plan)
{
    // Each plan replaces the previous one. buildSettings uses these only while mirror() is on.
    m_convertAnyway = plan.changed;
    m_reservedOutputs = plan.reservedOutputs;
}

void ConversionRequest::estimateAll()
{
    // Items whose format id the catalogue does not resolve keep their earlier estimate.
    for (MediaFile& item : m_list.MediaList)
        if (const Format* format = m_catalogue.formatFor(item.OutputFormat))
            EstimateItemSize(item, *format);
}

} // namespace wavelorn
