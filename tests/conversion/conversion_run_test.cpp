#include "conversion/run_control.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "conversion_fixtures.h"
#include "editing/tags.h"
#include "media/media_loader.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

using namespace wavelorn;
using namespace convtest;

namespace {

struct RecordingSink : ErrorSink {
    QStringList marks;
    QStringList messages;
    void reportError(const QString& message, const QString& mark) override
    {
        marks << mark;
        messages << message;
    }
};

struct RecordingFrontEnd : RunFrontEnd {
    QStringList opened;
    int finished = 0;
    std::function<void()> onStatuses;
    void openFolder(const QString& folder) override { opened << folder; }
    void runFinished() override { ++finished; }
    void statusesChanged() override
    {
        if (onStatuses)
            onStatuses();
    }
};

double durationOf(const QString& file)
{
    const std::string out =
        testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               filenames::toStd(file)});
    return out.empty() ? -1.0 : std::stod(out);
}

struct RunFixture {
    testmedia::TempDir dir;
    Catalogue catalogue = testCatalogue();
    MediaListState list;
    RecordingQuestions questions;
    TempFolder temp;
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder{dispatcher};
    RecordingFrontEnd frontEnd;
    RecordingSink sink;
    ActionHistory history;
    ConversionRun run{encoder, list, catalogue, temp, questions, frontEnd};

    RunFixture()
    {
        QDir().mkpath(out());
        QDir().mkpath(tmp());
        BuildSettings s;
        s.destinationFolder = out();
        s.tempFilesFolder = tmp();
        s.fallbackFolder = path("fallback");
        s.cpuCount = 2;
        run.setSettings(s);
        setErrorSink(&sink);
        setCurrentHistory(&history);
    }
    ~RunFixture()
    {
        setErrorSink(nullptr);
        setCurrentHistory(nullptr);
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    QString out() const { return path("out"); }
    QString tmp() const { return path("tmp"); }
    QString wav(double seconds, const char* name)
    {
        const auto p = dir / name;
        testmedia::makeWithFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)}, p);
        return QString::fromStdString(p.string());
    }
    bool waitForEnd(int finishedCount = 1)
    {
        return dispatcher.runUntil(
            [&] {
                run.markProgressDirty();
                return frontEnd.finished >= finishedCount;
            },
            std::chrono::seconds(120));
    }
    bool historyHas(const QString& entry) const
    {
        for (const QString& line : history.lines())
            if (line.endsWith(QStringLiteral("-> ") + entry))
                return true;
        return false;
    }
};

} // namespace

TEST(ConversionRun, ItemsInParallelFinishUncheckedWithTheirTags)
{
    RunFixture r;
    const char* names[] = {"one.wav", "two.wav", "three.wav", "four.wav"};
    for (int format = 0; format < 4; ++format) {
        MediaFile& item = addItem(r.list, r.wav(1.0, names[format]), 0, format);
        item.Tag_Title = QStringLiteral("Canción %1").arg(format);
        item.Tag_Artist = QStringLiteral("Чайковский");
        item.Tag_Album = QStringLiteral("東京");
        item.Tag_Year = QStringLiteral("2001");
        item.Tag_Track = QStringLiteral("7");
    }
    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());
    for (const MediaFile& item : r.list.MediaList) {
        EXPECT_EQ(item.Status, QStringLiteral("100%"));
        EXPECT_FALSE(item.Checked);
    }
    EXPECT_EQ(r.frontEnd.opened, QStringList{r.out()});
    EXPECT_TRUE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    EXPECT_TRUE(r.run.lastRunSucceeded());
    const char* outputs[] = {"/one.mp3", "/two.flac", "/three.m4a", "/four.ogg"};
    for (int format = 0; format < 4; ++format) {
        const QString output = r.out() + QString::fromLatin1(outputs[format]);
        const auto tags = readTags(output);
        ASSERT_TRUE(tags.has_value()) << outputs[format];
        EXPECT_EQ(tags->Title, QStringLiteral("Canción %1").arg(format));
        EXPECT_EQ(tags->Artist, QStringLiteral("Чайковский"));
        EXPECT_EQ(tags->Album, QStringLiteral("東京"));
        EXPECT_EQ(tags->Year, QStringLiteral("2001"));
        EXPECT_EQ(tags->Track, QStringLiteral("7"));
        EXPECT_NEAR(durationOf(output), 1.0, 0.1) << outputs[format];
    }
}

TEST(ConversionRun, TrimmedItemHasTheTrimmedLength)
{
    RunFixture r;
    MediaFile& item = addItem(r.list, r.wav(3.0, "long.wav"), 0, 1);
    item.TimeStart = 500000;
    item.TimeEnd = 2000000;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_NEAR(durationOf(r.out() + QStringLiteral("/long.flac")), 1.5, 0.03);
}

TEST(ConversionRun, JoinedRunCapsAt99ThenJoins)
{
    RunFixture r;
    addItem(r.list, r.wav(1.0, "p1.wav"), 0, 1);
    addItem(r.list, r.wav(0.5, "p2.wav"), 0, 1);
    addItem(r.list, r.wav(1.5, "p3.wav"), 0, 1).TimeEnd = 1500000;
    r.list.JoinAllVideos = true;
    float highestFirstPass = 0;
    bool joiningStarted = false;
    r.frontEnd.onStatuses = [&] {
        joiningStarted |= r.list.JoinConvertedFilesNow;
        for (const MediaFile& item : r.list.MediaList)
            if (!joiningStarted)
                highestFirstPass = std::max(highestFirstPass, item.StatusS);
    };
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_LE(highestFirstPass, 99.0f);
    for (const MediaFile& item : r.list.MediaList)
        EXPECT_EQ(item.Status, QStringLiteral("100%"));
    EXPECT_TRUE(joiningStarted);
    EXPECT_NEAR(durationOf(r.out() + QStringLiteral("/All Media Joined in One.flac")), 3.0, 0.05);
}

TEST(ConversionRun, StopInTheFirstJoinedPassCancelsEverything)
{
    RunFixture r;
    addItem(r.list, r.wav(20.0, "long1.wav"), 0, 0);
    addItem(r.list, r.wav(20.0, "long2.wav"), 0, 0);
    r.list.JoinAllVideos = true;
    ASSERT_TRUE(r.run.Convert());
    r.run.Stop();
    ASSERT_TRUE(r.waitForEnd());
    for (const MediaFile& item : r.list.MediaList) {
        EXPECT_EQ(item.StatusS, -2.0f);
        EXPECT_EQ(item.Status, QStringLiteral("Cancelled"));
    }
    EXPECT_FALSE(r.list.JoinConvertedFilesNow);
    EXPECT_FALSE(QFile::exists(r.out() + QStringLiteral("/All Media Joined in One.mp3")));
    EXPECT_FALSE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    EXPECT_TRUE(r.frontEnd.opened.isEmpty());
}

TEST(ConversionRun, FailedTaskIsNeverReportedAsDone)
{
    RunFixture r;
    addItem(r.list, r.wav(1.0, "good.wav"), 0, 0);
    QFile junk(r.path("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not audio at all");
    junk.close();
    addItem(r.list, r.path("junk.wav"), 0, 0);
    const bool started = r.run.Convert();
    if (started) {
        ASSERT_TRUE(r.waitForEnd());
    }
    EXPECT_FALSE(r.run.lastRunSucceeded());
    EXPECT_FALSE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    EXPECT_NE(r.list.MediaList[1].Status, QStringLiteral("100%"));
    EXPECT_FALSE(r.list.MediaList[1].isConverted());
    EXPECT_FALSE(r.sink.marks.isEmpty());
}

TEST(ConversionRun, DisabledAudioAndTextOverlay)
{
    RunFixture r;
    const auto clip = testmedia::testClip(r.dir.path(), "clip.mp4", 1.0, 320, 240, true);
    MediaFile& item = addItem(r.list, QString::fromStdString(clip.string()), 1, 2, false);
    item.AudioTrackIndex = 1; // "Disable audio"
    item.TextOverlay = true;
    item.OverlayText = QStringLiteral("██████");
    item.OverlayTextX = 0;
    item.OverlayTextY = 0;
    item.OverlayTextFont.font.setPixelSize(60);
    item.OverlayTextFont.color = Qt::red;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    const QString output = r.out() + QStringLiteral("/clip.mkv");
    const std::string streams =
        testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                               "csv=p=0", output.toStdString()});
    EXPECT_EQ(streams, "video\n");
    const QString frame = r.path("frame.png");
    testmedia::makeWithFfmpeg({"-i", output.toStdString(), "-frames:v", "1"}, frame.toStdString());
    const QImage image(frame);
    ASSERT_FALSE(image.isNull());
    const QColor drawn = image.pixelColor(20, 20);
    EXPECT_GT(drawn.red(), 180);
    EXPECT_LT(drawn.green(), 90);
}

TEST(ConversionRun, NamesThatAreNotUtf8ConvertUnderTheirOwnBytes)
{
    // The real road: loaded by name, planned, converted and tagged, into a folder whose name is
    // not UTF-8 either. The same song twice gives the second output a numbered name.
    RunFixture r;
    namespace fs = std::filesystem;
    const fs::path source = r.dir.path() / "caf\xe9.wav";
    const fs::path out = r.dir.path() / "out\xff";
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=1"}, source));
    fs::create_directories(out);
    struct : LoadingView {
        bool cancelRequested() override { return false; }
        void showProgress(const QString&, int) override {}
        void showLoadError(const QString&) override {}
    } view;
    MediaLoader loader(r.list, r.catalogue, r.history);
    const QString name = filenames::fromPath(source);
    ASSERT_EQ(loader.load({name, name}, view).added, 2);
    for (MediaFile& item : r.list.MediaList) {
        item.FormatInd = 1; // FLAC
        item.Tag_Title = QStringLiteral("Caf\u00e9");
    }
    BuildSettings s;
    s.destinationFolder = filenames::fromPath(out);
    s.tempFilesFolder = r.tmp();
    s.fallbackFolder = r.path("fallback");
    r.run.setSettings(s);

    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());

    EXPECT_TRUE(r.run.lastRunSucceeded()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    std::set<fs::path> written;
    for (const auto& entry : fs::directory_iterator(out))
        written.insert(entry.path());
    EXPECT_EQ(written, (std::set<fs::path>{out / "caf\xe9.flac", out / "caf\xe9 (2).flac"}));
    for (const fs::path& output : written) {
        EXPECT_NEAR(durationOf(filenames::fromPath(output)), 1.0, 0.1) << output;
        const auto tags = readTags(filenames::fromPath(output));
        ASSERT_TRUE(tags.has_value()) << output;
        EXPECT_EQ(tags->Title, QStringLiteral("Caf\u00e9"));
    }
    EXPECT_FALSE(fs::exists(r.dir.path() / "fallback")) << "the output folder was taken for missing";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
