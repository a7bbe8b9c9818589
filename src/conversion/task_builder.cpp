// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/task_builder.h"

#include "conversion/filter_chain.h"
#include "conversion/library_extras.h"
#include "media/dvd_items.h"
#include "media/output_sound.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/temp_folder.h"
#include "support/translation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#include <sys/stat.h>

namespace wavelorn {

namespace {

bool readInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// The numbers of a format that its tasks need, read once.
struct FormatNumbers {
    bool audio = false;
    int frameRate = 0; // frames per thousand seconds; video formats only
};

// Nothing when a number the format needs is not one (or its frame has no size).
std::optional<FormatNumbers> readFormatNumbers(const Format& format)
{
    FormatNumbers numbers;
    int isAudio = 0;
    if (!readInteger(format.IsAudioFormat, isAudio))
        return std::nullopt;
    numbers.audio = isAudio == 1;
    int width = 0, height = 0;
    if (!numbers.audio &&
        (!readInteger(format.FrameRate, numbers.frameRate) || !readInteger(format.Width, width) ||
         !readInteger(format.Height, height) || width <= 0 || height <= 0))
        return std::nullopt;
    return numbers;
}

struct CheckedItems {
    int count = 0;
    bool anyConverted = false;
};

CheckedItems countChecked(const MediaListState& list)
{
    CheckedItems checked;
    for (const MediaFile& item : list.MediaList) {
        if (item.Checked) {
            ++checked.count;
            checked.anyConverted |= item.isConverted();
        }
    }
    return checked;
}

// A join of one item is no join: every item takes back the title of its own file.
void unjoin(MediaListState& list)
{
    list.JoinAllVideos = false;
    for (MediaFile& item : list.MediaList)
        item.DestinationTitle =
            titleFromFileName(item.SourceTitleExt.isEmpty() ? item.Source : item.SourceTitleExt);
}

// The run's temporary files go into a folder of its own inside the temporary folder, made when first
// needed; the joining pass is handed the one its first pass made. A build that fails removes the
// folder if it made it.
class RunFolder {
public:
    RunFolder(const BuildSettings& settings, TempFolder& tempFiles)
        : m_settings(settings), m_tempFiles(tempFiles), m_path(settings.runFolder)
    {
    }

    // The temporary folder the run folder goes into.
    QString base() const
    {
        return filenames::isFolder(m_settings.tempFilesFolder) ? m_settings.tempFilesFolder
                                                               : m_settings.fallbackFolder;
    }

    const QString& path() const { return m_path; }

    // The folder, made now if it is not there yet; empty when it cannot be made.
    const QString& ensure()
    {
        if (m_path.isEmpty()) {
            m_path = m_tempFiles.makeRunFolder(base());
            m_made = !m_path.isEmpty();
        }
        return m_path;
    }

    void discard()
    {
        if (m_made)
            m_tempFiles.removeRunFolder(m_path);
    }

private:
    const BuildSettings& m_settings;
    TempFolder& m_tempFiles;
    QString m_path;
    bool m_made = false;
};

// The overlay picture is copied into the run's folder under the item's position, so the task reads
// a file of ours that the user cannot move away during the run.
QString copyOverlayPicture(const PictureOverlayEdit& overlay, int position, const QString& runFolder)
{
    const QFileInfo source(overlay.Path);
    if (runFolder.isEmpty() || overlay.Path.isEmpty() || !filenames::isFile(overlay.Path))
        return {};
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    const QString copy = runFolder + QLatin1Char('/') + QString::number(position) + suffix;
    if (!filenames::copyFile(overlay.Path, copy))
        return {};
    return filenames::absolute(copy);
}

// The chosen audio track and the "Disable audio" entry. A joined part keeps its sound, so that the
// parts fit together.
void addStreamChoices(OptionText& out, const MediaFile& item, bool joinAll)
{
    const bool otherAudio = item.AudioTrackIndex > 0 && item.AudioTrackIndex + 1 < item.AudioTracks.size();
    const bool otherSubtitle = item.SubtitleIndex > 0 && item.SubtitleIndex + 1 < item.Subtitles.size();
    if (otherAudio || otherSubtitle) {
        // An audio-only source has no picture at stream 0; mapping it would add a second audio stream.
        if (!item.isSourceAudioFormat)
            out.add(QStringLiteral("-map 0:0"));
        out.add(QStringLiteral("-map 0:%1").arg(AudioStreamNumber(item)));
    }
    if (!joinAll && !item.AudioTracks.isEmpty() && item.AudioTrackIndex + 1 == item.AudioTracks.size())
        out.add(QStringLiteral("-an"));
}

// The format's extra parameters, then its audio codec, channels, sample rate, sample format and bit
// rate, with its "Original" values resolved for the sound the task reads.
void addAudioOptions(OptionText& out, const Format& format, const OutputSound& sound)
{
    if (!format.ExtraParam.trimmed().isEmpty())
        out.add(format.ExtraParam.trimmed());
    out.add(QStringLiteral("-c:a"), format.AudioCodecName);
    out.add(QStringLiteral("-ac"), sound.ChannelsOption);
    out.add(QStringLiteral("-ar"), sound.SampleRateOption);
    out.add(QStringLiteral("-sample_fmt"), sound.SampleFormatOption);
    out.add(QStringLiteral("-b:a"), format.AudioBitRate);
}

// The format's video codec, frame rate and bit rate, and the DivX code where the format writes it.
void addVideoOptions(OptionText& out, const Format& format, int frameRate)
{
    out.add(QStringLiteral("-c:v"), format.VideoCodecName);
    out.add(QStringLiteral("-r %1").arg(roundHalfEven(frameRate / 1000.0)));
    out.add(QStringLiteral("-b:v"), format.VideoBitRate);
    if (format.isDivX())
        out.add(QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));
}

// "-vol" on the engine's scale of 256 for 100 %; empty when the volume is left as it is.
QString volumeOption(const MediaEdits& edits)
{
    if (edits.Volume == 100)
        return {};
    return QStringLiteral("-vol %1").arg(roundHalfEven(edits.Volume * 256.0 / 100.0));
}

// The start goes to the input, the length to the output. A length the source does not tell is not
// zero: without a known end there is no limit. A track of an album image is its span of the image,
// which the trim narrows: the times of its ends map back to exact samples, and a track that runs to
// the image's end has no length, so that no sample of the image's last track is left out.
void addTrimOptions(QString& in, OptionText& out, const MediaFile& item)
{
    const TrimRange& trim = item.Trim;
    if (!item.Image) {
        in += QStringLiteral(" -ss_microsecond %1").arg(trim.TimeStart);
        if (trim.TimeEnd > trim.TimeStart)
            out.add(QStringLiteral("-t_microsecond %1").arg(trim.TimeEnd - trim.TimeStart));
        return;
    }
    const ImageTrack& track = *item.Image;
    const int64_t start = track.startUs() + std::max<int64_t>(0, trim.TimeStart);
    std::optional<int64_t> end = track.endUs();
    if (trim.TimeEnd > trim.TimeStart && trim.TimeEnd < trim.SourceLength)
        end = track.startUs() + trim.TimeEnd;
    in += QStringLiteral(" -ss_microsecond %1").arg(start);
    if (end && *end > start)
        out.add(QStringLiteral("-t_microsecond %1").arg(*end - start));
}

// True when `output` exists as a file whose last change is later than the source's: the output was
// written from this very source. Outputs appear under their name only when complete, so an output
// that is there is whole. An output given its source's time (`equalIsNewer`) is up to date at the
// same time. A source that cannot be read is not skipped, so loading or conversion reports it.
bool outputIsNewer(const QString& output, const QString& source, bool equalIsNewer)
{
    struct stat out {
    }, in{};
    if (::stat(filenames::toBytes(output).constData(), &out) != 0 || !S_ISREG(out.st_mode) ||
        ::stat(filenames::toBytes(source).constData(), &in) != 0)
        return false;
    if (out.st_mtim.tv_sec != in.st_mtim.tv_sec)
        return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
    return out.st_mtim.tv_nsec > in.st_mtim.tv_nsec ||
           (equalIsNewer && out.st_mtim.tv_nsec == in.st_mtim.tv_nsec);
}

// The source's modification time as it is while the run is planned: a source changed during its
// conversion then stays newer than its output, and is converted again by the next run.
std::optional<std::timespec> modifiedTime(const QString& source)
{
    struct stat in {};
    if (::stat(filenames::toBytes(source).constData(), &in) != 0)
        return std::nullopt;
    return in.st_mtim;
}

int parallelTasks(const BuildSettings& settings, int checked, bool joiningPass)
{
    if (joiningPass)
        return 1;
    const int wanted = settings.useAllCPUs ? settings.cpuCount : settings.customCPUNumber;
    return std::clamp(wanted, 1, std::max(1, checked));
}

// One build of a plan: the steps share the list, the settings, the run folder and the plan so far.
class PlanBuilder {
public:
    PlanBuilder(MediaListState& list, const Catalogue& catalogue, const BuildSettings& settings,
                ConversionQuestions& questions, TempFolder& tempFiles)
        : m_list(list), m_catalogue(catalogue), m_settings(settings), m_questions(questions),
          m_joiningPass(list.JoinConvertedFilesNow), m_run(settings, tempFiles)
    {
    }

    ConversionPlan build();

private:
    bool chooseOutputFolder();
    // A lossy source that converting would only make worse is copied or left out, as the settings
    // say, instead of converted; true when it is.
    bool leaveLossySource(int index, const QString& output);
    Status addTask(int index, const OutputNames& names);
    FilterChainInput filterInput(const MediaFile& item, const Format& format, int position);
    void setJoinedOutput(const OutputNames& names);
    // Whether the output the joining pass would write is on the disk already.
    bool joinedOutputExists(const OutputNames& names) const;
    ConversionPlan declined();
    ConversionPlan failed(const Failure& error);

    MediaListState& m_list;
    const Catalogue& m_catalogue;
    const BuildSettings& m_settings;
    ConversionQuestions& m_questions;
    const bool m_joiningPass;
    RunFolder m_run;
    ConversionPlan m_plan;
    // In DVD mode, the engine input of each checked item in list order; task k reads the k-th.
    QStringList m_dvdInputs;
    int m_checkedSoFar = 0;
    // The sound of the first checked item, which "Original" stands for in every part of a join.
    SourceSound m_joinSound;
};

ConversionPlan PlanBuilder::build()
{
    const CheckedItems checked = countChecked(m_list);
    if (checked.count == 0)
        return m_plan;
    if (checked.count == 1 && m_list.JoinAllVideos)
        unjoin(m_list);
    if (!m_joiningPass && checked.anyConverted && !m_questions.convertAgain())
        return declined();
    if (!chooseOutputFolder())
        return declined();
    // Every checked DVD item must have its input, or the k-th input would read another item's title.
    if (m_list.DVDMode && !m_joiningPass &&
        (!CheckedDVDInputStrings(m_list, m_dvdInputs) || m_dvdInputs.size() != checked.count))
        return failed(
            {Translate(QStringLiteral("A checked DVD title has no title information; load the DVD again.")) +
                 QStringLiteral(" (") + m_list.DVDPath + QLatin1Char(')'),
             QStringLiteral("CLM_FFAddTaskToMeged")});
    if (m_list.JoinAllVideos && m_run.ensure().isEmpty())
        return failed({Translate(QStringLiteral("Could not create a folder for temporary files in")) +
                           QStringLiteral(" \"") + m_run.base() + QStringLiteral("\". ") +
                           Translate(QStringLiteral("Please choose another temporary folder.")),
                       QStringLiteral("CLM_CreateTempFolder")});

    for (const MediaFile& item : m_list.MediaList)
        if (item.Checked) {
            m_joinSound = item.chosenSound();
            break;
        }

    // Names first: no two outputs of the run, and no output on a source of the list.
    const OutputNames names = planOutputNames(m_list, m_catalogue, m_plan.OutputFolder, m_run.path(),
                                              m_settings.naming, m_settings.reservedOutputs);
    const bool joinExists =
        m_settings.noClobber && m_list.JoinAllVideos && !m_joiningPass && joinedOutputExists(names);
    for (int index = 0; index < m_list.count(); ++index) {
        MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
        if (!item.Checked)
            continue;
        ++m_checkedSoFar;
        const QString output = names.itemOutputs.value(index);
        const bool upToDate = m_settings.skipExisting && !m_list.JoinAllVideos &&
                              names.itemOutputs.contains(index) &&
                              !m_settings.convertAnyway.contains(item.Source) &&
                              outputIsNewer(output, item.Source, m_settings.keepDates);
        const bool kept = m_settings.noClobber && (m_list.JoinAllVideos ? joinExists
                                                                        : names.itemOutputs.contains(index) &&
                                                                              filenames::exists(output));
        if (upToDate || kept) {
            item.Progress = ItemStatus::skipped();
            m_plan.skipped << index;
            if (names.itemOutputs.contains(index))
                m_plan.skippedOutputs << output;
            continue;
        }
        if (leaveLossySource(index, output))
            continue;
        if (const Status added = addTask(index, names); !added)
            return failed(added.failure());
    }
    if (m_joiningPass)
        setJoinedOutput(names);

    m_plan.parallel =
        parallelTasks(m_settings, std::max(1, static_cast<int>(m_plan.tasks.size())), m_joiningPass);
    m_plan.runFolder = m_run.path();
    m_plan.outcome = ConversionPlan::Ready;
    return m_plan;
}

bool PlanBuilder::leaveLossySource(int index, const QString& output)
{
    const LossySourceMode mode = m_settings.library.lossySources;
    if (mode == LossySourceMode::Convert || m_list.JoinAllVideos || m_list.DVDMode || output.isEmpty())
        return false;
    MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
    const Format* format = m_catalogue.formatFor(item.OutputFormat);
    // Edits change the sound: a copy would not be what was asked for.
    const bool edited =
        item.Edits.Volume != 100 || item.Image || item.Trim.TimeStart > 0 ||
        (item.Trim.TimeEnd > 0 && item.Trim.SourceLength > 0 && item.Trim.TimeEnd < item.Trim.SourceLength) ||
        m_settings.loudness.normalize;
    if (!format || !item.isSourceAudioFormat || edited || !losesMore(item.chosenSound(), *format))
        return false;
    if (mode == LossySourceMode::Skip) {
        item.Progress = ItemStatus::skipped();
        m_plan.lossySkipped << index;
    } else {
        m_plan.lossyCopies.insert(index, lossyCopyPath(output, item.Source));
    }
    return true;
}

// The output folder field, or the fallback folder when the field names no folder; false when neither
// can be used.
bool PlanBuilder::chooseOutputFolder()
{
    m_plan.OutputFolder = m_settings.destinationFolder;
    if (filenames::isFolder(m_plan.OutputFolder))
        return true;
    m_questions.warn(Translate(QStringLiteral("Output folder does not exit. Converting to")) +
                     QStringLiteral(" \"") + m_settings.fallbackFolder + QStringLiteral("\"."));
    if (!filenames::makeFolders(m_settings.fallbackFolder)) {
        m_questions.warn(Translate(
            QStringLiteral("Could not create temporary directory. Please choose another output folder.")));
        return false;
    }
    m_plan.OutputFolder = m_settings.fallbackFolder;
    return true;
}

Status PlanBuilder::addTask(int index, const OutputNames& names)
{
    MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];
    const int position = index + 1;
    const Format* format = m_catalogue.formatFor(item.OutputFormat);
    if (!format)
        return Failure{Translate(QStringLiteral("The output format of this item is not in the catalogue:")) +
                           QLatin1Char(' ') + item.DestinationTitle,
                       QStringLiteral("CLM_FFAddTaskToMeged")};
    const std::optional<FormatNumbers> numbers = readFormatNumbers(*format);
    if (!numbers)
        return Failure{Translate(QStringLiteral("The format has an invalid value:")) + QStringLiteral(" ") +
                           format->Title,
                       QStringLiteral("CLM_FFAddTaskToMeged")};

    item.Progress = ItemStatus::awaiting();

    TaskSpec task;
    task.itemIndex = index;
    const QString partFile = names.partOutputs.value(index, joinedPartPath(m_run.path(), position, *format));
    task.inputFile = m_joiningPass ? partFile : item.Source;
    if (!m_joiningPass && m_list.DVDMode)
        task.inputFile = m_dvdInputs.value(m_checkedSoFar - 1); // this item's place among the checked
    if (!m_list.JoinAllVideos)
        task.outputFile = names.itemOutputs.value(index);
    else if (!m_joiningPass)
        task.outputFile = partFile;
    // An output of its own takes its source's time; a join's parts and a DVD's titles have no one
    // source file.
    if (m_settings.keepDates && !m_list.JoinAllVideos && !m_list.DVDMode)
        task.output.modifiedTime = modifiedTime(item.Source);
    // A joined part already carries its text overlay, volume and flip; the joining pass must not apply
    // them twice.
    if (item.Edits.TextOverlay.Enabled && !m_joiningPass) {
        task.output.videoInputHook = true;
        task.overlay = item.Edits.TextOverlay;
    }

    OptionText out;
    QString in;
    // A DVD title's input text carries its audio and subtitle choice, and the engine offers that one
    // audio stream only: mapping by the box's entry would pick a stream that is not there.
    if (!m_joiningPass && !m_list.DVDMode)
        addStreamChoices(out, item, m_list.JoinAllVideos);
    // The parts of a join all take the first part's sound, so that they fit together.
    const SourceSound source = m_list.JoinAllVideos ? m_joinSound : item.chosenSound();
    const SourceSound input = m_joiningPass ? source : item.chosenSound();
    addAudioOptions(out, *format, resolveOutputSound(*format, source, input));
    const QString volume = m_joiningPass ? QString() : volumeOption(item.Edits);
    if (numbers->audio) {
        in += QStringLiteral(" -vn");
        // An audio output keeps the item's volume too.
        if (!volume.isEmpty())
            out.add(volume);
    } else {
        // Without a picture the crop and pad arithmetic divides by zero; the user learns what to
        // change instead of a word about filters.
        if (item.isSourceAudioFormat && !m_joiningPass)
            return Failure{Translate(QStringLiteral("This file has no video to convert into a video format. "
                                                    "Choose an audio format for it:")) +
                               QStringLiteral(" ") + filenames::forDisplay(item.Source),
                           QStringLiteral("CLM_SetCropFilters")};
        addVideoOptions(out, *format, numbers->frameRate);
        const Result<VideoFilters> chain = buildFilterChain(filterInput(item, *format, position));
        if (!chain)
            return Failure{Translate(QStringLiteral(
                               "The crop and pad filters cannot be computed for this picture size.")),
                           QStringLiteral("CLM_SetCropFilters")};
        if (!volume.isEmpty())
            out.add(volume);
        if (!chain->aspect.isEmpty())
            out.add(chain->aspect);
        out.add(QStringLiteral("-vf \"") + chain->chain + QLatin1Char('"'));
    }
    if (!m_joiningPass)
        addTrimOptions(in, out, item);
    // The parts of a join are measured and normalised as the one file they become, in the joining pass.
    if (!m_list.JoinAllVideos || m_joiningPass) {
        const LoudnessOptions& loudness = m_settings.loudness;
        if (loudness.normalize)
            task.output.normalizeLufs = loudness.normalizeLufs;
        // Fresh level tags replace whatever the source had, also those of a kind not written here.
        if (numbers->audio && loudness.replayGain != ReplayGainMode::Off)
            task.output.measureLoudness = task.output.dropLevelTags = true;
    }

    task.output.splitLongAudio = m_settings.splitLongAudio;

    // The output options may name the overlay picture's copy, whose bytes must reach the engine.
    task.input.options = in.toStdString();
    task.output.options = filenames::toStd(out.text());
    m_plan.tasks << task;
    return {};
}

FilterChainInput PlanBuilder::filterInput(const MediaFile& item, const Format& format, int position)
{
    FilterChainInput in;
    in.edits = item.Edits;
    in.SourceWidth = item.SourceWidth;
    in.SourceHeight = item.SourceHeight;
    in.Width = format.Width;
    in.Height = format.Height;
    in.joiningPass = m_joiningPass;
    in.inputDeinterlaced = item.DVDTitleInfo && item.DVDTitleInfo->Deinterlace;
    if (item.Edits.PictureOverlay.Enabled && !m_joiningPass)
        in.overlayPicture = copyOverlayPicture(item.Edits.PictureOverlay, position, m_run.ensure());
    return in;
}

bool PlanBuilder::joinedOutputExists(const OutputNames& names) const
{
    if (!names.joinedOutput.isEmpty())
        return filenames::exists(names.joinedOutput);
    if (m_list.MediaList.empty())
        return false;
    const Format* last = m_catalogue.formatFor(m_list.MediaList.back().OutputFormat);
    return last && filenames::exists(joinedOutputPath(m_plan.OutputFolder, *last));
}

// The joining pass reads every part in its first task and writes the one joined output, named for
// the format of the list's last item.
void PlanBuilder::setJoinedOutput(const OutputNames& names)
{
    const MediaFile& lastItem = m_list.MediaList.back();
    const Format* last = m_catalogue.formatFor(lastItem.OutputFormat);
    m_plan.joinedOutput = names.joinedOutput.isEmpty() && last ? joinedOutputPath(m_plan.OutputFolder, *last)
                                                               : names.joinedOutput;
    if (!m_plan.tasks.isEmpty())
        m_plan.tasks.first().output.join = true;
}

ConversionPlan PlanBuilder::declined()
{
    m_plan.outcome = ConversionPlan::Declined;
    return m_plan;
}

ConversionPlan PlanBuilder::failed(const Failure& error)
{
    m_plan.outcome = ConversionPlan::Failed;
    m_plan.errorMessage = error.message;
    m_plan.errorMark = error.mark;
    m_plan.tasks.clear();
    m_plan.skipped.clear();
    m_plan.skippedOutputs.clear();
    m_plan.lossyCopies.clear();
    m_plan.lossySkipped.clear();
    m_run.discard();
    return m_plan;
}

} // namespace

int AudioStreamNumber(const MediaFile& item)
{
    if (item.AudioTrackIndex < 0 || item.AudioTrackIndex >= item.AudioTracks.size())
        return 0;
    const QString entry = item.AudioTracks.at(item.AudioTrackIndex);
    const int hash = static_cast<int>(entry.indexOf(QLatin1Char('#')));
    if (hash < 0)
        return 0;
    bool ok = false;
    const int n = entry.mid(hash + 1).toInt(&ok);
    return ok ? n : 0;
}

void OptionText::add(const QString& option)
{
    m_text += QLatin1Char(' ') + option;
}

void OptionText::add(const QString& name, const QString& value)
{
    if (!value.trimmed().isEmpty())
        add(name + QLatin1Char(' ') + value.trimmed());
}

ConversionPlan buildConversion(MediaListState& list, const Catalogue& catalogue,
                               const BuildSettings& settings, ConversionQuestions& questions,
                               TempFolder& tempFiles)
{
    return PlanBuilder(list, catalogue, settings, questions, tempFiles).build();
}

} // namespace wavelorn
