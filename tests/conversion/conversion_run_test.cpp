// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/run_control.h"

#include "core/program.h"
#include "core/settings.h"

#include "common/item_status_printer.h"
#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "conversion_fixtures.h"
#include "media/media_loader.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "tags/tags.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <csignal>
#include <sys/resource.h>

using namespace wavelorn;
using namespace convtest;

namespace {

// Keeps every reported error as a pair: index i of `marks` and index i of `messages` come from the
// same call. Tests check both parts, for example the single "CLM_Terminate" mark after a write
// failure, or an empty mark for a file that is at fault itself.
struct RecordingSink : ErrorSink {
    QStringList marks;
    QStringList messages;
    void reportError(const QString& message, const QString& mark) override
    {
        marks << mark;
        messages << message;
    }
};

// Replaces the real front end. It counts and keeps each call it receives so a test can assert on
// them afterwards. The optional `onStatuses` and `onFinished` callbacks let a test inspect the
// media list at the moment statuses change or the run ends.
struct RecordingFrontEnd : RunFrontEnd {
    QStringList opened;
    // Counts runFinished calls over the fixture's whole life. waitForEnd compares this count
    // against a target, so a second run in the same fixture waits for 2.
    int finished = 0;
    int shutDowns = 0;
    int refreshes = 0;
    // Every state change, kept in order, so a test can check that the last one is Idle.
    QList<RunState> states;
    std::function<void()> onStatuses;
    std::function<void()> onFinished;
    void openFolder(const QString& folder) override { opened << folder; }
    QList<FileFailure> failures;
    // This is what fileFailed answers. With true, the run sends nothing to the error sink for that
    // failure. With false, it reports one message with an empty mark.
    bool listsFailures = false;
    bool fileFailed(const FileFailure& failure) override
    {
        failures << failure;
        return listsFailures;
    }
    void runFinished() override
    {
        ++finished;
        if (onFinished)
            onFinished();
    }
    void runStateChanged(RunState state) override { states << state; }
    // The login manager says no.
    bool shutDown() override
    {
        // Counted so a test can check that exactly one power-off was tried.
        ++shutDowns;
        return false;
    }
    void statusesChanged() override
    {
        if (onStatuses)
            onStatuses();
    }
    void progressRefreshed() override
    {
        // Refreshes are counted apart from status changes. The call is also forwarded to
        // statusesChanged, so an `onStatuses` observer sees every refresh too.
        ++refreshes;
        statusesChanged();
    }
};

// While it lives, no file of the process grows past `bytes`: a write beyond fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // SIGXFSZ must be ignored before the limit is lowered. Otherwise a write past the soft
        // limit kills the test process instead of failing with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered and the hard limit is kept. That is what lets the
        // destructor raise it back to the saved value.
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Puts back the limits saved by the constructor. The copy operations are deleted, so this
    // restore runs only once per lowering.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

// Asks ffprobe for the container duration alone, printed bare in seconds (csv=p=0), for example
// "1.000000". std::stod reads the leading number and ignores the newline.
double durationOf(const QString& file)
{
    const std::string out =
        testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               filenames::toStd(file)});
    // An empty answer gives -1 instead of letting std::stod throw. Any EXPECT_NEAR against a real
    // length then fails with a visible value.
    return out.empty() ? -1.0 : std::stod(out);
}

// One complete run environment per test: a temporary directory, a media list, an engine with its
// own dispatcher, recording fakes, a history, and a ConversionRun over all of them. Members are
// built in declaration order, so every object the run refers to is declared before `run`.
struct RunFixture {
    testmedia::TempDir dir;
    Catalogue catalogue = testCatalogue();
    MediaListState list;
    RecordingQuestions questions;
    TempFolder ownTemp;
    // Bound in the constructor to either `ownTemp` or a shared folder. It must be initialized
    // before `run`, which takes it by reference.
    TempFolder& temp;
    engine::QueueDispatcher dispatcher;
    // The encoder is given the dispatcher, so the dispatcher must be declared above it.
    engine::Encoder encoder{dispatcher};
    RecordingFrontEnd frontEnd;
    RecordingSink sink;
    ActionHistory history;
    // Built from the members declared above it. Moving this line above any of them would hand the
    // run an object that is not yet constructed.
    ConversionRun run{encoder, list, catalogue, temp, questions, frontEnd, sink};
    BuildSettings settings;

    // `temp` stands for the program's temporary files when a test shares it with a Program.
    explicit RunFixture(TempFolder* shared = nullptr) : temp(shared ? *shared : ownTemp)
    {
        // The output and temporary folders exist before any run. Tests compare their entries, so
        // an empty list must mean an empty folder, not a missing one.
        QDir().mkpath(out());
        QDir().mkpath(tmp());
        settings.destinationFolder = out();
        settings.tempFilesFolder = tmp();
        settings.fallbackFolder = path("fallback");
        settings.cpuCount = 2;
        // The run gets the settings at this point. A later change to `settings` only takes effect
        // after another setSettings call, as several tests do.
        run.setSettings(settings);
        // Installs this fixture's history as the current one, so the run's history lines land
        // where historyHas reads them. The destructor clears it again so no later code writes into
        // a destroyed history.
        setCurrentHistory(&history);
    }
    ~RunFixture() { setCurrentHistory(nullptr); }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    QString out() const { return path("out"); }
    QString tmp() const { return path("tmp"); }
    QStringList entries(const QString& folder) const
    {
        // Includes hidden and system entries and leaves out "." and "..". An empty list therefore
        // proves the folder holds nothing at all.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    QString wav(double seconds, const char* name)
    {
        const auto p = dir / name;
        testmedia::makeWithFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)}, p);
        return QString::fromStdString(p.string());
    }
    bool waitForEnd(int finishedCount = 1)
    {
        // Pumps the run's dispatcher for up to 120 seconds and returns false on timeout. Each
        // check marks progress dirty, so the run keeps refreshing the front end while the test
        // waits.
        return dispatcher.runUntil(
            [&] {
                run.markProgressDirty();
                return frontEnd.finished >= finishedCount;
            },
            std::chrono::seconds(120));
    }
    bool historyHas(const QString& entry) const
    {
        // Matches only lines ending in "-> " plus the entry, so the entry must be the whole text
        // after the arrow.
        for (const QString& line : history.lines())
            if (line.endsWith(QStringLiteral("-> ") + entry))
                return true;
        return false;
    }
};

} // namespace

// Format indices 0 to 3 are expected to give MP3, FLAC, M4A and OGG outputs. Each source gets
// Spanish, Cyrillic and Japanese tags, which must come back unchanged from every container.
TEST(ConversionRun, ItemsInParallelFinishUncheckedWithTheirTags)
{
    RunFixture r;
    const char* names[] = {"one.wav", "two.wav", "three.wav", "four.wav"};
    for (int format = 0; format < 4; ++format) {
        MediaFile& item = addItem(r.list, r.wav(1.0, names[format]), 0, format);
        item.Tags.Title = QStringLiteral("Canción %1").arg(format);
        item.Tags.Artist = QStringLiteral("Чайковский");
        item.Tags.Album = QStringLiteral("東京");
        item.Tags.Year = QStringLiteral("2001");
        item.Tags.Track = QStringLiteral("7");
    }
    // If the run refuses to start, the sink's messages are printed to explain why.
    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());
    for (const MediaFile& item : r.list.MediaList) {
        EXPECT_EQ(item.Progress, ItemStatus::converted());
        // A converted item is unchecked, so a second Convert would not pick it up again.
        EXPECT_FALSE(item.Checked);
    }
    // The destination folder is opened exactly once, after the whole run and not after each item.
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
        // A length check with a 0.1 s tolerance shows each output holds the whole one-second
        // source.
        EXPECT_NEAR(durationOf(output), 1.0, 0.1) << outputs[format];
    }
}

TEST(ConversionRun, TrimmedItemHasTheTrimmedLength)
{
    RunFixture r;
    MediaFile& item = addItem(r.list, r.wav(3.0, "long.wav"), 0, 1);
    // Trim times are in microseconds. Keeping 0.5 s to 2.0 s of the 3 s source leaves 1.5 s.
    item.Trim.TimeStart = 500000;
    item.Trim.TimeEnd = 2000000;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_NEAR(durationOf(r.out() + QStringLiteral("/long.flac")), 1.5, 0.03);
}

TEST(ConversionRun, JoinedRunCapsAt99ThenJoins)
{
    RunFixture r;
    addItem(r.list, r.wav(1.0, "p1.wav"), 0, 1);
    addItem(r.list, r.wav(0.5, "p2.wav"), 0, 1);
    // The parts last 1.0 s, 0.5 s and 1.5 s (the last kept to its end at 1500000 µs), so the
    // joined output should be 3.0 s.
    addItem(r.list, r.wav(1.5, "p3.wav"), 0, 1).Trim.TimeEnd = 1500000;
    r.list.JoinAllVideos = true;
    float highestFirstPass = 0;
    bool joiningStarted = false;
    // `joiningStarted` stays true once the list enters its joining pass. Only percentages seen
    // before that moment count towards `highestFirstPass`.
    r.frontEnd.onStatuses = [&] {
        joiningStarted |= r.list.JoinConvertedFilesNow;
        for (const MediaFile& item : r.list.MediaList)
            if (!joiningStarted)
                highestFirstPass = std::max(highestFirstPass, item.Progress.percent());
    };
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_GT(highestFirstPass, 0.0f); // the first pass did report progress
    // The first pass stays at or below 99%, so no part looks finished before the join is done.
    EXPECT_LE(highestFirstPass, 99.0f);
    for (const MediaFile& item : r.list.MediaList)
        EXPECT_EQ(item.Progress, ItemStatus::converted());
    EXPECT_TRUE(joiningStarted);
    EXPECT_NEAR(durationOf(r.out() + QStringLiteral("/All Media Joined in One.flac")), 3.0, 0.05);
    EXPECT_EQ(r.entries(r.tmp()), QStringList()); // the run's folder went with the run
}

// The engine's steps move the items' progress at once, and the front end hears of it at the refresh.
// In the joining pass every part shows "Joining..." once the joined output is under way; an item
// outside the run keeps its status.
TEST(ConversionRun, JoiningStepsReachTheFrontEndAtTheRefresh)
{
    RunFixture r;
    addItem(r.list, r.path("a.wav"), 0, 0).Progress = ItemStatus::awaiting();
    addItem(r.list, r.path("b.wav"), 0, 0).Progress = ItemStatus::awaiting();
    MediaFile& earlier = addItem(r.list, r.path("c.wav"), 0, 0);
    earlier.Checked = false;
    earlier.Progress = ItemStatus::converted();
    r.list.JoinAllVideos = true;
    r.list.JoinConvertedFilesNow = true;

    engine::ProgressInfo step;
    step.totalDuration = 2000000;
    // A step with only a total duration set leaves the parts awaiting.
    r.run.onProgress(step);
    EXPECT_EQ(r.list.MediaList[0].Progress, ItemStatus::awaiting());
    // 500000 of 2000000 µs is 25%, so the parts show joining(25).
    step.currentDuration = 500000;
    r.run.onProgress(step);
    EXPECT_EQ(r.list.MediaList[1].Progress, ItemStatus::joining(25.0f));
    // Progress has moved, but no refresh has reached the front end, because nothing was marked
    // dirty.
    EXPECT_EQ(r.frontEnd.refreshes, 0);

    r.run.markProgressDirty();
    step.currentDuration = 1000000;
    // Two steps after one markProgressDirty give one refresh: the first step uses up the mark.
    // 1000000 of 2000000 µs puts both parts at 50%.
    r.run.onProgress(step);
    r.run.onProgress(step);
    EXPECT_EQ(r.frontEnd.refreshes, 1);
    for (int index : {0, 1}) {
        EXPECT_EQ(r.list.MediaList[static_cast<size_t>(index)].Progress, ItemStatus::joining(50.0f));
        EXPECT_EQ(r.list.MediaList[static_cast<size_t>(index)].Progress.text(), QStringLiteral("Joining..."));
    }
    // The unchecked item from an earlier run is outside the joining and keeps its "100%".
    EXPECT_EQ(earlier.Progress.text(), QStringLiteral("100%"));
}

TEST(ConversionRun, StopInTheFirstJoinedPassCancelsEverything)
{
    RunFixture r;
    // Twenty-second sources make sure Stop lands while the first pass is still encoding.
    addItem(r.list, r.wav(20.0, "long1.wav"), 0, 0);
    addItem(r.list, r.wav(20.0, "long2.wav"), 0, 0);
    r.list.JoinAllVideos = true;
    ASSERT_TRUE(r.run.Convert());
    r.run.Stop();
    ASSERT_TRUE(r.waitForEnd());
    for (const MediaFile& item : r.list.MediaList) {
        EXPECT_EQ(item.Progress, ItemStatus::cancelled());
    }
    EXPECT_FALSE(r.list.JoinConvertedFilesNow);
    EXPECT_FALSE(QFile::exists(r.out() + QStringLiteral("/All Media Joined in One.mp3")));
    EXPECT_FALSE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    EXPECT_TRUE(r.frontEnd.opened.isEmpty());
    EXPECT_EQ(r.entries(r.tmp()), QStringList());
    // RunCounts reads as converted, failed, cancelled here: none converted, none failed, both
    // cancelled.
    EXPECT_EQ(r.run.lastRunCounts(), (RunCounts{0, 0, 2}));
}

TEST(ConversionRun, FailedTaskIsNeverReportedAsDone)
{
    RunFixture r;
    addItem(r.list, r.wav(1.0, "good.wav"), 0, 0);
    MediaFile& big = addItem(r.list, r.wav(20.0, "big.wav"), 0, 0);
    // The whole 20 s is kept (20000000 µs), so the big item's MP3 is sure to pass the 128 KiB
    // limit.
    big.Trim.TimeEnd = big.Trim.TrimmedLength = 20000000;
    {
        // Twenty seconds of MP3 outgrow this limit while one second does not: the second task opens
        // and starts as usual, then fails to write, as on a full disk.
        const FileSizeLimit limit(128 * 1024);
        ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(r.waitForEnd());
    }
    EXPECT_EQ(r.list.MediaList[0].Progress, ItemStatus::converted());
    EXPECT_TRUE(QFile::exists(r.out() + QStringLiteral("/good.mp3")));
    EXPECT_EQ(r.list.MediaList[1].Progress, ItemStatus::failed());
    EXPECT_FALSE(r.list.MediaList[1].isConverted());
    // The failed item leaves no partial output in the destination.
    EXPECT_FALSE(QFile::exists(r.out() + QStringLiteral("/big.mp3")));
    EXPECT_FALSE(r.run.lastRunSucceeded());
    EXPECT_FALSE(r.historyHas(QStringLiteral("Conversion successfully done.")));
    // Exactly one error reaches the sink, with the program-fault mark. The good item's success
    // adds nothing there.
    EXPECT_EQ(r.sink.marks, QStringList{QStringLiteral("CLM_Terminate")});
}

// A file that is at fault itself (a video without sound, made into an MP3) fails with a reason the
// user can act on and no offer of a report; the window lists such failures itself, the command line
// prints them. The program's own faults (above: a full disk) still come with their mark.
TEST(ConversionRun, AFileAtFaultIsNoReportableError)
{
    // Each value of listsFailures gets a fresh fixture, so counts and sink contents from one pass
    // cannot leak into the other.
    for (const bool listed : {false, true}) {
        RunFixture r;
        r.frontEnd.listsFailures = listed;
        // The last argument asks for a clip without an audio track, which cannot become an MP3.
        const auto clip = testmedia::testClip(r.dir.path(), "silent.mp4", 1.0, 320, 240, false);
        addItem(r.list, QString::fromStdString(clip.string()), 0, 0, false);
        addItem(r.list, r.wav(1.0, "good.wav"), 0, 0);
        ASSERT_TRUE(r.run.Convert());
        ASSERT_TRUE(r.waitForEnd());
        EXPECT_EQ(r.list.MediaList[0].Progress, ItemStatus::failed());
        EXPECT_EQ(r.list.MediaList[1].Progress, ItemStatus::converted());
        ASSERT_EQ(r.frontEnd.failures.size(), 1);
        const FileFailure& failure = r.frontEnd.failures.first();
        // The failure names item index 0, the silent clip, and its file. `reason` is the short
        // text and `detail` the longer one.
        EXPECT_EQ(failure.item, 0);
        EXPECT_TRUE(failure.file.endsWith(QStringLiteral("silent.mp4")));
        EXPECT_TRUE(failure.reason.contains(QStringLiteral("no sound"))) << failure.reason.toStdString();
        EXPECT_TRUE(failure.detail.contains(QStringLiteral("has no audio stream")))
            << failure.detail.toStdString();
        if (listed) {
            EXPECT_TRUE(r.sink.messages.isEmpty());
        } else {
            ASSERT_EQ(r.sink.messages.size(), 1);
            // When the front end does not list failures, the run reports the failure itself, with
            // an empty mark. An empty mark is what tells it apart from a program fault.
            EXPECT_EQ(r.sink.marks, QStringList{QString()});
            EXPECT_TRUE(r.sink.messages.first().contains(QStringLiteral("silent.mp4: It has no sound")));
        }
        EXPECT_EQ(r.run.lastRunCounts().failed, 1);
    }
}

// Folders a name pattern makes stay where an output landed in them; those that failed or stopped
// outputs left empty go, and a folder that was there before the run stays, even empty.
TEST(ConversionRun, AFailedOrStoppedRunLeavesNoEmptyFoldersOfItsOwn)
{
    RunFixture r;
    // Each output goes to artist/album/title under the destination. The settings are copied into
    // the run, so they are set again on the next line.
    r.settings.naming.pattern = QStringLiteral("{artist}/{album}/{title}");
    r.run.setSettings(r.settings);
    // This folder exists before the run. It must survive even though its item fails and leaves it
    // empty.
    QDir().mkpath(r.out() + QStringLiteral("/Third"));
    const char* artists[] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i) + ".wav";
        MediaFile& item = addItem(r.list, r.wav(i == 0 ? 0.5 : 20.0, name.c_str()), 0, 0);
        // Item 0 keeps 0.5 s and stays under the size limit. Items 1 and 2 keep their whole 20 s
        // and fail to write.
        item.Trim.TimeEnd = item.Trim.TrimmedLength = i == 0 ? 500000 : 20000000;
        item.Tags.Artist = QString::fromLatin1(artists[i]);
        item.Tags.Album = QStringLiteral("Album");
        item.Tags.Title = QStringLiteral("Song %1").arg(i);
    }
    {
        // Twenty seconds of MP3 outgrow the limit, as on a full disk; half a second does not.
        const FileSizeLimit limit(128 * 1024);
        ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
        // Checked while the run is still going: the pattern's folders are created when the run
        // starts, not when an output is written.
        ASSERT_TRUE(QDir(r.out() + QStringLiteral("/Second/Album")).exists()); // made as the run starts
        ASSERT_TRUE(r.waitForEnd());
    }
    EXPECT_TRUE(QFile::exists(r.out() + QStringLiteral("/First/Album/Song 0.mp3")));
    // "Second" was created by this run and emptied by its failure, so it is removed. "First" holds
    // an output, and "Third" existed before the run.
    EXPECT_EQ(r.entries(r.out()), (QStringList{QStringLiteral("First"), QStringLiteral("Third")}));
    EXPECT_EQ(r.entries(r.out() + QStringLiteral("/Third")), QStringList());

    // Stopped at once: whatever finished keeps its folders, and no folder of the run stays empty.
    for (MediaFile& item : r.list.MediaList) {
        item.Checked = true;
        // A new artist name sends every output into new folders. Rechecking all three brings back
        // the one already converted.
        item.Tags.Artist += QStringLiteral(" again");
    }
    ASSERT_TRUE(r.run.Convert());
    r.run.Stop();
    // The finished count is cumulative, so this second run ends at 2.
    ASSERT_TRUE(r.waitForEnd(2));
    for (const char* artist : artists) {
        const QString folder =
            r.out() + QLatin1Char('/') + QString::fromLatin1(artist) + QStringLiteral(" again");
        // Each new folder either was never created or was removed, or its Album folder holds
        // exactly one output that finished before the stop.
        EXPECT_TRUE(!QDir(folder).exists() || r.entries(folder + QStringLiteral("/Album")).size() == 1)
            << folder.toStdString();
    }
}

TEST(ConversionRun, ItemsTheEngineRefusesFailAloneAndTheOthersConvert)
{
    RunFixture r;
    addItem(r.list, r.wav(0.5, "first.wav"), 0, 0);
    // Refused when its task is added, and removed from disk after loading: each fails on its own.
    addItem(r.list, QStringLiteral("opendvd:/dev/sr0|Title=1"), 0, 0).DestinationTitle =
        QStringLiteral("dvd");
    addItem(r.list, r.wav(0.5, "gone.wav"), 0, 0);
    addItem(r.list, r.wav(0.5, "last.wav"), 0, 0);
    ASSERT_TRUE(QFile::remove(r.path("gone.wav")));

    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());

    EXPECT_FALSE(r.run.lastRunSucceeded());
    // failedItems holds list indices, here the refused text at 1 and the deleted file at 2.
    EXPECT_EQ(r.run.failedItems(), (QSet<int>{1, 2}));
    EXPECT_EQ(r.run.lastRunCounts(), (RunCounts{2, 2, 0}));
    EXPECT_EQ(r.list.MediaList[0].Progress, ItemStatus::converted());
    EXPECT_EQ(r.list.MediaList[3].Progress, ItemStatus::converted());
    EXPECT_EQ(r.list.MediaList[1].Progress, ItemStatus::failed());
    EXPECT_EQ(r.list.MediaList[2].Progress, ItemStatus::failed());
    EXPECT_TRUE(QFileInfo::exists(r.out() + QStringLiteral("/first.mp3")));
    EXPECT_TRUE(QFileInfo::exists(r.out() + QStringLiteral("/last.mp3")));
    // The DVD text lacks its chapter and stream settings: refused naming what is missing.
    EXPECT_TRUE(r.history.lines().join(QLatin1Char('\n')).contains(QStringLiteral("FromChapter is missing")));
}

TEST(ConversionRun, DisabledAudioAndTextOverlay)
{
    RunFixture r;
    const auto clip = testmedia::testClip(r.dir.path(), "clip.mp4", 1.0, 320, 240, true);
    // The clip is made with an audio track. This format pair is expected to give an .mkv output.
    MediaFile& item = addItem(r.list, QString::fromStdString(clip.string()), 1, 2, false);
    item.AudioTrackIndex = 1; // "Disable audio"
    item.Edits.TextOverlay.Enabled = true;
    item.Edits.TextOverlay.Text = QStringLiteral("██████");
    item.Edits.TextOverlay.X = 0;
    item.Edits.TextOverlay.Y = 0;
    // A 60-pixel red text at the top-left corner should cover pixel (20,20), which is checked
    // below.
    item.Edits.TextOverlay.Font.font.setPixelSize(60);
    item.Edits.TextOverlay.Font.color = Qt::red;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    const QString output = r.out() + QStringLiteral("/clip.mkv");
    const std::string streams =
        testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                               "csv=p=0", output.toStdString()});
    // Only a video stream is left, because the audio was disabled.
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
    // The source name and the output folder hold bytes that are not valid UTF-8. They must pass
    // through loading, planning and writing unchanged.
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
    // Loading the same name twice adds two items. Both map to the same output name, which forces
    // numbering.
    ASSERT_EQ(loader.load({name, name}, view).added, 2);
    for (MediaFile& item : r.list.MediaList) {
        item.OutputFormat = formatAt(0, 1); // FLAC
        item.Tags.Title = QStringLiteral("Caf\u00e9");
    }
    // A fresh BuildSettings rather than the fixture's copy, so only the three folders shown here
    // differ from the defaults.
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
    // The second output of the same name gets " (2)", and the non-UTF-8 bytes are kept in both
    // names.
    EXPECT_EQ(written, (std::set<fs::path>{out / "caf\xe9.flac", out / "caf\xe9 (2).flac"}));
    for (const fs::path& output : written) {
        EXPECT_NEAR(durationOf(filenames::fromPath(output)), 1.0, 0.1) << output;
        const auto tags = readTags(filenames::fromPath(output));
        ASSERT_TRUE(tags.has_value()) << output;
        EXPECT_EQ(tags->Title, QStringLiteral("Caf\u00e9"));
    }
    // The fallback folder is only created if the run treated the destination as missing or
    // unusable.
    EXPECT_FALSE(fs::exists(r.dir.path() / "fallback")) << "the output folder was taken for missing";
}

TEST(ConversionRun, Latin1SourceTagsReachTheOutputReadable)
{
    RunFixture r;
    // Latin-1 bytes in a Vorbis comment, as old taggers wrote them; the item sets no tags of its own.
    const auto source = r.dir / "latin1.flac";
    // The title and artist are written as raw Latin-1 bytes, as in the comment above. The run must
    // decode them, not pass them on as broken text.
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-metadata",
                                           "title=\xe9t\xe9", "-metadata", "artist=Bj\xf6rk"},
                                          source));
    // Format 2 gives an M4A output, so the tags also cross into another tag system.
    addItem(r.list, QString::fromStdString(source.string()), 0, 2);
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    const std::optional<TagSet> tags = readTags(r.out() + QStringLiteral("/latin1.m4a"));
    ASSERT_TRUE(tags.has_value());
    EXPECT_EQ(tags->Title, QStringLiteral("été"));
    EXPECT_EQ(tags->Artist, QStringLiteral("Björk"));
}

TEST(ConversionRun, PictureOverlayInTheTemporaryFolderIsUsedAndKept)
{
    RunFixture r;
    // The user's own picture lies in the temporary folder under the name the copy for item 2 would have.
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    // A user file sits in the run's temporary folder under a name the run might use itself. It
    // must be neither overwritten nor deleted.
    const QString picture = r.tmp() + QStringLiteral("/2.png");
    ASSERT_TRUE(green.save(picture));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The picture's bytes are kept now and compared after the run, to show it is unchanged.
    const QByteArray before = file.readAll();
    file.close();

    const QString clip = QString::fromStdString(testmedia::testClip(r.dir.path(), "clip.mp4", 1.0).string());
    // An unchecked first item with the same clip takes a place in the list without being
    // converted.
    addItem(r.list, clip, 1, 2, false).Checked = false;
    MediaFile& item = addItem(r.list, clip, 1, 2, false);
    item.Edits.PictureOverlay.Enabled = true;
    item.Edits.PictureOverlay.Path = picture;
    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());
    ASSERT_TRUE(r.run.lastRunSucceeded()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();

    const QString frame = r.path("frame.png");
    testmedia::makeWithFfmpeg({"-i", (r.out() + QStringLiteral("/clip.mkv")).toStdString(), "-frames:v", "1"},
                              frame.toStdString());
    const QImage image(frame);
    ASSERT_FALSE(image.isNull());
    const QColor drawn = image.pixelColor(20, 20);
    // Pixel (20,20) falls inside the 40×40 green picture at the frame's corner, so it should be
    // mostly green.
    EXPECT_GT(drawn.green(), 180);
    EXPECT_LT(drawn.red(), 90);
    EXPECT_LT(drawn.blue(), 90);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The run's own temporary files are gone, and only the user's picture is left.
    EXPECT_EQ(r.entries(r.tmp()), QStringList{QStringLiteral("2.png")});
}

TEST(ConversionRun, TwoJoinsAtOnceEachHoldOnlyTheirOwnMedia)
{
    RunFixture a;
    RunFixture b;
    // Run b writes its temporary files into run a's folder. Both joins then share one folder and
    // must keep apart whose parts are whose.
    b.settings.tempFilesFolder = a.tmp();
    b.run.setSettings(b.settings);
    addItem(a.list, a.wav(1.0, "a1.wav"), 0, 1);
    addItem(a.list, a.wav(1.0, "a2.wav"), 0, 1);
    addItem(b.list, b.wav(0.5, "b1.wav"), 0, 1);
    addItem(b.list, b.wav(0.5, "b2.wav"), 0, 1);
    a.list.JoinAllVideos = b.list.JoinAllVideos = true;
    ASSERT_TRUE(a.run.Convert());
    ASSERT_TRUE(b.run.Convert());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each dispatcher is pumped 20 ms at a time in turn, so both runs make progress. The loop ends
    // when both have finished or after 120 seconds.
    while ((a.frontEnd.finished == 0 || b.frontEnd.finished == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        a.dispatcher.runUntil([&] { return a.frontEnd.finished > 0; }, std::chrono::milliseconds(20));
        b.dispatcher.runUntil([&] { return b.frontEnd.finished > 0; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(a.run.lastRunSucceeded());
    ASSERT_TRUE(b.run.lastRunSucceeded());
    EXPECT_NEAR(durationOf(a.out() + QStringLiteral("/All Media Joined in One.flac")), 2.0, 0.05);
    // Each join holds only its own two parts: 2 × 1.0 s for a and 2 × 0.5 s for b.
    EXPECT_NEAR(durationOf(b.out() + QStringLiteral("/All Media Joined in One.flac")), 1.0, 0.05);
    // Both runs used this folder, so its being empty shows neither run left files behind.
    EXPECT_EQ(a.entries(a.tmp()), QStringList());
}

TEST(ConversionRun, TheCloseKeepsOutputsInTheFallbackFolder)
{
    testmedia::TempDir home;
    const QString root = QString::fromStdString(home.path().string());
    FolderEnvironment env;
    env.documents = root + QStringLiteral("/Documents");
    env.home = root;
    env.configHome = root + QStringLiteral("/.config");
    env.dataHome = root + QStringLiteral("/.local/share");
    env.executableDir = root + QStringLiteral("/bin");
    // A file where the maker folder should be: neither the output nor the temporary folder can be made.
    QDir().mkpath(env.documents);
    // A plain file in Documents, under the name of the program's folder, stops both the output
    // folder and the temporary folder from being made.
    QFile blocker(env.documents + QStringLiteral("/Orvanta"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Program program(env,
                    std::make_unique<IniSettingsStorage>(env.configHome + QStringLiteral("/Wavelorn.conf")));
    program.prepareFoldersAndSettings();
    const QString fallback = program.folders.fallbackTempFolder;
    // With the usual temporary folder blocked, the program falls back to its fallback temporary
    // folder.
    ASSERT_EQ(program.folders.TempFilesFolder, fallback);

    // The fixture shares the program's temporary files, so the program's cleanup below covers what
    // this run leaves.
    RunFixture r(&program.tempFiles);
    r.settings.destinationFolder = program.folders.OutputPath;
    r.settings.tempFilesFolder = program.folders.TempFilesFolder;
    r.settings.fallbackFolder = fallback;
    r.run.setSettings(r.settings);
    addItem(r.list, r.wav(1.0, "p1.wav"), 0, 1);
    addItem(r.list, r.wav(0.5, "p2.wav"), 0, 1);
    r.list.JoinAllVideos = true;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    const QString joined = QStringLiteral("All Media Joined in One.flac");
    // The joined output lands in the fallback folder, because the usual output folder cannot be
    // made.
    ASSERT_EQ(r.entries(fallback), QStringList{joined});

    program.emptyTempFolder();
    // Emptying the temporary files keeps the output even though it shares the folder. The output
    // still lasts 1.0 + 0.5 = 1.5 s.
    EXPECT_EQ(r.entries(fallback), QStringList{joined});
    EXPECT_NEAR(durationOf(fallback + QLatin1Char('/') + joined), 1.5, 0.05);
}

TEST(ConversionRun, RefusedPowerOffIsReportedAndReturnsToIdle)
{
    RunFixture r;
    addItem(r.list, r.wav(0.5, "a.wav"), 0, 1);
    // The recording front end refuses the power-off. The run must report that and still end
    // normally.
    r.run.options().shutDownComputer = true;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_EQ(r.frontEnd.shutDowns, 1);
    EXPECT_EQ(r.sink.marks, QStringList{QStringLiteral("CLM_Shut")});
    EXPECT_EQ(r.sink.messages, QStringList{QStringLiteral("Cannot shut down the computer.")});
    ASSERT_FALSE(r.frontEnd.states.isEmpty());
    EXPECT_EQ(r.frontEnd.states.last(), RunFrontEnd::RunState::Idle);
    EXPECT_EQ(r.frontEnd.finished, 1);
    EXPECT_EQ(r.list.MediaList[0].Progress, ItemStatus::converted());
    // No folder is opened when a power-off was asked for, even after it is refused.
    EXPECT_TRUE(r.frontEnd.opened.isEmpty());
}

namespace {

// A 1 kHz tone of the given peak, mono, with the given extra ffmpeg arguments (tags).
QString tone(RunFixture& r, const char* name, double peak, std::vector<std::string> extra = {})
{
    // Writes a three-second 1 kHz sine at 44.1 kHz, with amplitude `peak`. A peak of 0.1 is -20
    // dBFS and 0.0316228 is -30 dBFS.
    const auto p = r.dir / name;
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "aevalsrc=" + std::to_string(peak) + "*sin(2*PI*1000*t):s=44100:d=3"};
    // The extra arguments come after the input, so they apply to the output, for example as
    // -metadata tags.
    args.insert(args.end(), extra.begin(), extra.end());
    testmedia::makeWithFfmpeg(args, p);
    return QString::fromStdString(p.string());
}

// The level tags of a file as another reader (ffprobe) sees them, by upper-case name.
std::map<std::string, std::string> levelTags(const QString& file)
{
    // With nw=1, ffprobe prints one "TAG:name=value" line per container tag and no section
    // wrappers.
    const std::string text = testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags",
                                                    "-of", "default=nw=1", filenames::toStd(file)});
    std::map<std::string, std::string> tags;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        // Strips "TAG:" and upper-cases the name, so "TAG:replaygain_track_gain=5.01 dB" is stored
        // as REPLAYGAIN_TRACK_GAIN with the value "5.01 dB".
        if (name.rfind("TAG:", 0) == 0)
            name = name.substr(4);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only level tags are kept. An empty map therefore means no ReplayGain or R128 tag at all.
        if (name.rfind("REPLAYGAIN_", 0) == 0 || name.rfind("R128_", 0) == 0)
            tags[name] = line.substr(eq + 1);
    }
    return tags;
}

double gainOf(const std::map<std::string, std::string>& tags, const std::string& name)
{
    const auto it = tags.find(name);
    // A missing tag reads as 1000, far outside any tolerance, so the EXPECT_NEAR fails and shows
    // it. std::stod reads "5.01 dB" as 5.01.
    return it == tags.end() ? 1000.0 : std::stod(it->second);
}

} // namespace

// -20 and -30 dBFS tones measure -23.01 and -33.01 LUFS: track gains of 5.01 and 15.01 dB against
// -18 LUFS, and together, gated as one programme, -25.6 LUFS: an album gain of 7.6 dB. The third item
// is an album of its own. MP3 and FLAC outputs alike.
TEST(ConversionRun, ReplayGainForTracksAndTheirAlbums)
{
    RunFixture r;
    r.settings.loudness.replayGain = ReplayGainMode::Album;
    r.run.setSettings(r.settings);
    struct Track {
        const char* source;
        double peak;
        const char* album;
        int format;
        const char* output;
        double trackGain;
        double albumGain;
    };
    // Tracks a and b share album "Both" and get its album gain of 7.6. Track c is alone in its
    // album, so its album gain equals its track gain. Format 1 gives FLAC and format 0 gives MP3.
    const Track tracks[] = {{"a.wav", 0.1, "Both", 1, "/a.flac", 5.01, 7.6},
                            {"b.wav", 0.0316228, "Both", 0, "/b.mp3", 15.01, 7.6},
                            {"c.wav", 0.1, "Alone", 1, "/c.flac", 5.01, 5.01}};
    for (const Track& t : tracks)
        addItem(r.list, tone(r, t.source, t.peak), 0, t.format).Tags.Album = QString::fromLatin1(t.album);
    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.waitForEnd());
    ASSERT_TRUE(r.run.lastRunSucceeded()) << r.history.lines().join(QLatin1Char('\n')).toStdString();
    for (const Track& t : tracks) {
        const auto tags = levelTags(r.out() + QString::fromLatin1(t.output));
        // MP3's encoder delay and filter ringing move its measure a little.
        const double tolerance = t.format == 0 ? 0.15 : 0.1;
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_TRACK_GAIN"), t.trackGain, tolerance) << t.output;
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_ALBUM_GAIN"), t.albumGain, tolerance) << t.output;
        // The expected peak is the tone's amplitude divided by √2, for example 0.1 → 0.0707.
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_TRACK_PEAK"), t.peak / std::sqrt(2.0), 0.01) << t.output;
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_ALBUM_PEAK"),
                    t.albumGain == t.trackGain ? t.peak / std::sqrt(2.0) : 0.1 / std::sqrt(2.0), 0.01)
            << t.output;
    }
    EXPECT_EQ(r.entries(r.out()).size(), 3); // no copy left beside the outputs
    // All three items converted, with no failure and none cancelled.
    EXPECT_EQ(r.run.lastRunCounts(), (RunCounts{3, 0, 0}));
}

// An album that lost a track gives no album value its other tracks would carry wrongly.
TEST(ConversionRun, AnAlbumMissingATrackKeepsTrackValuesOnly)
{
    RunFixture r;
    r.settings.loudness.replayGain = ReplayGainMode::Album;
    r.run.setSettings(r.settings);
    addItem(r.list, tone(r, "kept.wav", 0.1), 0, 1).Tags.Album = QStringLiteral("Both");
    addItem(r.list, tone(r, "gone.wav", 0.1), 0, 1).Tags.Album = QStringLiteral("Both");
    // The file is removed after it is added. Its item fails, and its album can no longer be
    // measured as a whole.
    ASSERT_TRUE(QFile::remove(r.path("gone.wav")));
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_EQ(r.run.lastRunCounts(), (RunCounts{1, 1, 0}));
    const auto tags = levelTags(r.out() + QStringLiteral("/kept.flac"));
    EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_TRACK_GAIN"), 5.01, 0.1);
    // The kept track gets its own track gain but no album gain at all.
    EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
}

// A source's own level tags describe its level; after a change of volume they would lie.
TEST(ConversionRun, StaleSourceReplayGainIsNotCarried)
{
    RunFixture r;
    // Both source files carry old level tags of -4 and -3 dB.
    const std::vector<std::string> tagged{"-metadata", "REPLAYGAIN_TRACK_GAIN=-4.00 dB", "-metadata",
                                          "REPLAYGAIN_ALBUM_GAIN=-3.00 dB"};
    // TimeEnd is set to the whole 3 s, so trimming alone changes nothing. The first output keeps
    // the source's two tags.
    addItem(r.list, tone(r, "kept.flac", 0.1, tagged), 0, 1).Trim.TimeEnd = 3000000;
    addItem(r.list, tone(r, "louder.flac", 0.1, tagged), 0, 1).Edits.Volume = 150;
    r.list.MediaList[1].Trim.TimeEnd = 3000000;
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_EQ(levelTags(r.out() + QStringLiteral("/kept.flac")).size(), 2u);
    // A volume of 150 changes the level, so neither old tag may be carried into the output.
    EXPECT_TRUE(levelTags(r.out() + QStringLiteral("/louder.flac")).empty());
}

namespace {

// Three one-second FLAC tracks of one album, titled, converted with album gain. The first rewrite
// waits, on the rewriting thread, until the run's thread has handled something posted to it after the
// rewrite began: a rewrite on the run's own thread could never see that and times out instead.
struct AlbumRewriteFixture : RunFixture {
    // The three outputs, in the order the items are added below.
    const QStringList outputs{out() + QStringLiteral("/one.flac"), out() + QStringLiteral("/two.flac"),
                              out() + QStringLiteral("/three.flac")};
    // The first rewrite blocks on this semaphore until untilRewriteWaits releases it from the
    // run's thread.
    QSemaphore proceed;
    // Atomic because the hook increments it on the rewriting thread while the test reads it on the
    // run's thread.
    std::atomic<int> rewrites{0};
    std::atomic<bool> loopRanDuringRewrite{false};
    // True if the first rewrite was let go within its 60 s wait, false if it gave up.
    std::atomic<bool> released{false};
    // Also on the rewriting thread, before each output's rewrite.
    std::function<void(const QString&)> onRewrite;

    AlbumRewriteFixture()
    {
        settings.loudness.replayGain = ReplayGainMode::Album;
        run.setSettings(settings);
        for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
            MediaFile& item = addItem(list, tone(*this, name, 0.1), 0, 1);
            item.Tags.Album = QStringLiteral("Trio");
            item.Tags.Title = QString::fromLatin1(name);
        }
        // The hook is installed after the settings and items, before any Convert.
        run.setAlbumRewriteHook(hook());
    }
    std::function<void(const QString&)> hook()
    {
        return [this](const QString& output) {
            if (onRewrite)
                onRewrite(output);
            // Only the first call posts and waits. Later calls return right after `onRewrite`, so
            // the other rewrites run freely.
            if (rewrites++ > 0)
                return;
            // This posted task can only run if the run's thread is free while the rewrite waits.
            // If the rewrite ran on that thread, the flag would stay false until the 60 s wait
            // expired.
            dispatcher.post([this] { loopRanDuringRewrite = true; });
            released = proceed.tryAcquire(1, 60000);
        };
    }
    bool historyMentions(const QString& text) const
    {
        for (const QString& line : history.lines())
            if (line.contains(text))
                return true;
        return false;
    }
    // Pumps the run's thread until the first rewrite waits and the run has had every engine event;
    // then `whileRewriting` runs there and the rewrite goes on.
    bool untilRewriteWaits(const std::function<void()>& whileRewriting)
    {
        return dispatcher.runUntil(
            [&] {
                // Waits until the posted task has run and the encoder is idle, so no engine event
                // can still change the run while `whileRewriting` runs.
                if (!loopRanDuringRewrite || encoder.working())
                    return false;
                dispatcher.runPending(); // the run's last event, if it is still queued
                whileRewriting();
                // Lets the first rewrite go on. This must happen after `whileRewriting`, so the
                // callback sees the run in the middle of its rewrite.
                proceed.release();
                return true;
            },
            std::chrono::seconds(120));
    }
    void expectWholeAndTagged() const
    {
        for (const QString& output : outputs) {
            EXPECT_NEAR(durationOf(output), 1.0, 0.05) << output.toStdString();
            const auto tags = levelTags(output);
            // All three tracks have the same loudness, so the album gain equals each track gain,
            // 5.01 dB.
            EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_ALBUM_GAIN"), 5.01, 0.1) << output.toStdString();
            EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_TRACK_GAIN"), 5.01, 0.1) << output.toStdString();
            // Cover art is skipped, and only the text tags are read to check that the album name
            // survived the rewrite.
            const auto texts = readTags(output, CoverArt::Skip);
            ASSERT_TRUE(texts) << output.toStdString();
            EXPECT_EQ(texts->Album, QStringLiteral("Trio"));
        }
        // No copy is left beside the outputs.
        EXPECT_EQ(entries(out()).size(), 3);
    }
};

} // namespace

TEST(ConversionRun, AlbumGainIsWrittenOffTheRunsThreadAndTheRunEndsAfterIt)
{
    AlbumRewriteFixture r;
    int finishedWhileRewriting = -1;
    bool runningWhileRewriting = false;
    std::map<QString, std::map<std::string, std::string>> tagsAtFinish;
    // Tags are read at the moment the run reports its end. That shows the album gain was already
    // in the files by then.
    r.frontEnd.onFinished = [&] {
        for (const QString& output : r.outputs)
            tagsAtFinish[output] = levelTags(output);
    };
    ASSERT_TRUE(r.run.Convert()) << r.sink.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.untilRewriteWaits([&] {
        finishedWhileRewriting = r.frontEnd.finished;
        // Taken on the run's thread while the first rewrite is held. The run must not have
        // finished yet and must still count as running and rewriting.
        runningWhileRewriting = r.run.running() && r.run.rewritingAlbums();
        // Nothing new starts over files that are being rewritten.
        EXPECT_FALSE(r.run.Convert());
    }));
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_TRUE(r.released);
    EXPECT_EQ(finishedWhileRewriting, 0);
    EXPECT_TRUE(runningWhileRewriting);
    // The hook was called once per output, three in all.
    EXPECT_EQ(r.rewrites, 3);
    ASSERT_EQ(tagsAtFinish.size(), 3u);
    for (const auto& [output, tags] : tagsAtFinish)
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_ALBUM_GAIN"), 5.01, 0.1) << output.toStdString();
    EXPECT_EQ(r.frontEnd.finished, 1);
    EXPECT_FALSE(r.run.running());
    EXPECT_TRUE(r.run.lastRunSucceeded());
    EXPECT_EQ(r.run.lastRunCounts(), (RunCounts{3, 0, 0}));
    r.expectWholeAndTagged();
}

// A rewrite cannot be cut short: after a Stop, or when the run goes away, the ones under way finish,
// and the files are whole and tagged.
TEST(ConversionRun, AlbumRewritesUnderWayFinishOnStopAndOnDestruction)
{
    {
        AlbumRewriteFixture r;
        ASSERT_TRUE(r.run.Convert());
        // Stop arrives on the run's thread while the first rewrite is held.
        ASSERT_TRUE(r.untilRewriteWaits([&] { r.run.Stop(); }));
        ASSERT_TRUE(r.waitForEnd());
        EXPECT_TRUE(r.released);
        EXPECT_EQ(r.frontEnd.finished, 1);
        // Even after Stop, all three rewrites ran, none was reported as failed, and the run
        // reported its end once.
        EXPECT_EQ(r.rewrites, 3);
        EXPECT_FALSE(r.historyMentions(QStringLiteral("Could not write the album gain")));
        r.expectWholeAndTagged();
    }
    {
        AlbumRewriteFixture r;
        // A second run is built over the fixture's parts so the test can destroy it mid-rewrite.
        // The fixture's own run stays idle.
        auto run = std::make_unique<ConversionRun>(r.encoder, r.list, r.catalogue, r.temp, r.questions,
                                                   r.frontEnd, r.sink);
        run->setSettings(r.settings);
        run->setAlbumRewriteHook(r.hook());
        ASSERT_TRUE(run->Convert());
        bool rewriting = false;
        ASSERT_TRUE(r.untilRewriteWaits([&] { rewriting = run->rewritingAlbums(); }));
        // The first rewrite goes on now, the others are queued behind it.
        run.reset();
        EXPECT_TRUE(rewriting);
        EXPECT_TRUE(r.released);
        // By the time reset returns, all three rewrites are done and the files are whole.
        // Destroying the run waited for them.
        EXPECT_EQ(r.rewrites, 3);
        r.expectWholeAndTagged();
        // The report of the finished rewrite may still be queued: it must not reach the run.
        r.dispatcher.runPending();
        // The fixture's run never started and the destroyed run reported nothing, so the count
        // stays at zero.
        EXPECT_EQ(r.frontEnd.finished, 0);
    }
}

// A rewrite that fails leaves the file as it was and says so in the history, on the run's thread, before
// the run's end.
TEST(ConversionRun, AFailedAlbumRewriteIsReportedBeforeTheRunEnds)
{
    AlbumRewriteFixture r;
    const QString broken = r.outputs[1];
    // Before its rewrite, the second output is replaced by the 11 bytes "not a sound", so that
    // rewrite cannot read it as audio.
    r.onRewrite = [&](const QString& output) {
        QFile file(output);
        if (output == broken && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("not a sound");
    };
    bool reportedBeforeEnd = false;
    r.frontEnd.onFinished = [&] {
        // Checked inside runFinished: the failure line must already be in the history when the run
        // reports its end.
        reportedBeforeEnd = r.historyHas(QStringLiteral("Could not write the album gain into \"") + broken +
                                         QLatin1Char('"'));
    };
    ASSERT_TRUE(r.run.Convert());
    ASSERT_TRUE(r.untilRewriteWaits([] {}));
    ASSERT_TRUE(r.waitForEnd());
    EXPECT_TRUE(reportedBeforeEnd) << r.history.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(r.historyMentions(QStringLiteral("Could not write the album gain into \"") + r.outputs[0]));
    // The failed rewrite left the broken file exactly as it was, at 11 bytes.
    EXPECT_EQ(QFileInfo(broken).size(), 11);
    // The failure of one rewrite does not stop the later output from getting its album gain.
    EXPECT_NEAR(gainOf(levelTags(r.outputs[2]), "REPLAYGAIN_ALBUM_GAIN"), 5.01, 0.1);
}

int main(int argc, char** argv)
{
    // The platform is set before QGuiApplication is constructed, so the application starts with
    // the offscreen platform and needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
