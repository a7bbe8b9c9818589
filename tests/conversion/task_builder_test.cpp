// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/output_names.h"
#include "conversion/task_builder.h"

#include "common/item_status_printer.h"
#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "conversion_fixtures.h"
#include "support/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>

using namespace wavelorn;
using namespace convtest;

namespace {

// Fixture for one build. It holds a temporary folder, the test catalogue, an item list, recorded
// answers to questions, the run folders made, and settings. The output and temporary folders exist
// from the start. The fallback folder does not, so only the tests that lose their output folder
// create it.
struct Builder {
    testmedia::TempDir dir;
    Catalogue catalogue = testCatalogue();
    MediaListState list;
    RecordingQuestions questions;
    TempFolder temp;
    BuildSettings settings;

    Builder()
    {
        QDir().mkpath(out());
        QDir().mkpath(tmp());
        settings.destinationFolder = out();
        settings.tempFilesFolder = tmp();
        settings.fallbackFolder = path("fallback");
        // Two CPUs: a first join pass is expected to run with 2 in parallel.
        settings.cpuCount = 2;
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    QString out() const { return path("out"); }
    QString tmp() const { return path("tmp"); }
    // Each call builds from the current list and settings. The build changes item statuses and
    // flags, so tests that build twice reset Checked and Progress first.
    ConversionPlan build() { return buildConversion(list, catalogue, settings, questions, temp); }
};

} // namespace

// Each case uses a fresh Builder with a trim of 250000 to 750000 µs. That gives -ss 250000 on
// input and -t 500000 on output. Volume is on a 256 scale: 150 % is 256 × 150 / 100 = 384, and 0
// is 0.
TEST(TaskBuilder, OptionTextsToTheLetter)
{
    const struct {
        const char* name;
        int profile, format;
        bool audioOnly;
        int volume, trackIndex;
        bool threeTracks;
        const char* input;
        const char* output;
    } cases[] = {
        {"mp3 at 150 %", 0, 0, true, 150, 0, false, " -vn -ss_microsecond 250000",
         " -c:a libmp3lame -ac 2 -ar 44100 -b:a 192000 -vol 384 -t_microsecond 500000"},
        {"mp3 silenced", 0, 0, true, 0, 0, false, " -vn -ss_microsecond 250000",
         " -c:a libmp3lame -ac 2 -ar 44100 -b:a 192000 -vol 0 -t_microsecond 500000"},
        {"flac has no bit rate", 0, 1, true, 100, 0, false, " -vn -ss_microsecond 250000",
         " -c:a flac -ac 2 -ar 44100 -t_microsecond 500000"},
        {"mp4 at 29.97", 1, 0, false, 100, 0, false, " -ss_microsecond 250000",
         " -c:a aac -ac 2 -ar 44100 -b:a 128000 -c:v libx264 -r 30 -b:v 1000000 -vf \"scale=320:240\" "
         "-t_microsecond 500000"},
        {"divx at 12.5", 1, 1, false, 100, 0, false, " -ss_microsecond 250000",
         " -c:a aac -ac 2 -ar 44100 -b:a 128000 -c:v mpeg4 -r 12 -b:v 1000000 -c:v mpeg4 -tag:v DIVX "
         "-vstrict unofficial"
         " -vf \"scale=320:240\" -t_microsecond 500000"},
        {"second audio track", 1, 0, false, 100, 1, true, " -ss_microsecond 250000",
         " -map 0:0 -map 0:2 -c:a aac -ac 2 -ar 44100 -b:a 128000 -c:v libx264 -r 30 -b:v 1000000 -vf "
         "\"scale=320:240\""
         " -t_microsecond 500000"},
        {"audio disabled", 1, 0, false, 100, 2, true, " -ss_microsecond 250000",
         " -an -c:a aac -ac 2 -ar 44100 -b:a 128000 -c:v libx264 -r 30 -b:v 1000000 -vf \"scale=320:240\""
         " -t_microsecond 500000"},
    };
    for (const auto& c : cases) {
        Builder b;
        // The profile and format indices pick from the test catalogue. Profile 0 holds audio
        // formats, and profile 1 holds video formats.
        MediaFile& item = addItem(b.list, b.path("in.wav"), c.profile, c.format, c.audioOnly);
        item.Edits.Volume = c.volume;
        item.Trim.TimeStart = 250000;
        item.Trim.TimeEnd = 750000;
        // With three entries, index 1 expects the two -map options and index 2, the "Disable
        // audio" entry, expects -an.
        if (c.threeTracks)
            item.AudioTracks = {QStringLiteral("Audio Track #1"), QStringLiteral("Audio Track #2"),
                                QStringLiteral("Disable audio")};
        item.AudioTrackIndex = c.trackIndex;
        const ConversionPlan plan = b.build();
        ASSERT_EQ(plan.outcome, ConversionPlan::Ready) << c.name;
        ASSERT_EQ(plan.tasks.size(), 1) << c.name;
        EXPECT_EQ(plan.tasks[0].input.options, c.input) << c.name;
        EXPECT_EQ(plan.tasks[0].output.options, c.output) << c.name;
        // A successful build leaves the item marked as awaiting conversion.
        EXPECT_EQ(b.list.MediaList[0].Progress, ItemStatus::awaiting()) << c.name;
    }
}

// The audio options of an item whose chosen track is `sound`, through a format of `codec` holding
// `rate` and `channels` ("" is "Original").
std::string audioOptions(const char* codec, const char* rate, const char* channels, SourceSound sound)
{
    // The bit rate is cleared so no -b:a appears, which leaves only the codec, channel, rate and
    // sample-format choices to compare.
    Builder b;
    Format& f = b.catalogue.Profiles[0].Formats[0];
    f.AudioCodecName = QString::fromLatin1(codec);
    f.SampleRate = QString::fromLatin1(rate);
    f.Channel = QString::fromLatin1(channels);
    f.AudioBitRate.clear();
    addItem(b.list, b.path("in.flac"), 0, 0).AudioTrackSounds = {sound};
    const ConversionPlan plan = b.build();
    // "(no task)" makes a failed build show up as a plain mismatch, not a crash on tasks[0].
    if (plan.outcome != ConversionPlan::Ready || plan.tasks.size() != 1)
        return "(no task)";
    std::string options = plan.tasks[0].output.options;
    const std::string trim = " -t_microsecond";
    // Everything from the trim length on is cut away. If no length were present, find gives npos
    // and substr keeps the whole text.
    return options.substr(0, options.find(trim));
}

TEST(TaskBuilder, OriginalValuesLeaveTheSourcesSoundOrTheNearestTheEncoderTakes)
{
    // unknown is all zeros, standing for a source whose sound was not probed. For example,
    // libmp3lame from hiRes is expected to mix 6 channels down to 2 and set 96000 Hz to 48000,
    // while aac from 192000 Hz expects 96000.
    const SourceSound hiRes{96000, 6, 24}, cd{44100, 2, 16}, unknown{};
    const struct {
        const char* codec;
        const char* rate;
        const char* channels;
        SourceSound sound;
        const char* options;
    } cases[] = {
        // Lossless: nothing resampled or mixed; the precision follows the source where there is a choice.
        {"flac", "", "", hiRes, " -c:a flac -sample_fmt s32"},
        {"flac", "", "", cd, " -c:a flac -sample_fmt s16"},
        {"flac", "", "", {48000, 1, 8}, " -c:a flac -sample_fmt s16"},
        {"alac", "", "", hiRes, " -c:a alac -sample_fmt s32p"},
        {"pcm_s24le", "", "", hiRes, " -c:a pcm_s24le"},
        {"pcm_s24le", "", "", cd, " -c:a pcm_s24le"},
        {"pcm_s16le", "", "", hiRes, " -c:a pcm_s16le"},
        // A source loading did not probe leaves every choice to the engine.
        {"flac", "", "", unknown, " -c:a flac"},
        {"libmp3lame", "", "", unknown, " -c:a libmp3lame"},
        // Explicit values as they always were, whatever the source.
        {"flac", "44100", "2", hiRes, " -c:a flac -ac 2 -ar 44100 -sample_fmt s32"},
        {"libmp3lame", "44100", "2", hiRes, " -c:a libmp3lame -ac 2 -ar 44100"},
        {"libmp3lame", "", "1", cd, " -c:a libmp3lame -ac 1"},
        {"libmp3lame", "48000", "", cd, " -c:a libmp3lame -ar 48000"},
        // Lossy encoders: the nearest rate they take, and no more channels than they write.
        {"libopus", "", "", cd, " -c:a libopus -ar 48000"},
        {"libopus", "", "", {16000, 1, 16}, " -c:a libopus"},
        {"libopus", "", "", hiRes, " -c:a libopus -ar 48000"},
        {"libmp3lame", "", "", hiRes, " -c:a libmp3lame -ac 2 -ar 48000"},
        {"libmp3lame", "", "", {22050, 1, 0}, " -c:a libmp3lame"},
        {"libmp3lame", "", "", {64000, 2, 0}, " -c:a libmp3lame -ar 48000"},
        {"aac", "", "", {192000, 2, 24}, " -c:a aac -ar 96000"},
        {"aac", "", "", {88200, 6, 24}, " -c:a aac"},
        {"aac", "", "", {50000, 2, 0}, " -c:a aac -ar 48000"},
        {"ac3", "", "", hiRes, " -c:a ac3 -ar 48000"},
        {"ac3", "", "", {44100, 8, 0}, " -c:a ac3 -ac 6"},
        {"wmav2", "", "", hiRes, " -c:a wmav2 -ac 2 -ar 48000"},
        {"libvorbis", "", "", hiRes, " -c:a libvorbis"},
    };
    // On failure the message shows the codec, both format values and the source's rate, channels
    // and bits.
    for (const auto& c : cases)
        EXPECT_EQ(audioOptions(c.codec, c.rate, c.channels, c.sound), c.options)
            << c.codec << " rate \"" << c.rate << "\" channels \"" << c.channels << "\" from "
            << c.sound.SampleRate << " Hz, " << c.sound.Channels << " channels, " << c.sound.Bits << " bits";
}

// The first part is 44100 Hz, 2 channels and 16 bits. The second part, at 96000 Hz, 6 channels and
// 24 bits, is brought to that sound with -ac 2 -ar 44100 and s16, so the parts can be joined.
TEST(TaskBuilder, EveryPartOfAJoinTakesTheFirstPartsSound)
{
    Builder b;
    Format& f = b.catalogue.Profiles[0].Formats[1]; // FLAC
    f.SampleRate.clear();
    f.Channel.clear();
    addItem(b.list, b.path("a.flac"), 0, 1).AudioTrackSounds = {{44100, 2, 16}};
    addItem(b.list, b.path("b.flac"), 0, 1).AudioTrackSounds = {{96000, 6, 24}};
    b.list.JoinAllVideos = true;
    ConversionPlan plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_EQ(plan.tasks[0].output.options, " -c:a flac -sample_fmt s16 -t_microsecond 1000000");
    EXPECT_EQ(plan.tasks[1].output.options,
              " -c:a flac -ac 2 -ar 44100 -sample_fmt s16 -t_microsecond 1000000");

    // The joining pass reads the parts from the first pass's run folder, so runFolder must be
    // passed back. Its first task has no trim length.
    b.list.JoinConvertedFilesNow = true;
    b.settings.runFolder = plan.runFolder;
    plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_EQ(plan.tasks[0].output.options, " -c:a flac -sample_fmt s16");
}

// Part names follow list positions counted from 1. Items 0 and 2 give vid1 and vid3, and the
// unchecked b leaves a gap.
TEST(TaskBuilder, JoinedFirstPassWritesNumberedPartsOfCheckedItems)
{
    Builder b;
    addItem(b.list, b.path("a.wav"), 0, 0);
    addItem(b.list, b.path("b.wav"), 0, 0).Checked = false;
    MediaFile& c = addItem(b.list, b.path("c.wav"), 0, 0);
    c.AudioTrackIndex = 1; // "Disable audio" keeps the audio of a joined part
    b.list.JoinAllVideos = true;
    ConversionPlan plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    // The parts go into the run's own folder inside the temporary folder.
    const QString run = plan.runFolder;
    EXPECT_EQ(QFileInfo(run).absolutePath(), b.tmp());
    EXPECT_EQ(b.temp.runFolders(), QStringList{run});
    EXPECT_EQ(plan.tasks[0].outputFile, run + QStringLiteral("/vid1.mp3"));
    EXPECT_EQ(plan.tasks[1].outputFile, run + QStringLiteral("/vid3.mp3"));
    EXPECT_FALSE(QString::fromStdString(plan.tasks[1].output.options).contains(QStringLiteral("-an")));
    // The first pass runs parts in parallel up to cpuCount. The joining pass is a single task, so
    // it runs 1 at a time.
    EXPECT_EQ(plan.parallel, 2);

    b.list.JoinConvertedFilesNow = true;
    b.settings.runFolder = run;
    plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_EQ(plan.runFolder, run);
    EXPECT_EQ(plan.tasks[0].inputFile, run + QStringLiteral("/vid1.mp3"));
    EXPECT_EQ(plan.tasks[1].inputFile, run + QStringLiteral("/vid3.mp3"));
    // Parts are read as audio only. The joined result goes to the output folder under a fixed
    // name.
    EXPECT_EQ(plan.tasks[0].input.options, " -vn");
    EXPECT_EQ(plan.joinedOutput, b.out() + QStringLiteral("/All Media Joined in One.mp3"));
    EXPECT_TRUE(plan.tasks[0].output.join);
    EXPECT_EQ(plan.parallel, 1);
}

TEST(TaskBuilder, TwoJoinsAtOnceWritePartsOfTheirOwn)
{
    // The window and a script joining different lists into the same temporary folder.
    Builder a;
    Builder b;
    // Both builders share one temporary folder. Each run must get its own folder, and no part file
    // may be shared.
    b.settings.tempFilesFolder = a.tmp();
    for (Builder* x : {&a, &b}) {
        addItem(x->list, x->path("first.wav"), 0, 0);
        addItem(x->list, x->path("second.wav"), 0, 0);
        x->list.JoinAllVideos = true;
    }
    const ConversionPlan planA = a.build();
    const ConversionPlan planB = b.build();
    ASSERT_EQ(planA.tasks.size(), 2);
    ASSERT_EQ(planB.tasks.size(), 2);
    EXPECT_NE(planA.runFolder, planB.runFolder);
    for (const TaskSpec& task : planA.tasks) {
        EXPECT_TRUE(task.outputFile.startsWith(planA.runFolder + QLatin1Char('/')));
        for (const TaskSpec& other : planB.tasks)
            EXPECT_NE(task.outputFile, other.outputFile);
    }
}

TEST(TaskBuilder, JoinWithoutAnyTemporaryFolderStops)
{
    Builder b;
    addItem(b.list, b.path("a.wav"), 0, 0);
    addItem(b.list, b.path("b.wav"), 0, 0);
    b.list.JoinAllVideos = true;
    // A regular file in place of a folder, so the fallback below it cannot be created.
    QFile blocker(b.path("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    b.settings.tempFilesFolder = b.path("missing");
    b.settings.fallbackFolder = b.path("file/fallback");
    const ConversionPlan plan = b.build();
    EXPECT_EQ(plan.outcome, ConversionPlan::Failed);
    EXPECT_TRUE(plan.errorMessage.contains(b.path("file/fallback"))) << plan.errorMessage.toStdString();
    // A failed build leaves no run folder behind to clean up.
    EXPECT_TRUE(plan.runFolder.isEmpty());
}

TEST(TaskBuilder, OneCheckedItemIsUnjoinedFirst)
{
    Builder b;
    // Only one item is checked, so the build switches the join off. The item's output takes its
    // file name, not the joined title.
    addItem(b.list, b.path("song.wav"), 0, 0).DestinationTitle = MediaListState::joinedTitle();
    addItem(b.list, b.path("other.wav"), 0, 0).Checked = false;
    b.list.JoinAllVideos = true;
    const ConversionPlan plan = b.build();
    EXPECT_FALSE(b.list.JoinAllVideos);
    ASSERT_EQ(plan.tasks.size(), 1);
    EXPECT_EQ(plan.tasks[0].outputFile, b.out() + QStringLiteral("/song.mp3"));
    // The unchecked item also gets its title from its file name.
    EXPECT_EQ(b.list.MediaList[1].DestinationTitle, QStringLiteral("other"));
}

TEST(TaskBuilder, ConvertedItemsAskFirst)
{
    Builder b;
    addItem(b.list, b.path("a.wav"), 0, 0).Progress = ItemStatus::converted();
    // Declining the question gives Declined, asks exactly once, and leaves the status as it was.
    // Saying yes lets the same list build.
    b.questions.again = false;
    EXPECT_EQ(b.build().outcome, ConversionPlan::Declined);
    EXPECT_EQ(b.questions.asked, 1);
    EXPECT_EQ(b.list.MediaList[0].Progress, ItemStatus::converted());
    b.questions.again = true;
    EXPECT_EQ(b.build().outcome, ConversionPlan::Ready);
}

TEST(TaskBuilder, MissingOutputFolderFallsBackOrStops)
{
    Builder b;
    addItem(b.list, b.path("a.wav"), 0, 0);
    // The destination does not exist, so the build uses the fallback and warns once, naming it in
    // quotes at the end.
    b.settings.destinationFolder = b.path("nowhere");
    ConversionPlan plan = b.build();
    ASSERT_EQ(plan.outcome, ConversionPlan::Ready);
    EXPECT_EQ(plan.OutputFolder, b.path("fallback"));
    ASSERT_EQ(b.questions.warnings.size(), 1);
    EXPECT_TRUE(
        b.questions.warnings[0].endsWith(QStringLiteral(" \"") + b.path("fallback") + QStringLiteral("\".")));

    Builder c;
    addItem(c.list, c.path("a.wav"), 0, 0);
    QFile blocker(c.path("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    c.settings.destinationFolder = c.path("nowhere");
    // Neither folder can be made. The build gives Declined after two warnings, and no item status
    // changes.
    c.settings.fallbackFolder = c.path("file/fallback");
    plan = c.build();
    EXPECT_EQ(plan.outcome, ConversionPlan::Declined);
    EXPECT_TRUE(plan.tasks.isEmpty());
    EXPECT_EQ(c.questions.warnings.size(), 2);
    EXPECT_EQ(c.list.MediaList[0].Progress, ItemStatus::ready()); // no status changed
}

TEST(TaskBuilder, InvalidFormatValuesStopTheBuild)
{
    Builder b;
    addItem(b.list, b.path("a.wav"), 1, 0, false);
    // A width that is not a number stops the whole build with no task.
    b.catalogue.Profiles[1].Formats[0].Width = QStringLiteral("wide");
    const ConversionPlan plan = b.build();
    EXPECT_EQ(plan.outcome, ConversionPlan::Failed);
    EXPECT_TRUE(plan.tasks.isEmpty());
}

TEST(TaskBuilder, AnAudioFileForAVideoFormatIsRefusedByName)
{
    Builder b;
    // Audio only in a video format: the failure names the file and the missing video and carries a
    // fixed error mark.
    addItem(b.list, b.path("song.mp3"), 1, 0, true);
    const ConversionPlan plan = b.build();
    EXPECT_EQ(plan.outcome, ConversionPlan::Failed);
    EXPECT_TRUE(plan.tasks.isEmpty());
    EXPECT_TRUE(plan.errorMessage.contains(QStringLiteral("no video"))) << plan.errorMessage.toStdString();
    EXPECT_TRUE(plan.errorMessage.contains(QStringLiteral("song.mp3"))) << plan.errorMessage.toStdString();
    EXPECT_EQ(plan.errorMark, QStringLiteral("CLM_SetCropFilters"));
}

// A track of an album image reads its span of the image, and a trim narrows it inside the track. The
// last track has no length: it runs to the image's end, whatever the image's stated length.
TEST(TaskBuilder, ImageTracksReadTheirSpanAndTrimWithinIt)
{
    // Track 2 starts at sample 48804 of 44100 Hz, which is 1106666.7 µs, so 1106667. A trim start
    // of 250000 moves that to 1356667. The track is 44100 samples, or 1000000 µs, long. A trim of
    // 250000 to 500000 gives -t 250000. A last track (-1) gets no length unless a trim ends before
    // 1000000.
    const struct {
        const char* name;
        int64_t endSample;
        int64_t trimStart, trimEnd;
        const char* input;  // the start, in microseconds of the image
        const char* length; // "" when no length is given
    } cases[] = {
        {"whole track", 88200, 0, 1000000, " -vn -ss_microsecond 1106667", " -t_microsecond 1000000"},
        {"trimmed inside", 88200, 250000, 500000, " -vn -ss_microsecond 1356667", " -t_microsecond 250000"},
        {"last track", -1, 0, 1000000, " -vn -ss_microsecond 1106667", ""},
        {"last track trimmed", -1, 0, 400000, " -vn -ss_microsecond 1106667", " -t_microsecond 400000"},
    };
    for (const auto& c : cases) {
        Builder b;
        MediaFile& item = addItem(b.list, b.path("album.flac"), 0, 1);
        ImageTrack track;
        track.Number = 2;
        track.SampleRate = 44100;
        track.StartSample = 48804; // 1.1066667 s
        track.EndSample = c.endSample < 0 ? -1 : 48804 + 44100;
        item.Image = track;
        item.Trim = TrimRange{c.trimStart, c.trimEnd, c.trimEnd - c.trimStart, 1000000};
        const ConversionPlan plan = b.build();
        ASSERT_EQ(plan.tasks.size(), 1) << c.name;
        EXPECT_EQ(plan.tasks[0].input.options, c.input) << c.name;
        const std::string out = plan.tasks[0].output.options;
        if (*c.length)
            EXPECT_TRUE(out.ends_with(c.length)) << c.name << ": " << out;
        else
            EXPECT_EQ(out.find("-t_microsecond"), std::string::npos) << c.name << ": " << out;
    }
}

TEST(OutputNames, ItemJoinedPartAndJoinedResult)
{
    MediaFile item;
    item.DestinationTitle = QStringLiteral("Song");
    Format f;
    f.FormatExt = QStringLiteral(".mp3");
    EXPECT_EQ(itemOutputPath(QStringLiteral("/out"), item, f), QStringLiteral("/out/Song.mp3"));
    item.DestinationTitle = QStringLiteral("AC/DC");
    // A "/" in a title cannot make a folder, so it becomes "-".
    EXPECT_EQ(itemOutputPath(QStringLiteral("/out"), item, f), QStringLiteral("/out/AC-DC.mp3"));
    EXPECT_EQ(joinedPartPath(QStringLiteral("/tmp/w"), 2, f), QStringLiteral("/tmp/w/vid2.mp3"));
    EXPECT_EQ(joinedOutputPath(QStringLiteral("/out"), f),
              QStringLiteral("/out/All Media Joined in One.mp3"));
}

TEST(TaskBuilder, DivXFollowsTheCodecAndTheFileTypeNotTheTitle)
{
    const struct {
        const char* title;
        const char* ext;
        const char* codec;
        const char* extra;
        bool divx;
    } cases[] = {
        {"Mon film", ".avi", "mpeg4", "", true},               // a translated or renamed DivX format
        {"AVI - DivX compatible", ".AVI", "mpeg4", "", true},  // the file type in any case
        {"DivX for my TV", ".mkv", "libx264", "", false},      // the word alone does nothing
        {"AVI - Xvid", ".avi", "mpeg4", "-tag:v XVID", false}, // a code of its own stays
        {"AVI - Xvid", ".avi", "mpeg4", "-vtag XVID", false},
        {"MPEG-4 in Matroska", ".mkv", "mpeg4", "", false},
    };
    for (const auto& c : cases) {
        Builder b;
        // Format 1 of the video profile. Each case sets the fields that decide DivX and expects
        // the DIVX tag only with the mpeg4 codec, an .avi extension in any letter case, and no tag
        // of its own in the extra options.
        Format& f = *b.catalogue.format(1, 1);
        f.Title = QString::fromUtf8(c.title);
        f.FormatExt = QString::fromLatin1(c.ext);
        f.VideoCodecName = QString::fromLatin1(c.codec);
        f.ExtraParam = QString::fromLatin1(c.extra);
        addItem(b.list, b.path("in.mp4"), 1, 1, false);
        const ConversionPlan plan = b.build();
        ASSERT_EQ(plan.tasks.size(), 1) << c.title;
        const std::string& options = plan.tasks[0].output.options;
        EXPECT_EQ(options.find(" -c:v mpeg4 -tag:v DIVX -vstrict unofficial") != std::string::npos, c.divx)
            << c.title << ": " << options;
    }
}

TEST(OutputPlan, NoTwoOutputsShareAFileAndNoneLandsOnASource)
{
    Builder b;
    QFile source(b.out() + QStringLiteral("/song.mp3"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.close();
    // The file exists, and its output would be the same path. So this item, and the two other
    // songs that follow, are numbered 2 to 4 instead.
    addItem(b.list, b.out() + QStringLiteral("/song.mp3"), 0, 0); // converted into its own folder and format
    addItem(b.list, b.path("a/song.wav"), 0, 0);
    addItem(b.list, b.path("b/song.wav"), 0, 0);
    addItem(b.list, b.path("c.wav"), 0, 0).DestinationTitle = QStringLiteral("../../etc/passwd");
    const ConversionPlan plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 4);
    EXPECT_EQ(plan.tasks[0].outputFile, b.out() + QStringLiteral("/song (2).mp3"));
    EXPECT_EQ(plan.tasks[1].outputFile, b.out() + QStringLiteral("/song (3).mp3"));
    EXPECT_EQ(plan.tasks[2].outputFile, b.out() + QStringLiteral("/song (4).mp3"));
    // The title's "/" become "-", so the name stays a single file in the output folder.
    EXPECT_EQ(plan.tasks[3].outputFile, b.out() + QStringLiteral("/..-..-etc-passwd.mp3"));
    // The number goes before the last extension only.
    EXPECT_EQ(numberedPath(QStringLiteral("/o/x.tar.gz"), 2), QStringLiteral("/o/x.tar (2).gz"));
}

TEST(OutputPlan, NamesThatAreNotUtf8KeepTheirBytesAndALinkToASourceIsCaught)
{
    // The output folder already holds a link named as the output would be, pointing at the source.
    Builder b;
    namespace fs = std::filesystem;
    const fs::path source = b.dir / "src\xe9" / "caf\xe9.mp3";
    const fs::path out = b.dir / "out\xff";
    fs::create_directories(source.parent_path());
    fs::create_directories(out);
    std::ofstream(source) << "song";
    // The link in the output folder has the output's name and points at the source. Writing there
    // would overwrite the source, so the first output is numbered (2) and the second song with the
    // same title gets (3).
    fs::create_symlink(source, out / "caf\xe9.mp3");
    b.settings.destinationFolder = filenames::fromPath(out);
    addItem(b.list, filenames::fromPath(source), 0, 0);
    addItem(b.list, filenames::fromPath(b.dir / "caf\xe9.wav"), 0, 0);

    const ConversionPlan plan = b.build();

    ASSERT_EQ(plan.outcome, ConversionPlan::Ready);
    EXPECT_TRUE(b.questions.warnings.isEmpty()) << "the output folder was found";
    ASSERT_EQ(plan.tasks.size(), 2);
    // The title keeps the raw 0xE9 byte of the source name.
    EXPECT_EQ(filenames::toStd(b.list.MediaList[0].DestinationTitle), "caf\xe9");
    EXPECT_EQ(filenames::toPath(plan.tasks[0].inputFile), source);
    EXPECT_EQ(filenames::toPath(plan.tasks[0].outputFile), out / "caf\xe9 (2).mp3");
    EXPECT_EQ(filenames::toPath(plan.tasks[1].outputFile), out / "caf\xe9 (3).mp3");
}

TEST(TaskBuilder, OverlayPictureWithANameThatIsNotUtf8IsCopiedAndNamedByItsBytes)
{
    Builder b;
    namespace fs = std::filesystem;
    const fs::path temp = b.dir / "tmp\xff";
    fs::create_directories(temp);
    b.settings.tempFilesFolder = filenames::fromPath(temp);
    std::ofstream(b.dir / "logo\xe9.png") << "picture";
    MediaFile& item = addItem(b.list, b.path("clip.mp4"), 1, 0, false);
    item.Edits.PictureOverlay.Enabled = true;
    item.Edits.PictureOverlay.Path = filenames::fromPath(b.dir / "logo\xe9.png");

    const ConversionPlan plan = b.build();

    ASSERT_EQ(plan.outcome, ConversionPlan::Ready);
    ASSERT_EQ(plan.tasks.size(), 1);
    // The picture is expected to be read from inside the non-UTF-8 temporary folder, from a file
    // whose name begins with the run prefix, not from its own path.
    EXPECT_NE(plan.tasks[0].output.options.find("movie=" + temp.native() + "/wavelorn-run-"),
              std::string::npos)
        << plan.tasks[0].output.options;
}

TEST(TaskBuilder, UpToDateOutputsAreSkippedButNeverInAJoin)
{
    Builder b;
    auto write = [](const QString& path, std::filesystem::file_time_type when) {
        std::ofstream(path.toStdString()) << "x";
        std::filesystem::last_write_time(path.toStdString(), when);
    };
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::chrono::seconds minute(60);
    // old.mp3 was written a minute after old.wav changed, so it is up to date. new.wav changed a
    // minute after new.mp3. none.wav has no output at all.
    write(b.path("old.wav"), now - 2 * minute);
    write(b.out() + QStringLiteral("/old.mp3"), now - minute); // written after the source changed
    write(b.path("new.wav"), now);
    write(b.out() + QStringLiteral("/new.mp3"), now - minute); // the source changed since
    write(b.path("none.wav"), now);
    addItem(b.list, b.path("old.wav"), 0, 0);
    addItem(b.list, b.path("new.wav"), 0, 0);
    addItem(b.list, b.path("none.wav"), 0, 0);
    b.settings.skipExisting = true;
    ConversionPlan plan = b.build();
    ASSERT_EQ(plan.outcome, ConversionPlan::Ready);
    EXPECT_EQ(plan.skipped, QList<int>{0});
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_EQ(plan.tasks[0].itemIndex, 1);
    EXPECT_EQ(plan.tasks[1].itemIndex, 2);
    // A skipped item is marked as skipped but does not count as converted.
    EXPECT_EQ(b.list.MediaList[0].Progress, ItemStatus::skipped());
    EXPECT_FALSE(b.list.MediaList[0].isConverted());

    // A joined output is made of every part: none is left out.
    for (MediaFile& item : b.list.MediaList) {
        item.Checked = true;
        item.Progress = ItemStatus::ready();
    }
    b.list.JoinAllVideos = true;
    plan = b.build();
    EXPECT_TRUE(plan.skipped.isEmpty());
    EXPECT_EQ(plan.tasks.size(), 3);
    // Removes the run folders the join created in the temporary folder.
    b.temp.removeAll();
}

// With kept dates an output carries its source's time: the same time is then up to date, and the
// task asks the engine for the source's time as it is now. A join's output has no one source.
TEST(TaskBuilder, KeptDatesReachTheOutputsAndMakeTheSameTimeUpToDate)
{
    Builder b;
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    // The source, its output and new.wav all get the same time, a day back.
    for (const QString& path :
         {b.path("same.wav"), b.out() + QStringLiteral("/same.mp3"), b.path("new.wav")}) {
        std::ofstream(path.toStdString()) << "x";
        std::filesystem::last_write_time(path.toStdString(), when);
    }
    addItem(b.list, b.path("same.wav"), 0, 0);
    addItem(b.list, b.path("new.wav"), 0, 0);
    b.settings.skipExisting = true;

    ConversionPlan plan = b.build();
    // Without kept dates, an output is up to date only when it is newer than its source. Equal
    // times convert, and no time is passed on.
    ASSERT_EQ(plan.tasks.size(), 2) << "without kept dates the same time is not newer";
    EXPECT_FALSE(plan.tasks[0].output.modifiedTime.has_value());

    for (MediaFile& item : b.list.MediaList) {
        item.Checked = true;
        item.Progress = ItemStatus::ready();
    }
    b.settings.keepDates = true;
    // With kept dates, an equal time counts as up to date, so same.wav is skipped and its existing
    // output is listed.
    plan = b.build();
    EXPECT_EQ(plan.skipped, QList<int>{0});
    EXPECT_EQ(plan.skippedOutputs, QStringList{b.out() + QStringLiteral("/same.mp3")});
    ASSERT_EQ(plan.tasks.size(), 1);
    struct stat source {};
    ASSERT_EQ(::stat(b.path("new.wav").toStdString().c_str(), &source), 0);
    ASSERT_TRUE(plan.tasks[0].output.modifiedTime.has_value());
    // The task carries the source's current time, seconds and nanoseconds both.
    EXPECT_EQ(plan.tasks[0].output.modifiedTime->tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(plan.tasks[0].output.modifiedTime->tv_nsec, source.st_mtim.tv_nsec);

    for (MediaFile& item : b.list.MediaList) {
        item.Checked = true;
        item.Progress = ItemStatus::ready();
    }
    // Join parts and the joined result carry no time, as no single source owns it.
    b.list.JoinAllVideos = true;
    plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    for (const TaskSpec& task : plan.tasks)
        EXPECT_FALSE(task.output.modifiedTime.has_value());
    b.temp.removeAll();
}

// Loudness goes with the file the user gets: each item's output, or the joined file in the joining
// pass, never the parts of a join. Only audio formats are measured for tags; normalising is for any.
TEST(TaskBuilder, LoudnessOptionsReachTheOutputsTheUserGets)
{
    Builder b;
    // Track gain with tag dropping and normalising to -20 LUFS. The audio item is measured, has
    // its level tags dropped and is normalised. The video item is only normalised.
    b.settings.loudness = {ReplayGainMode::Track, true, -20.0};
    addItem(b.list, b.path("a.wav"), 0, 0);
    addItem(b.list, b.path("clip.mp4"), 1, 0, false);
    ConversionPlan plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_TRUE(plan.tasks[0].output.measureLoudness && plan.tasks[0].output.dropLevelTags);
    EXPECT_EQ(plan.tasks[0].output.normalizeLufs, -20.0);
    EXPECT_FALSE(plan.tasks[1].output.measureLoudness);
    EXPECT_EQ(plan.tasks[1].output.normalizeLufs, -20.0);

    // Both items are now audio, so both can be joined.
    b.list.MediaList[1].OutputFormat = formatAt(0, 0);
    b.list.MediaList[1].Checked = b.list.MediaList[0].Checked = true;
    b.list.JoinAllVideos = true;
    plan = b.build();
    ASSERT_EQ(plan.tasks.size(), 2);
    // Parts of a join get no loudness work at all. Only the joining pass measures and normalises.
    for (const TaskSpec& part : plan.tasks)
        EXPECT_FALSE(part.output.measureLoudness || part.output.normalizeLufs || part.output.dropLevelTags);
    b.list.JoinConvertedFilesNow = true;
    b.settings.runFolder = plan.runFolder;
    plan = b.build();
    EXPECT_TRUE(plan.tasks[0].output.measureLoudness);
    EXPECT_EQ(plan.tasks[0].output.normalizeLufs, -20.0);

    // Empty loudness settings turn both measuring and normalising off for the joined file.
    b.settings.loudness = {};
    plan = b.build();
    EXPECT_FALSE(plan.tasks[0].output.measureLoudness || plan.tasks[0].output.normalizeLufs);
}

TEST(TaskBuilder, DvdTitlesReadTheirOwnInputsWithTheChoiceInTheText)
{
    Builder b;
    b.list.DVDMode = true;
    b.list.DVDPath = QStringLiteral("/media/dvd");
    // Three titles, the second unchecked; the third with its second audio stream chosen, which
    // must not turn into a mapping of the box's entry.
    for (int t = 0; t < 3; ++t) {
        // The source text doubles as the title's name, and it becomes the output title.
        MediaFile& item = addItem(b.list, QStringLiteral("Title%1").arg(t + 1), 1, 0, false);
        item.Checked = t != 1;
        item.DestinationTitle = item.Source;
        item.Trim = {0, 2'000'000, 2'000'000};
        auto info = std::make_unique<DvdTitleInfo>();
        info->Title = t;
        info->ToChapter = 4;
        // The stream ids are written in decimal in the input text: 0x80 is 128 and 0x81 is 129.
        // The titles count from 0 here, and Title= counts from 1.
        info->AudioID = t == 2 ? 0x81 : 0x80;
        item.AudioTracks = {QStringLiteral("English[0x80]"), QStringLiteral("German[0x81]"),
                            QStringLiteral("Disable")};
        item.AudioTrackIndex = t == 2 ? 1 : 0;
        item.DVDTitleInfo = std::move(info);
    }
    // Trim 500000 to 1500000 on the third title gives -ss 500000 on input and a length of 1000000.
    b.list.MediaList[2].Trim = {500'000, 1'500'000, 1'000'000};
    const ConversionPlan plan = b.build();
    ASSERT_EQ(plan.outcome, ConversionPlan::Ready) << plan.errorMessage.toStdString();
    ASSERT_EQ(plan.tasks.size(), 2);
    EXPECT_EQ(plan.tasks[0].inputFile,
              QStringLiteral("opendvd:/media/dvd|Title=1,FromChapter=1,ToChapter=4,"
                             "AudioID=128,SubtitleID=0,AudioChannels=2,Deinterlace=0"));
    EXPECT_EQ(plan.tasks[1].inputFile,
              QStringLiteral("opendvd:/media/dvd|Title=3,FromChapter=1,ToChapter=4,"
                             "AudioID=129,SubtitleID=0,AudioChannels=2,Deinterlace=0"));
    // The unchecked second title gets no task, so the second task belongs to list item 2.
    EXPECT_EQ(plan.tasks[1].itemIndex, 2);
    EXPECT_EQ(plan.tasks[1].input.options, " -ss_microsecond 500000");
    // The chosen audio stream is already in the input text, so an extra -map would pick the wrong
    // stream.
    EXPECT_EQ(plan.tasks[1].output.options.find("-map"), std::string::npos) << plan.tasks[1].output.options;
    EXPECT_NE(plan.tasks[1].output.options.find("-t_microsecond 1000000"), std::string::npos);
    EXPECT_TRUE(plan.tasks[1].outputFile.endsWith(QStringLiteral("Title3.mp4")))
        << plan.tasks[1].outputFile.toStdString();

    // A title that deinterlaces itself gets no second deinterlacer from the item's edits; one that
    // does not gets the edits' one.
    b.list.MediaList[0].Edits.Deinterlace = true;
    // Only the first title deinterlaces itself. The third relies on the item's edit.
    b.list.MediaList[0].DVDTitleInfo->Deinterlace = true;
    b.list.MediaList[2].Edits.Deinterlace = true;
    const ConversionPlan deinterlaced = b.build();
    ASSERT_EQ(deinterlaced.outcome, ConversionPlan::Ready) << deinterlaced.errorMessage.toStdString();
    EXPECT_TRUE(deinterlaced.tasks[0].inputFile.endsWith(QStringLiteral("Deinterlace=1")));
    EXPECT_EQ(deinterlaced.tasks[0].output.options.find("yadif"), std::string::npos)
        << deinterlaced.tasks[0].output.options;
    EXPECT_TRUE(deinterlaced.tasks[1].inputFile.endsWith(QStringLiteral("Deinterlace=0")));
    EXPECT_NE(deinterlaced.tasks[1].output.options.find("yadif"), std::string::npos)
        << deinterlaced.tasks[1].output.options;
    // The deinterlace flags are reset so the next build only tests the missing record.
    b.list.MediaList[0].Edits.Deinterlace = b.list.MediaList[2].Edits.Deinterlace = false;
    b.list.MediaList[0].DVDTitleInfo->Deinterlace = false;

    // A checked title without its record stops the build before any task: the k-th input would
    // otherwise belong to another title.
    b.list.MediaList[0].DVDTitleInfo.reset();
    const ConversionPlan broken = b.build();
    EXPECT_EQ(broken.outcome, ConversionPlan::Failed);
    EXPECT_TRUE(broken.tasks.isEmpty());
    EXPECT_TRUE(broken.errorMessage.contains(QStringLiteral("/media/dvd")))
        << broken.errorMessage.toStdString();
}

// A lossy source that converting would only make worse is copied under its output name or left out,
// as chosen, instead of converted; a lossless or edited one converts, and a join takes every part.
TEST(TaskBuilder, LossySourcesAreCopiedOrLeftOutInsteadOfConverted)
{
    Builder b;
    // Adds a source with a probed sound at 44100 Hz and 2 channels, whether it is lossy, its codec
    // and bit rate, and a volume.
    auto add = [&](const char* name, bool lossy, const char* codec, int64_t rate, int volume) {
        MediaFile& item = addItem(b.list, b.path(name), 0, 0);
        item.AudioTrackSounds = {SourceSound{44100, 2, 0, lossy, QString::fromLatin1(codec), rate}};
        item.Edits.Volume = volume;
    };
    add("a.mp3", true, "mp3", 320000, 100);
    add("b.m4a", true, "aac", 96000, 100);
    add("c.flac", false, "flac", 900000, 100);
    // The volume is above 100, so a copy would not match what was asked, and the item is converted
    // in every mode.
    add("d.mp3", true, "mp3", 128000, 150); // louder: a copy would not be what was asked for
    auto taskItems = [](const ConversionPlan& plan) {
        QList<int> items;
        for (const TaskSpec& task : plan.tasks)
            items << task.itemIndex;
        return items;
    };
    // Every item is made checked and ready again, because the previous build marked some as
    // skipped or done.
    auto build = [&](LossySourceMode mode) {
        for (MediaFile& item : b.list.MediaList) {
            item.Checked = true;
            item.Progress = ItemStatus::ready();
        }
        b.settings.library.lossySources = mode;
        const ConversionPlan plan = b.build();
        EXPECT_EQ(plan.outcome, ConversionPlan::Ready);
        return plan;
    };

    ConversionPlan plan = build(LossySourceMode::Convert);
    EXPECT_EQ(taskItems(plan), (QList<int>{0, 1, 2, 3}));
    EXPECT_TRUE(plan.lossyCopies.isEmpty() && plan.lossySkipped.isEmpty());

    plan = build(LossySourceMode::Copy);
    EXPECT_EQ(taskItems(plan), (QList<int>{2, 3}));
    // Copies are keyed by item index and keep the source's own extension, such as .m4a, under the
    // output name.
    EXPECT_EQ(plan.lossyCopies.value(0), b.out() + QStringLiteral("/a.mp3"));
    EXPECT_EQ(plan.lossyCopies.value(1), b.out() + QStringLiteral("/b.m4a"));
    EXPECT_EQ(plan.lossyCopies.size(), 2);

    plan = build(LossySourceMode::Skip);
    EXPECT_EQ(taskItems(plan), (QList<int>{2, 3}));
    EXPECT_EQ(plan.lossySkipped, (QList<int>{0, 1}));
    // Skipped lossy items are marked as skipped in the list.
    EXPECT_EQ(b.list.MediaList[1].Progress, ItemStatus::skipped());

    b.list.JoinAllVideos = true;
    // In a join every part is needed, so even in Skip mode all four items become tasks and none is
    // left out.
    plan = build(LossySourceMode::Skip);
    EXPECT_EQ(plan.tasks.size(), 4);
    EXPECT_TRUE(plan.lossySkipped.isEmpty());
    b.temp.removeAll();
}
