#include "conversion/run_control.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "conversion_fixtures.h"
#include "editing/tags.h"
#include "support/error_reporter.h"
#include "support/history.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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

// While it lives, no file of the process grows past `bytes`: a write beyond fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

double durationOf(const QString& file)
{
    const std::string out = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.toStdString()});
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
    EXPECT_GT(highestFirstPass, 0.0f); // the first pass did report progress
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
    MediaFile& big = addItem(r.list, r.wav(20.0, "big.wav"), 0, 0);
    big.TimeEnd = big.TrimmedLength = 20000000;
    {
        // Twenty seconds of MP3 outgrow this limit while one second does not: the second task opens
        // and starts as usual, then fails to write, as on a full disk.
        const FileSizeLimit limit(128 * 1024);
        ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(r.waitForEnd());
    }
    EXPECT_EQ(r.list.MediaList[0].Status, QStringLiteral("100%"));
    EXPECT_TRUE(QFile::exists(r.out() + QStringLiteral("/good.mp3")));
    EXPECT_EQ(r.list.MediaList[1].Status, QStringLiteral("Failed"));
    EXPECT_FALSE(r.list.MediaList[1].isConverted());
    EXPECT_FALSE(QFile::exists(r.out() + QStringLiteral("/big.mp3")));
    EXPECT_FALSE(r.run.lastRunSucceeded());
    EXPECT_FALSE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    EXPECT_EQ(r.sink.marks, QStringList{QStringLiteral("CLM_Terminate")});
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

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
