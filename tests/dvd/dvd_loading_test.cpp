// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD branch of media loading, with the real plug-in over a DVD folder made at test time. The
// engine may not read DVD titles: the thumbnails are not checked here.

#include "dvd/dvd_fixture.h"
#include "dvd/dvd_plugin.h"
#include "media/dvd_session.h"
#include "media/media_loader.h"

#include "common/media_fixtures.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavelorn;

namespace {

// Tests the DVD branch of media loading: each test loads the DVD plug-in over a two-title folder
// that is built once per suite, then fills a MediaListState through MediaLoader::loadDvdTitles,
// either directly or through a DvdSession. CountingView stands in for the loading window and
// records every progress label, gauge value and appended index, so the tests can check them
// afterwards. It can also report Cancel at a chosen check. The tests cover replacing the old list,
// cancelling part-way, skipping a title that cannot be read, and a session that keeps the disc's
// text until it is left.
class CountingView : public LoadingView {
public:
    int cancelBeforeTitle = 0; // one-based title before which Cancel is seen; 0 = never
    int checks = 0;
    QStringList labels;
    QList<int> gauges;
    QList<int> appended;

    // Each call adds one to checks, so with cancelBeforeTitle = 2 the second call returns true and
    // the first does not; the cancel test relies on one check per title.
    bool cancelRequested() override { return ++checks == cancelBeforeTitle; }
    void showProgress(const QString& label, int gauge) override
    {
        labels << label;
        gauges << gauge;
    }
    void itemAppended(int index) override { appended << index; }
    void showLoadError(const QString&) override {}
};

class DvdLoading : public ::testing::Test {
protected:
    // The folder is built only when dvdauthor can run. Otherwise s_dvd stays null and SetUp skips
    // every test.
    static void SetUpTestSuite()
    {
        if (testdvd::dvdauthorMissing().empty())
            s_dvd = new std::filesystem::path(testdvd::makeTwoTitleDvd(dir().path()));
    }
    static void TearDownTestSuite()
    {
        delete s_dvd;
        s_dvd = nullptr;
    }
    // A function-local static, so the temporary folder is created on the first call and outlives
    // the whole suite, including TearDownTestSuite.
    static testmedia::TempDir& dir()
    {
        static testmedia::TempDir d;
        return d;
    }

    void SetUp() override
    {
        if (!s_dvd)
            GTEST_SKIP() << testdvd::dvdauthorMissing();
        // Every test needs the real plug-in loaded and needs it to count exactly the fixture's two
        // titles before any loading starts.
        ASSERT_TRUE(LoadDVDPlugIn(QStringLiteral(DVD_PLUGIN_DIR))) << DVDPlugInLastError().toStdString();
        ASSERT_EQ(EnumDVDTitles(path()), 2);

        // The catalogue gets a single profile holding one MP4 format with its bit rates, and
        // identifyFormats runs after the profile is set.
        Format format;
        format.Title = QStringLiteral("MP4");
        format.VideoBitRate = QStringLiteral("1000000");
        format.AudioBitRate = QStringLiteral("128000");
        catalogue.Profiles = {Profile{QStringLiteral("Video"), {}, {}, {format}}};
        catalogue.identifyFormats();
    }

    static QString path() { return QString::fromStdString(s_dvd->string()); }

    static std::filesystem::path* s_dvd;
    ActionHistory history;
    Catalogue catalogue;
    MediaListState list;
    CountingView view;
    QStringList info;
};

// The out-of-class definition of the static pointer; it stays null until SetUpTestSuite builds the
// DVD.
std::filesystem::path* DvdLoading::s_dvd = nullptr;

} // namespace

TEST_F(DvdLoading, OneUncheckedItemPerTitleOwningItsRecord)
{
    // What was there goes, DVD items included.
    list.append();
    // An old item, thumbnail and info line are set up first, so the checks below can show that
    // loading replaced all three rather than adding to them.
    list.MediaList[0].Source = QStringLiteral("/old/file.mp4");
    list.Thumbnails.emplace_back(4, 4, QImage::Format_RGB888);
    info << QStringLiteral("old line");

    MediaLoader loader(list, catalogue, history);
    const LoadResult result = loader.loadDvdTitles(path(), 2, view, info);

    EXPECT_EQ(result.added, 2);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(list.DVDMode);
    EXPECT_EQ(list.DVDPath, path());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(view.appended, (QList<int>{0, 1}));
    // Progress is reported once per title as a share of the count: title 1 of 2 gives 50, title 2
    // of 2 gives 100.
    EXPECT_EQ(view.gauges, (QList<int>{50, 100}));
    EXPECT_EQ(list.Thumbnails.size(), 2u);

    struct Expected {
        const char* title;
        double seconds;
        int width, height, chapters;
    };
    const Expected expected[] = {{"Title1", 3.0, 720, 576, 3}, {"Title2", 2.0, 720, 480, 1}};
    for (int i = 0; i < 2; ++i) {
        const MediaFile& item = list.MediaList[size_t(i)];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.title);
        EXPECT_EQ(item.Source, e.title);
        EXPECT_EQ(item.DestinationTitle, e.title);
        EXPECT_FALSE(item.Checked);
        ASSERT_TRUE(item.DVDTitleInfo);
        const DvdTitleInfo& record = *item.DVDTitleInfo;
        // The record's Title is zero-based, while Source names the same title one-based, for
        // example "Title1" for index 0.
        EXPECT_EQ(record.Title, i);
        EXPECT_EQ(record.FromChapter, 1);
        EXPECT_EQ(record.ToChapter, e.chapters);
        EXPECT_EQ(record.AudioID, record.Info.Audio[0].StreamID);
        EXPECT_NE(record.AudioID, 0);
        // Whole microseconds of the plug-in's length, the whole title kept.
        EXPECT_EQ(item.Trim.TrimmedLength, std::llround(record.Info.Length * 1000000.0));
        // The tolerance of 0.05 s is wider than the fixture's frame length of 0.04 s.
        EXPECT_NEAR(double(item.Trim.TrimmedLength), e.seconds * 1e6, 0.05e6);
        EXPECT_EQ(item.Trim.TimeStart, 0);
        EXPECT_EQ(item.Trim.TimeEnd, item.Trim.TrimmedLength);
        EXPECT_EQ(item.SourceWidth, e.width);
        EXPECT_EQ(item.SourceHeight, e.height);
        EXPECT_GT(item.EstimatedSize, 0.0);
        EXPECT_FALSE(item.isSourceAudioFormat);
    }

    // The information text of this DVD only, one block per title.
    ASSERT_FALSE(info.isEmpty());
    EXPECT_EQ(info.first(), QStringLiteral("There are 2 title(s) in ") + path());
    EXPECT_FALSE(info.contains(QStringLiteral("old line")));
    EXPECT_EQ(info.filter(QStringLiteral("Title #")).size(), 2);
    EXPECT_TRUE(info.contains(QStringLiteral("Title #1 Length: 3.00")));
    EXPECT_EQ(info.filter(QStringLiteral("  IsValid: True")).size(), 2);
}

TEST_F(DvdLoading, CancelKeepsTheTitlesReadSoFar)
{
    // Cancel is seen before the second title, so only Title1 is read and its single info block is
    // kept.
    view.cancelBeforeTitle = 2;
    MediaLoader loader(list, catalogue, history);
    const LoadResult result = loader.loadDvdTitles(path(), 2, view, info);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.MediaList[0].Source, QStringLiteral("Title1"));
    EXPECT_EQ(info.filter(QStringLiteral("Title #")).size(), 1);
}

TEST_F(DvdLoading, AnUnreadableTitleIsSkippedWithAHistoryLine)
{
    // The plug-in counted three titles of a DVD that has two: the third cannot be read.
    MediaLoader loader(list, catalogue, history);
    // A count of 3 makes the loader ask for zero-based title 2, which the disc lacks; the loader
    // skips it and logs a history line instead of failing.
    const LoadResult result = loader.loadDvdTitles(path(), 3, view, info);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(list.count(), 2);
    ASSERT_FALSE(history.lines().isEmpty());
    EXPECT_TRUE(history.lines().last().endsWith(QStringLiteral("-> Calling DVDGetTitle(#2) failed.")))
        << history.lines().last().toStdString();
    // The history line must carry the arrow prefix once, not twice.
    EXPECT_FALSE(history.lines().last().contains(QStringLiteral("-> ->")));
}

TEST_F(DvdLoading, ASessionKeepsTheDiscsTextWhileItsTitlesAreListed)
{
    struct Yes : MediaKindQuestion {
        bool confirmReplace(const QString&) override { return true; }
    } yes;
    list.append().Source = QStringLiteral("/old/file.mp4");
    DvdSession session(list);
    const int count = EnumDVDTitles(path());
    // The old item makes prepare ask confirmReplace, which Yes answers true, so the session goes
    // on to Load.
    ASSERT_EQ(session.prepare(count, yes).outcome, DvdOpening::Load);
    session.begin(path());
    MediaLoader loader(list, catalogue, history);
    EXPECT_EQ(session.load(loader, path(), count, view).added, 2);

    ASSERT_EQ(list.count(), 2);
    // checkLongestTitle returns the index of the 3 s title and checks that item only.
    EXPECT_EQ(session.checkLongestTitle(), 0); // 3 s against 2 s
    EXPECT_TRUE(list.MediaList[0].Checked);
    EXPECT_FALSE(list.MediaList[1].Checked);
    EXPECT_EQ(session.path(), path());
    EXPECT_EQ(session.infoText().value(0), QStringLiteral("There are 2 title(s) in ") + path());
    // The input string names the title one-based, so item index 1 gives Title=2.
    EXPECT_TRUE(
        session.input(1).startsWith(QStringLiteral("opendvd:") + path() + QStringLiteral("|Title=2,")));

    // Leaving the session ends DVD mode, empties the list and clears the disc's text.
    session.leave();
    EXPECT_FALSE(session.active());
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(session.infoText().isEmpty());
}
