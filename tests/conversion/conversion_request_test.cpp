// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/conversion_request.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "conversion_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace wavelorn;
using namespace convtest;

namespace {

// Lengths, trims and expected ranges are all written as multiples of this one-second value.
constexpr int64_t kSecond = 1'000'000;

// Each test builds a fresh Request, so no case sees another's state. Members are built in
// declaration order, so dir exists before the constructor body creates folders in it.
struct Request {
    testmedia::TempDir dir;
    Catalogue catalogue = testCatalogue();
    MediaListState list;
    RecordingQuestions questions;
    TempFolder temp;
    ConversionDefaults defaults;

    Request()
    {
        // Only out and tmp are created on disk; fallback is a path that nothing here makes.
        defaults.outputFolder = path("out");
        defaults.tempFilesFolder = path("tmp");
        defaults.fallbackFolder = path("fallback");
        defaults.cpuCount = 2;
        QDir().mkpath(defaults.outputFolder);
        QDir().mkpath(defaults.tempFilesFolder);
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    MediaFile& add(const char* name, int64_t length, int profile = 0, int format = 0)
    {
        MediaFile& item = addItem(list, path(name), profile, format);
        item.Trim = TrimRange::wholeSource(length);
        return item;
    }
    // Each call gives a new ConversionRequest over this list, catalogue and defaults. The tests
    // then inspect these members to see its effects.
    ConversionRequest request() { return ConversionRequest(list, catalogue, defaults); }
};

} // namespace

TEST(ConversionRequest, TrimFollowsTheTrimWindowsRulesAgainstTheSourcesLength)
{
    // Each row gives a source length, the requested start and end, and the trim range the item
    // must hold afterwards.
    const struct {
        const char* name;
        int64_t length, start, end;
        TrimRange expected;
    } cases[] = {
        {"inside",
         10 * kSecond,
         2 * kSecond,
         5 * kSecond,
         {2 * kSecond, 5 * kSecond, 3 * kSecond, 10 * kSecond}},
        {"end past the source",
         10 * kSecond,
         2 * kSecond,
         60 * kSecond,
         {2 * kSecond, 10 * kSecond, 8 * kSecond, 10 * kSecond}},
        {"start past the source: nothing left",
         10 * kSecond,
         20 * kSecond,
         30 * kSecond,
         {10 * kSecond, 10 * kSecond, 0, 10 * kSecond}},
        // A source whose length nobody knows is not cut to nothing.
        {"unknown length", 0, 2 * kSecond, 5 * kSecond, {2 * kSecond, 5 * kSecond, 3 * kSecond, 0}},
    };
    // Worked rows: a 10 s source asked for 2–60 s keeps 2–10 s, 8 s long. Asked for 20–30 s, both
    // ends fall to 10 s and nothing is left. With length 0, the 2–5 s request passes through
    // unchanged.
    for (const auto& c : cases) {
        Request r;
        r.add("a.wav", c.length);
        // The only item is row 0; trim takes the row, then the start and end.
        r.request().trim(0, c.start, c.end);
        EXPECT_EQ(r.list.MediaList[0].Trim, c.expected) << c.name;
    }
}

TEST(ConversionRequest, EditsForAllReachEveryItemAndItsSizeEstimate)
{
    Request r;
    r.add("a.wav", 10 * kSecond);
    r.add("b.wav", 4 * kSecond);
    // Recorded before the edit, to show that the estimate is recomputed for the new window and not
    // left at the whole 10 s source.
    const double wholeSize = r.list.MediaList[0].EstimatedSize;
    ItemEdits edits;
    // A 1–3 s window, which is 2 s long on both the 10 s item and the 4 s item.
    edits.trim = std::make_pair(1 * kSecond, 3 * kSecond);
    edits.volume = 150;
    // A non-ASCII artist checks that tag text reaches every item unchanged.
    edits.tags = {{QStringLiteral("artist"), QStringLiteral("Ana Belén")},
                  {QStringLiteral("year"), QStringLiteral("1999")}};
    r.request().applyToAll(edits);
    for (const MediaFile& item : r.list.MediaList) {
        EXPECT_EQ(item.Trim.TrimmedLength, 2 * kSecond);
        EXPECT_EQ(item.Edits.Volume, 150);
        EXPECT_EQ(item.Tags.Artist, QStringLiteral("Ana Belén"));
        EXPECT_EQ(item.Tags.Year, QStringLiteral("1999"));
        EXPECT_GT(item.EstimatedSize, 0.0);
    }
    EXPECT_NE(r.list.MediaList[0].EstimatedSize, wholeSize);
}

TEST(ConversionRequest, AFormatChoiceReachesTheItemAllJoinedItemsOrAllWhenAsked)
{
    const struct {
        const char* name;
        bool joined, toAll;
        int row;
        std::vector<int> expectedFormats; // of items 0..2 in profile 0
    } cases[] = {
        {"the selected item", false, false, 1, {0, 3, 0}},
        {"no selection: only the current format", false, false, -1, {0, 0, 0}},
        {"joined items share it", true, false, 1, {3, 3, 3}},
        {"apply to all", false, true, 2, {3, 3, 3}},
    };
    for (const auto& c : cases) {
        Request r;
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            r.add(name, 2 * kSecond);
        r.list.JoinAllVideos = c.joined;
        // Item 1 starts out converted, so the last check can tell whether a new format reset it.
        r.list.MediaList[1].Progress = ItemStatus::converted();
        // Row -1 stands for no selected item. toAll and a joined list both widen the change to
        // every item.
        r.request().chooseFormat(formatAt(0, 3), c.row, c.toAll);
        // In every case, including no row, the chosen format becomes the catalogue's current one.
        EXPECT_EQ(r.catalogue.current(), formatAt(0, 3)) << c.name;
        // Expected formats are indices within profile 0. For example, "the selected item" with row
        // 1 expects {0, 3, 0}: only item 1 moves to format 3.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(r.list.MediaList[i].OutputFormat, formatAt(0, c.expectedFormats[i]))
                << c.name << " item " << i;
        // A converted item given another format is to be converted again.
        EXPECT_EQ(r.list.MediaList[1].isConverted(), c.row != 1) << c.name;
    }
}

TEST(ConversionRequest, FormatsByNameAndTheCurrentFormat)
{
    Request r;
    // The lookup by "MKV" below matches this title in profile 1.
    r.catalogue.Profiles[1].Formats[2].Title = QStringLiteral("MKV");
    ConversionRequest request = r.request();
    // "1/1" picks profile 1, format 1 by place. The stored current place records that choice, and
    // an unknown name later leaves the current format as it was.
    EXPECT_TRUE(request.chooseFormat(QStringLiteral("1/1")));
    EXPECT_EQ(r.catalogue.current(), formatAt(1, 1));
    EXPECT_EQ(r.catalogue.storedCurrent(), (FormatPlace{1, 1}));
    EXPECT_TRUE(request.chooseFormat(QStringLiteral("MKV")));
    EXPECT_EQ(r.catalogue.current(), formatAt(1, 2));
    EXPECT_FALSE(request.chooseFormat(QStringLiteral("no such format")));
    EXPECT_EQ(r.catalogue.current(), formatAt(1, 2));
    EXPECT_TRUE(request.chooseFormat(QString())); // the current format stays
    // Once the current format is gone there is none to keep.
    r.catalogue.Profiles[1].Formats.removeLast();
    // Removing the last format of profile 1 removes the current one (1/2), so an empty name has
    // nothing to keep and fails.
    EXPECT_FALSE(request.chooseFormat(QString()));
}

TEST(ConversionRequest, SettingsComeFromTheDefaultsUnlessTheRunChoseOtherwise)
{
    Request r;
    r.defaults.keepTree = true;
    r.defaults.namePattern = QStringLiteral("{artist}/{title}");
    r.defaults.useAllCPUs = true;
    r.defaults.loudness.replayGain = ReplayGainMode::Track;
    r.defaults.keepDates = true;
    ConversionRequest request = r.request();

    // With no choices made, each checked setting is copied from the defaults. Normalize stays off
    // because no loudness target was set.
    Result<BuildSettings> s = request.buildSettings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->destinationFolder, r.defaults.outputFolder);
    EXPECT_TRUE(s->naming.keepTree);
    EXPECT_EQ(s->naming.pattern, r.defaults.namePattern);
    EXPECT_TRUE(s->useAllCPUs);
    EXPECT_EQ(s->loudness.replayGain, ReplayGainMode::Track);
    EXPECT_FALSE(s->loudness.normalize);
    EXPECT_TRUE(s->keepDates);

    // Each choice overrides its default. An empty name pattern replaces the stored one instead of
    // falling back to it.
    request.choices().outputFolder = r.path("elsewhere");
    // A job count turns useAllCPUs off and becomes customCPUNumber.
    request.choices().jobs = 3;
    request.choices().keepTree = false;
    request.choices().namePattern = QString();
    request.choices().replayGain = ReplayGainMode::Album;
    // Setting a LUFS target also switches normalize on.
    request.choices().normalizeLufs = -16.0;
    request.choices().keepDates = false;
    s = request.buildSettings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->destinationFolder, r.path("elsewhere"));
    EXPECT_FALSE(s->useAllCPUs);
    EXPECT_EQ(s->customCPUNumber, 3);
    EXPECT_FALSE(s->naming.keepTree);
    EXPECT_TRUE(s->naming.pattern.isEmpty());
    EXPECT_EQ(s->loudness.replayGain, ReplayGainMode::Album);
    EXPECT_TRUE(s->loudness.normalize);
    EXPECT_EQ(s->loudness.normalizeLufs, -16.0);
    EXPECT_FALSE(s->keepDates);
}

TEST(ConversionRequest, ABrokenNamePatternIsRefusedNotIgnored)
{
    Request r;
    r.add("a.wav", 2 * kSecond);
    // The brace after "artist" is never closed, so the pattern cannot be parsed.
    r.defaults.namePattern = QStringLiteral("{artist/{title}");
    ConversionRequest request = r.request();
    const Result<BuildSettings> refused = request.buildSettings();
    ASSERT_FALSE(refused);
    const QString problem = refused.error();
    EXPECT_TRUE(problem.contains(QStringLiteral("{artist/{title}"))) << problem.toStdString();
    // preview reports the same message as a failed first pass instead of building tasks.
    const RunPreview preview = request.preview(r.questions, r.temp);
    EXPECT_EQ(preview.firstPass.outcome, ConversionPlan::Failed);
    EXPECT_EQ(preview.firstPass.errorMessage, problem);
    // The run's own choice replaces the stored pattern.
    request.choices().namePattern = QStringLiteral("{title}");
    // With a valid pattern chosen for this run, settings are built even though the stored default
    // is still broken.
    EXPECT_TRUE(request.buildSettings());
}

TEST(ConversionRequest, APreviewOfAJoinedRunHoldsBothPassesAndConvertsNothing)
{
    Request r;
    r.add("a.wav", 2 * kSecond);
    r.add("b.wav", 2 * kSecond);
    r.list.JoinAllVideos = true;
    ConversionRequest request = r.request();
    // preview plans both passes without converting anything.
    const RunPreview preview = request.preview(r.questions, r.temp);
    ASSERT_EQ(preview.firstPass.outcome, ConversionPlan::Ready);
    EXPECT_EQ(preview.firstPass.tasks.size(), 2);
    ASSERT_TRUE(preview.joiningPass);
    ASSERT_EQ(preview.joiningPass->outcome, ConversionPlan::Ready);
    ASSERT_EQ(preview.joiningPass->tasks.size(), 2);
    // The joining pass reads the parts from the first pass's run folder into one output.
    EXPECT_FALSE(preview.firstPass.runFolder.isEmpty());
    for (const TaskSpec& part : preview.joiningPass->tasks)
        EXPECT_TRUE(part.inputFile.startsWith(preview.firstPass.runFolder + QLatin1Char('/')))
            << part.inputFile.toStdString();
    EXPECT_TRUE(preview.joiningPass->tasks[0].output.join);
    // The joined file takes the fixed title plus the extension of format 0/0, .mp3 here.
    EXPECT_TRUE(preview.joiningPass->joinedOutput.endsWith(QStringLiteral("/All Media Joined in One.mp3")));
    // Nothing ran: the join flag is untouched and the output folder is still empty.
    EXPECT_FALSE(r.list.JoinConvertedFilesNow);
    EXPECT_TRUE(QDir(r.defaults.outputFolder).isEmpty());
    // Removes the run folders that preview created through the TempFolder.
    r.temp.removeAll();

    // One file alone is not joined: one pass.
    Request single;
    // A single file with JoinAllVideos set still yields only the first pass.
    single.add("a.wav", 2 * kSecond);
    single.list.JoinAllVideos = true;
    const RunPreview alone = single.request().preview(single.questions, single.temp);
    EXPECT_EQ(alone.firstPass.outcome, ConversionPlan::Ready);
    EXPECT_FALSE(alone.joiningPass);
    single.temp.removeAll();
}

TEST(ConversionRequest, DvdTitlesAreCheckedAndGivenTheirChaptersAndStreams)
{
    // Titles 1, 2 and 4 of a four-title disc were read; title 2 is the longest.
    auto loadDisc = [](Request& r) {
        r.list.DVDMode = true;
        // Indices are zero-based: 0, 1 and 3 are titles 1, 2 and 4. Title 3 is missing, and the
        // warnings and errors below name it.
        const int titles[] = {0, 1, 3};
        const double lengths[] = {60, 600, 120};
        for (int i = 0; i < 3; ++i) {
            // Lengths in seconds are converted to the tests' units. Every title is added with
            // profile 1, format 0.
            MediaFile& item = r.add("title", std::llround(lengths[i] * 1e6), 1, 0);
            item.DVDTitleInfo = std::make_unique<DvdTitleInfo>();
            DvdTitleInfo& info = *item.DVDTitleInfo;
            info.Title = titles[i];
            info.Info.ChapterCount = 3;
            info.Info.ChapterLength[0] = 10;
            info.Info.ChapterLength[1] = 20.5;
            // The chapters add up to the title: 10 + 20.5 + (length − 30.5).
            info.Info.ChapterLength[2] = lengths[i] - 30.5;
            info.Info.AudioCount = 2;
            info.Info.Audio[0].StreamID = 0x80;
            info.Info.Audio[1].StreamID = 0x81;
            info.Info.SubtitleCount = 1;
            info.Info.Subtitles[0].StreamID = 0x20;
            info.AudioID = 0x80;
        }
    };
    // Returns the checked titles numbered from 1, as the messages number them.
    auto checked = [](const Request& r) {
        std::vector<int> titles;
        for (const MediaFile& item : r.list.MediaList)
            if (item.Checked)
                titles.push_back(item.DVDTitleInfo->Title + 1);
        return titles;
    };
    const QString disc = QStringLiteral("/media/dvd");
    {
        Request r;
        loadDisc(r);
        // Empty choices check only the longest title (600 s, title 2) and warn about the unread
        // title 3.
        const DvdChoiceOutcome outcome = r.request().chooseDvdTitles({}, 4, disc);
        EXPECT_TRUE(outcome.chosen);
        EXPECT_EQ(outcome.warnings,
                  QStringList{disc + QStringLiteral(": title 3 could not be read and is left out")});
        EXPECT_EQ(checked(r), std::vector<int>{2});
    }
    {
        Request r;
        loadDisc(r);
        DvdChoices choices;
        choices.allTitles = true;
        // Chapters 2–3 of title 2 last 20.5 + (600 − 30.5) = 590 s, which becomes the item's whole
        // source.
        choices.chapters = std::make_pair(2, 3);
        choices.audio = 0x81;
        choices.subtitle = 0;
        EXPECT_TRUE(r.request().chooseDvdTitles(choices, 4, disc).chosen);
        EXPECT_EQ(checked(r), (std::vector<int>{1, 2, 4}));
        const MediaFile& second = r.list.MediaList[1];
        EXPECT_EQ(second.DVDTitleInfo->FromChapter, 2);
        EXPECT_EQ(second.DVDTitleInfo->ToChapter, 3);
        EXPECT_EQ(second.DVDTitleInfo->AudioID, 0x81);
        EXPECT_EQ(second.DVDTitleInfo->SubtitleID, 0);
        // The chapters are the item's source now: a trim and the progress count within them.
        EXPECT_EQ(second.Trim, TrimRange::wholeSource(590 * kSecond));
    }
    // Each refused row asks for a title, chapter range or stream that the disc lacks.
    const struct {
        const char* name;
        DvdChoices choices;
        const char* error;
    } refused[] = {
        {"no such title", {5, false, {}, {}, {}}, ": there is no title 5; the DVD has 4 title(s)"},
        {"a title that could not be read", {3, false, {}, {}, {}}, ": title 3 could not be read"},
        {"too many chapters",
         {2, false, std::make_pair(1, 4), {}, {}},
         ": title 2 has 3 chapter(s); --chapters 1-4 asks for more"},
        {"no such audio stream",
         {2, false, {}, 0x85, {}},
         ": title 2 has no audio stream 0x85 (it has: 0x80, 0x81)"},
        {"no such subtitle stream",
         {2, false, {}, {}, 0x21},
         ": title 2 has no subtitle stream 0x21 (it has: 0x20)"},
    };
    for (const auto& c : refused) {
        Request r;
        loadDisc(r);
        const DvdChoiceOutcome outcome = r.request().chooseDvdTitles(c.choices, 4, disc);
        ASSERT_FALSE(outcome.chosen) << c.name;
        // The expected message is the disc path followed by the row's text.
        EXPECT_EQ(outcome.chosen.error(), disc + QString::fromUtf8(c.error)) << c.name;
    }
}
