#include "conversion/task_builder.h"

#include "conversion/filter_chain.h"
#include "conversion/output_plan.h"
#include "media/output_names.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/temp_folder.h"
#include "support/translation.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace wavelorn {

namespace {

bool readInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// The overlay picture is copied into the run's folder under the item's position, so the task reads
// a file of ours that the user cannot move away during the run.
QString copyOverlayPicture(const MediaFile& item, int position, const QString& runFolder)
{
    const QFileInfo source(item.OverlayPicturePath);
    if (runFolder.isEmpty() || item.OverlayPicturePath.isEmpty() ||
        !filenames::isFile(item.OverlayPicturePath))
        return {};
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    const QString copy = runFolder + QLatin1Char('/') + QString::number(position) + suffix;
    if (!filenames::copyFile(item.OverlayPicturePath, copy))
        return {};
    return filenames::absolute(copy);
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
    ConversionPlan plan;
    const bool joiningPass = list.JoinConvertedFilesNow;

    int checked = 0;
    bool anyConverted = false;
    for (const MediaFile& item : list.MediaList) {
        if (item.Checked) {
            ++checked;
            anyConverted |= item.isConverted();
        }
    }
    if (checked == 0)
        return plan;

    if (checked == 1 && list.JoinAllVideos) {
        list.JoinAllVideos = false;
        for (MediaFile& item : list.MediaList)
            item.DestinationTitle =
                titleFromFileName(item.SourceTitleExt.isEmpty() ? item.Source : item.SourceTitleExt);
    }

    if (!joiningPass && anyConverted && !questions.convertAgain()) {
        plan.outcome = ConversionPlan::Declined;
        return plan;
    }

    plan.OutputFolder = settings.destinationFolder;
    if (!filenames::isFolder(plan.OutputFolder)) {
        questions.warn(Translate(QStringLiteral("Output folder does not exit. Converting to")) +
                       QStringLiteral(" \"") + settings.fallbackFolder + QStringLiteral("\"."));
        if (!filenames::makeFolders(settings.fallbackFolder)) {
            questions.warn(Translate(QStringLiteral(
                "Could not create temporary directory. Please choose another output folder.")));
            plan.outcome = ConversionPlan::Declined;
            return plan;
        }
        plan.OutputFolder = settings.fallbackFolder;
    }
    // The run's temporary files go into a folder of its own inside the temporary folder, made when
    // first needed; the joining pass finds its parts in the one its first pass made.
    const QString tempFolder =
        filenames::isFolder(settings.tempFilesFolder) ? settings.tempFilesFolder : settings.fallbackFolder;
    QString runFolder = settings.runFolder;
    bool madeRunFolder = false;
    auto ensureRunFolder = [&]() -> const QString& {
        if (runFolder.isEmpty()) {
            runFolder = tempFiles.makeRunFolder(tempFolder);
            madeRunFolder = !runFolder.isEmpty();
        }
        return runFolder;
    };

    auto fail = [&](const QString& message, const QString& mark) {
        plan.outcome = ConversionPlan::Failed;
        plan.errorMessage = message;
        plan.errorMark = mark;
        plan.tasks.clear();
        if (madeRunFolder)
            tempFiles.removeRunFolder(runFolder);
        return plan;
    };

    if (list.JoinAllVideos && ensureRunFolder().isEmpty())
        return fail(Translate(QStringLiteral("Could not create a folder for temporary files in")) +
                        QStringLiteral(" \"") + tempFolder + QStringLiteral("\". ") +
                        Translate(QStringLiteral("Please choose another temporary folder.")),
                    QStringLiteral("CLM_CreateTempFolder"));

    // Names first: no two outputs of the run, and no output on a source of the list.
    const OutputNames names = planOutputNames(list, catalogue, plan.OutputFolder, runFolder);

    for (int index = 0; index < list.count(); ++index) {
        MediaFile& item = list.MediaList[static_cast<size_t>(index)];
        if (!item.Checked)
            continue;
        const int position = index + 1;
        const Format* format = catalogue.format(item.ProfileInd, item.FormatInd);
        if (!format)
            return fail(Translate(QStringLiteral("The output format of this item is not in the catalogue:")) +
                            QLatin1Char(' ') + item.DestinationTitle,
                        QStringLiteral("CLM_FFAddTaskToMeged"));

        int isAudio = 0;
        if (!readInteger(format->IsAudioFormat, isAudio))
            return fail(Translate(QStringLiteral("The format has an invalid value:")) + QStringLiteral(" ") +
                            format->Title,
                        QStringLiteral("CLM_FFAddTaskToMeged"));
        int frameRate = 0, width = 0, height = 0;
        if (isAudio != 1 &&
            (!readInteger(format->FrameRate, frameRate) || !readInteger(format->Width, width) ||
             !readInteger(format->Height, height) || width <= 0 || height <= 0))
            return fail(Translate(QStringLiteral("The format has an invalid value:")) + QStringLiteral(" ") +
                            format->Title,
                        QStringLiteral("CLM_FFAddTaskToMeged"));

        item.Status = Translate(QStringLiteral("Awaiting..."));
        item.StatusS = 0;

        TaskSpec task;
        task.itemIndex = index;
        const QString partFile = names.partOutputs.value(index, joinedPartPath(runFolder, position, *format));
        task.inputFile = joiningPass ? partFile : item.Source;

        // A joined part already carries its text overlay, volume and flip; the joining pass must not apply
        // them twice.
        if (item.TextOverlay && !joiningPass) {
            task.output.videoInputHook = true;
            task.hasTextOverlay = true;
            task.overlay = {item.OverlayTextFont, item.OverlayText, item.OverlayTextX, item.OverlayTextY};
        }

        if (!list.JoinAllVideos)
            task.outputFile = names.itemOutputs.value(index);
        else if (!joiningPass)
            task.outputFile = partFile;

        OptionText out;
        QString in;
        if (!joiningPass) {
            const bool otherAudio =
                item.AudioTrackIndex > 0 && item.AudioTrackIndex + 1 < item.AudioTracks.size();
            const bool otherSubtitle =
                item.SubtitleIndex > 0 && item.SubtitleIndex + 1 < item.Subtitles.size();
            if (otherAudio || otherSubtitle) {
                // An audio-only source has no picture at stream 0; mapping it would add a second audio
                // stream.
                if (!item.isSourceAudioFormat)
                    out.add(QStringLiteral("-map 0:0"));
                out.add(QStringLiteral("-map 0:%1").arg(AudioStreamNumber(item)));
            }
            if (!list.JoinAllVideos && !item.AudioTracks.isEmpty() &&
                item.AudioTrackIndex + 1 == item.AudioTracks.size())
                out.add(QStringLiteral("-an"));
        }
        if (!format->ExtraParam.trimmed().isEmpty())
            out.add(format->ExtraParam.trimmed());
        out.add(QStringLiteral("-c:a"), format->AudioCodecName);
        out.add(QStringLiteral("-ac"), format->Channel);
        out.add(QStringLiteral("-ar"), format->SampleRate);
        out.add(QStringLiteral("-b:a"), format->AudioBitRate);

        const QString volume = item.Volume != 100 && !joiningPass
                                   ? QStringLiteral("-vol %1").arg(roundHalfEven(item.Volume * 256.0 / 100.0))
                                   : QString();
        if (isAudio == 1) {
            in += QStringLiteral(" -vn");
            // An audio output keeps the item's volume too.
            if (!volume.isEmpty())
                out.add(volume);
        } else {
            out.add(QStringLiteral("-c:v"), format->VideoCodecName);
            out.add(QStringLiteral("-r %1").arg(roundHalfEven(frameRate / 1000.0)));
            out.add(QStringLiteral("-b:v"), format->VideoBitRate);
            if (format->isDivX())
                out.add(QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));

            FilterChainInput fc;
            fc.Brightness = item.Brightness;
            fc.Contrast = item.Contrast;
            fc.Saturation = item.Saturation;
            fc.Deinterlace = item.Deinterlace;
            fc.SourceWidth = item.SourceWidth;
            fc.SourceHeight = item.SourceHeight;
            fc.CropLeft = item.CropLeft;
            fc.CropTop = item.CropTop;
            fc.CropRight = item.CropRight;
            fc.CropBottom = item.CropBottom;
            fc.AspectRatio = item.AspectRatio;
            fc.FlipVertical = item.FlipVertical && !joiningPass;
            fc.Width = format->Width;
            fc.Height = format->Height;
            fc.joiningPass = joiningPass;
            if (item.PictureOverlay && !joiningPass) {
                fc.overlayPicture = copyOverlayPicture(item, position, ensureRunFolder());
                fc.OverlayPictureX = item.OverlayPictureX;
                fc.OverlayPictureY = item.OverlayPictureY;
            }
            const FilterChainResult chain = buildFilterChain(fc);
            if (!chain.ok)
                return fail(Translate(QStringLiteral(
                                "The crop and pad filters cannot be computed for this picture size.")),
                            QStringLiteral("CLM_SetCropFilters"));
            if (!volume.isEmpty())
                out.add(volume);
            if (!chain.aspect.isEmpty())
                out.add(chain.aspect);
            out.add(QStringLiteral("-vf \"") + chain.chain + QLatin1Char('"'));
        }

        if (!joiningPass) {
            in += QStringLiteral(" -ss_microsecond %1").arg(item.TimeStart);
            // A length the source does not tell is not zero: without a known end there is no limit.
            if (item.TimeEnd > item.TimeStart)
                out.add(QStringLiteral("-t_microsecond %1").arg(item.TimeEnd - item.TimeStart));
        }
        // The output options may name the overlay picture's copy, whose bytes must reach the engine.
        task.input.options = in.toStdString();
        task.output.options = filenames::toStd(out.text());
        plan.tasks << task;
    }

    if (joiningPass) {
        const Format* last =
            catalogue.format(list.MediaList.back().ProfileInd, list.MediaList.back().FormatInd);
        plan.joinedOutput = names.joinedOutput.isEmpty() && last ? joinedOutputPath(plan.OutputFolder, *last)
                                                                 : names.joinedOutput;
        if (!plan.tasks.isEmpty())
            plan.tasks.first().output.join = true;
    }

    int parallel = settings.useAllCPUs ? settings.cpuCount : settings.customCPUNumber;
    parallel = std::clamp(parallel, 1, std::max(1, checked));
    plan.parallel = joiningPass ? 1 : parallel;
    plan.runFolder = runFolder;
    plan.outcome = ConversionPlan::Ready;
    return plan;
}

} // namespace wavelorn
