// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/media_fixtures.h"
#include "common/xvfb_server.h"
#include "recording/recording_task.h"

namespace {

namespace fs = std::filesystem;
using namespace wavelorn;
using Clock = std::chrono::steady_clock;

// Checks the recording task's pure helpers (file names from a pattern, the evened capture area,
// and the capture and encoding option texts), then runs RecordingTask against a private X server
// to check pausing, cancelling and stopping on real files. The fixture builds the server, a
// temporary folder, a QueueDispatcher and a task constructed with that dispatcher. Each task test
// moves the task forward by pumping the dispatcher until a condition holds or 60 seconds pass. The
// task's end callback stores whether it finished and its error text, and ffprobe and ffmpeg then
// read the resulting file.
TEST(RecordingNames, PatternFieldsInAnyCaseWithTwoDigits)
{
    const QDateTime at(QDate(2013, 5, 7), QTime(14, 3, 9));
    // Bracketed fields are replaced with two-digit values, so a minute of 3 becomes 03 and a
    // second of 9 becomes 09.
    EXPECT_EQ(FormatNamePattern(QStringLiteral("[Year]-[Month]-[Day], [Hour]_[Minute]_[Second]"), at),
              QStringLiteral("2013-05-07, 14_03_09"));
    // Field names match in any case; an unknown field such as [Week] is left as written.
    EXPECT_EQ(FormatNamePattern(QStringLiteral("[YEAR] [day] [Day] [sEcOnD] [Week]"), at),
              QStringLiteral("2013 07 07 09 [Week]"));
    // The name is the folder, a slash, the prefix, a space, the pattern's output and .mp4.
    EXPECT_EQ(recordingFileName(QStringLiteral("/tmp/t"), QStringLiteral("Record"), at),
              QStringLiteral("/tmp/t/Record 2013-05-07, 14_03_09.mp4"));
}

// Each case traced: 101 x 51 gives 100 x 64, the odd width lowered by one and the height raised to
// 64; 2 x 1 and 3 x 65 give 64 x 64, with 65 evened down to 64; 1365 x 768 gives 1364 x 768. Left
// and top pass through unchanged.
TEST(RecordingArea, SelectedRegionsAreEvenedAndAtLeast64)
{
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    const Case cases[] = {{101, 51, 100, 64}, {2, 1, 64, 64}, {3, 65, 64, 64}, {1365, 768, 1364, 768}};
    for (const Case& c : cases) {
        const CaptureRect r = regionCaptureArea(5, 6, c.width, c.height);
        EXPECT_EQ(r.CaptureLeft, 5);
        EXPECT_EQ(r.CaptureTop, 6);
        EXPECT_EQ(r.CaptureWidth, c.wantWidth) << c.width;
        EXPECT_EQ(r.CaptureHeight, c.wantHeight) << c.height;
    }
}

TEST(RecordingOptions, TextsOfEachSource)
{
    RecordingRequest full;
    full.area = {0, 0, 1365, 768};
    // Full screen: capture_offset and -s take the area as it stands, so the odd width 1365 is
    // captured; +cursor shows that captureCursor is on by default.
    EXPECT_EQ(videoInputOptions(full),
              QStringLiteral("-f screencapture -input_type desktop -capture_offset 0,0 "
                             "-s 1365,768 -r 5 -capture_flags +showframe+client+cursor"));
    // The output scales to 1364x768, the evened size, and -an drops sound because recordAudio is
    // off by default.
    EXPECT_EQ(recordingOutputOptions(full),
              QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -s 1364x768 -r 5 -an"));

    RecordingRequest part;
    part.source = RecordSource::PartOfScreen;
    part.area = {10, 20, 100, 64};
    part.captureCursor = false;
    part.recordAudio = true;
    EXPECT_EQ(videoInputOptions(part),
              QStringLiteral("-f screencapture -input_type desktop -capture_offset 10,20 "
                             "-s 100,64 -r 5 -capture_flags +showframe+client-cursor"));
    // An area that is already even, 100 x 64, gets no -s on the output, and recordAudio adds sound
    // encoder options in place of -an.
    EXPECT_EQ(recordingOutputOptions(part),
              QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -r 5 "
                             "-c:a libfaac -b:a 128k -ar 44100"));
    // The second argument goes into -pause_pointer as given, 7 here.
    EXPECT_EQ(soundInputOptions(part, 7),
              QStringLiteral("-f wavecapture -pause_pointer 7 -ar 8000 -ac 2 -sample_fmt s16"));

    RecordingRequest webcam;
    webcam.source = RecordSource::Webcam;
    webcam.area = {0, 0, 1366, 768};
    // The webcam ignores the area on input and uses a fixed rate of 15, yet the output still
    // scales to the area, 1366x768 as given.
    EXPECT_EQ(videoInputOptions(webcam), QStringLiteral("-f vfwcapture -r 15"));
    EXPECT_EQ(recordingOutputOptions(webcam),
              QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p -s 1366x768 -r 5 -an"));
}

// Runs ffprobe on one stream and reads its duration in seconds; empty output, as for a stream the
// file lacks, gives 0.
double probeSeconds(const fs::path& file, const std::string& stream)
{
    const std::string text =
        testmedia::runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                               "stream=duration", "-of", "csv=p=0", file.string()});
    return text.empty() ? 0 : std::atof(text.c_str());
}

class RecordingTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ALSA's "null" plug-in as the default sound device: silence, no sound card needed.
        m_asound = m_dir / "asound.conf";
        std::ofstream(m_asound) << "pcm.!default { type null }\n";
        // Overwrites any inherited ALSA_CONFIG_PATH, so every task test records its sound from the
        // null device.
        setenv("ALSA_CONFIG_PATH", m_asound.c_str(), 1);
        m_request.source = RecordSource::PartOfScreen;
        // 160 x 120 is even and at least 64 on each side, so it passes through unchanged.
        m_request.area = regionCaptureArea(0, 0, 160, 120);
        m_request.recordAudio = true;
        // The callback only records the outcome; a test that starts the task a second time must
        // reset m_ended by hand.
        m_task.setOnEnded([this](bool finished, const QString& error) {
            m_ended = true;
            m_finished = finished;
            m_error = error;
        });
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        // Returns false if 60 seconds pass first, which the ASSERTs around each call turn into a
        // failure.
        return m_dispatcher.runUntil(done, std::chrono::seconds(60));
    }

    // Members are built in declaration order, so the X server exists before the dispatcher and the
    // task, and the task, declared after the dispatcher, is destroyed before it.
    testmedia::XvfbServer m_x{"320x240x24"};
    testmedia::TempDir m_dir;
    fs::path m_asound;
    engine::QueueDispatcher m_dispatcher;
    RecordingTask m_task{m_dispatcher};
    RecordingRequest m_request;
    bool m_ended = false;
    bool m_finished = false;
    QString m_error;
};

TEST_F(RecordingTaskTest, APausedSpanAddsNoPicturesAndNoSound)
{
    const fs::path file = m_dir / "paused.mp4";
    const Status started = m_task.start(m_request, QString::fromStdString(file.string()));
    ASSERT_TRUE(started) << started.error().toStdString();
    const auto began = Clock::now();
    // Waits for one recorded second, or stops early if the task ended with an error, which the
    // following checks then report.
    ASSERT_TRUE(pumpUntil([&] { return m_task.recordedSeconds() >= 1.0 || m_ended; }));
    m_task.pause();
    EXPECT_EQ(m_task.state(), RecordState::Paused);
    // The paused span itself (the subject, not a wait for something): a second and a half of the clock,
    // with the engine's events handled meanwhile.
    m_dispatcher.runUntil([&] { return m_ended; }, std::chrono::milliseconds(1500));
    ASSERT_FALSE(m_ended) << m_error.toStdString();
    m_task.resume();
    EXPECT_EQ(m_task.state(), RecordState::Recording);
    ASSERT_TRUE(pumpUntil([&] { return m_task.recordedSeconds() >= 2.0 || m_ended; }));
    m_task.stop(false);
    ASSERT_TRUE(pumpUntil([&] { return m_ended; }));
    // Wall time covers the whole run including the 1.5 s pause; with at least 2 s recorded, a file
    // without the paused span comes out more than 1 s shorter than this.
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_TRUE(m_finished) << m_error.toStdString();
    EXPECT_EQ(m_task.state(), RecordState::Idle);
    const double video = probeSeconds(file, "v:0");
    const double sound = probeSeconds(file, "a:0");
    EXPECT_GE(video, 2.0);
    // Had the paused span been recorded, the file would be as long as the whole run.
    EXPECT_LT(video, wall - 1.0) << "wall " << wall;
    EXPECT_LT(sound, wall - 1.0) << "wall " << wall;
    // Sound and picture must stay within 0.6 s of each other, so the pause must have cut both
    // streams.
    EXPECT_NEAR(sound, video, 0.6);
}

TEST_F(RecordingTaskTest, CancelLeavesNoFileAndStopKeepsAPlayableOne)
{
    const fs::path cancelled = m_dir / "cancelled.mp4";
    const Status first = m_task.start(m_request, QString::fromStdString(cancelled.string()));
    ASSERT_TRUE(first) << first.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return m_task.recordedSeconds() > 0 || m_ended; }));
    // Cancelling must end the task unfinished and delete the partial file.
    m_task.cancel(false);
    ASSERT_TRUE(pumpUntil([&] { return m_ended; }));
    EXPECT_FALSE(m_finished);
    EXPECT_FALSE(fs::exists(cancelled));

    m_ended = false;
    const fs::path kept = m_dir / "kept.mp4";
    // The second run records no sound, so the file must play with video alone.
    m_request.recordAudio = false;
    const Status second = m_task.start(m_request, QString::fromStdString(kept.string()));
    ASSERT_TRUE(second) << second.error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return m_task.recordedSeconds() > 0.5 || m_ended; }));
    m_task.stop(false);
    ASSERT_TRUE(pumpUntil([&] { return m_ended; }));
    EXPECT_TRUE(m_finished) << m_error.toStdString();
    int status = -1;
    // -xerror makes ffmpeg stop with a non-zero status on the first decoding error, so status 0
    // means the whole file decodes.
    testmedia::runProgram({"ffmpeg", "-v", "error", "-xerror", "-i", kept.string(), "-f", "null", "-"},
                          &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(probeSeconds(kept, "v:0"), 0.0);
    // Only the two files asked for were ever left: no temporary file stays behind.
    size_t mp4 = 0;
    // Only kept.mp4 may count here; the cancelled file must be gone.
    for (const auto& entry : fs::directory_iterator(m_dir.path()))
        mp4 += entry.path().extension() == ".mp4" ? 1 : 0;
    EXPECT_EQ(mp4, 1u);
}

} // namespace
