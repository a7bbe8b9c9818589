// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recording task as the recorder window and the command line drive it: the option texts of the
// capture inputs and of the H.264 output, the file name, and one engine task that is started,
// paused, finished (a complete file) or cancelled (no file). No widgets; the program's thread only.

#include <atomic>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QString>

#include "engine/encoder.h"
#include "support/result.h"

namespace wavelorn {

enum class RecordSource { FullScreen = 0, PartOfScreen = 1, Webcam = 2 };
enum class RecordState { Idle = 0, Recording = 1, Paused = 2 };

// The marks of a recording that cannot start, one per step, in its Failure.
inline constexpr const char* kRecordVideoInputMark = "CLM_RecordVideoInput";
inline constexpr const char* kRecordSoundInputMark = "CLM_RecordSoundInput";
inline constexpr const char* kRecordOutputMark = "CLM_SetoutputRecord";
inline constexpr const char* kRecordStartMark = "CLM_RecordStart";

struct CaptureRect {
    int CaptureLeft = 0;
    int CaptureTop = 0;
    int CaptureWidth = 0;
    int CaptureHeight = 0;
};

// The date and time of `now` written into `pattern`: "[Year]", "[Month]", "[Day]", "[Hour]",
// "[Minute]" and "[Second]" in any letter case, two digits at least.
QString FormatNamePattern(const QString& pattern, const QDateTime& now = QDateTime::currentDateTime());

// The area a selected region gives: odd sides above 2 lose a pixel, sides under 64 become 64.
CaptureRect regionCaptureArea(int left, int top, int width, int height);

struct RecordingRequest {
    RecordSource source = RecordSource::FullScreen;
    CaptureRect area; // the screen's size for the full screen
    bool captureCursor = true;
    bool recordAudio = false;
    QString soundDevice = QStringLiteral("-1"); // "-1": the system's default
    int framesPerSecond = 5;
    int webcamFramesPerSecond = 15;
    double maxSeconds = 0; // above 0: the recording ends by itself after this much
};

// The option texts of the task, as the engine takes them. `pauseValueId` is the live value the sound
// input watches for the pause (0: none).
QString videoInputOptions(const RecordingRequest& request);
QString soundInputOptions(const RecordingRequest& request, int pauseValueId);
QString recordingOutputOptions(const RecordingRequest& request);
// `folder` + "/" + `recordWord` (translated "Record") + " " + the date and time + ".mp4".
QString recordingFileName(const QString& folder, const QString& recordWord,
                          const QDateTime& now = QDateTime::currentDateTime());

class RecordingTask {
public:
    // `dispatcher` delivers the engine's events on the program's thread and must outlive the task.
    explicit RecordingTask(engine::Dispatcher& dispatcher);
    ~RecordingTask(); // cancels a recording still going and waits for it

    RecordingTask(const RecordingTask&) = delete;
    RecordingTask& operator=(const RecordingTask&) = delete;

    // Called once the recording has ended: `finished` when the file is complete, else `error` says
    // why (empty when it was cancelled).
    void setOnEnded(std::function<void(bool finished, const QString& error)> handler);

    // Sets up and starts the task writing `file`. Fails with the engine's words when the inputs or the
    // output cannot be set up; nothing runs then.
    Status start(const RecordingRequest& request, const QString& file);
    void pause();
    void resume();
    // Ends the inputs where they are; the file is finished and complete.
    void stop(bool wait);
    // Abandons the recording; the partial file is removed.
    void cancel(bool wait);

    RecordState state() const { return m_state; }
    const QString& fileName() const { return m_file; }
    // Seconds recorded so far, as the engine reports them.
    double recordedSeconds() const { return m_recordedUs / 1e6; }

private:
    engine::Encoder m_encoder;
    std::shared_ptr<std::atomic<int>> m_pauseFlag;
    int m_pauseId = 0;
    RecordState m_state = RecordState::Idle;
    QString m_file;
    int64_t m_recordedUs = 0;
    bool m_taskFinished = false;
    QString m_taskError;
    std::function<void(bool, const QString&)> m_onEnded;
};

} // namespace wavelorn
