// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_task.h"

#include <QDate>
#include <QTime>

#include "engine/filters/native_stage.h"

namespace wavelorn {

namespace {

// Pads with leading zeros to at least two digits: 7 gives "07", 2024 stays "2024".
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Width, separator, height: 1280 by 720 with ',' gives "1280,720".
QString sizeText(const CaptureRect& area, QChar separator)
{
    return QString::number(area.CaptureWidth) + separator + QString::number(area.CaptureHeight);
}

} // namespace

QString FormatNamePattern(const QString& pattern, const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    QString text = pattern;
    // Each field is replaced everywhere and in any letter case: "[hour]_[Minute]" at 9:05 gives
    // "09_05".
    const std::pair<const char*, int> fields[] = {{"[Year]", date.year()},     {"[Month]", date.month()},
                                                  {"[Day]", date.day()},       {"[Hour]", time.hour()},
                                                  {"[Minute]", time.minute()}, {"[Second]", time.second()}};
    for (const auto& [field, value] : fields)
        text.replace(QLatin1String(field), twoDigits(value), Qt::CaseInsensitive);
    return text;
}

CaptureRect regionCaptureArea(int left, int top, int width, int height)
{
    // An odd side above 2 loses one pixel, then anything under 64 becomes 64: 101 gives 100, 63
    // gives 62 and then 64, 3 gives 2 and then 64.
    auto side = [](int v) {
        if (v > 2 && v % 2 != 0)
            --v;
        return v < 64 ? 64 : v;
    };
    return {left, top, side(width), side(height)};
}

QString videoInputOptions(const RecordingRequest& r)
{
    // The webcam input ignores the area and the cursor flag and uses its own frame rate.
    if (r.source == RecordSource::Webcam)
        return QStringLiteral("-f vfwcapture -r ") + QString::number(r.webcamFramesPerSecond);
    // The full screen always starts at 0,0 whatever the area's corner holds; a part of the screen
    // starts at the area's left and top.
    const QString offset =
        r.source == RecordSource::FullScreen
            ? QStringLiteral("0,0")
            : QString::number(r.area.CaptureLeft) + QLatin1Char(',') + QString::number(r.area.CaptureTop);
    // For a part at 100,50 of 640 by 480 at 5 frames with the cursor: "-capture_offset 100,50 -s
    // 640,480 -r 5 -capture_flags +showframe+client+cursor".
    return QStringLiteral("-f screencapture -input_type desktop -capture_offset ") + offset +
           QStringLiteral(" -s ") + sizeText(r.area, QLatin1Char(',')) + QStringLiteral(" -r ") +
           QString::number(r.framesPerSecond) + QStringLiteral(" -capture_flags +showframe+client") +
           (r.captureCursor ? QStringLiteral("+cursor") : QStringLiteral("-cursor"));
}

// The request is not read; the live-value id lets the sound input watch the pause flag, and the
// sound is taken as 8000 Hz stereo 16-bit samples.
QString soundInputOptions(const RecordingRequest&, int pauseValueId)
{
    return QStringLiteral("-f wavecapture -pause_pointer ") + QString::number(pauseValueId) +
           QStringLiteral(" -ar 8000 -ac 2 -sample_fmt s16");
}

QString recordingOutputOptions(const RecordingRequest& r)
{
    // The encoder takes even sides only.
    CaptureRect even = r.area;
    // Subtracting the remainder rounds odd sides down: 641 gives 640.
    even.CaptureWidth -= even.CaptureWidth % 2;
    even.CaptureHeight -= even.CaptureHeight % 2;
    // 4:2:0 pictures: what players take. From an RGB screen the encoder would pick 4:4:4, which many
    // players, phones and browsers cannot play.
    QString text = QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    // Only the full screen and the webcam get an output size; a part of the screen keeps the
    // input's size.
    if (r.source != RecordSource::PartOfScreen)
        text += QStringLiteral(" -s ") + sizeText(even, QLatin1Char('x'));
    text += QStringLiteral(" -r ") + QString::number(r.framesPerSecond);
    // A limit of 12.5 seconds gives " -t 12.500"; zero or less adds no limit.
    if (r.maxSeconds > 0)
        text += QStringLiteral(" -t ") + QString::number(r.maxSeconds, 'f', 3);
    // Without audio "-an" leaves the file with no sound stream.
    text += r.recordAudio ? QStringLiteral(" -c:a libfaac -b:a 128k -ar 44100") : QStringLiteral(" -an");
    return text;
}

QString recordingFileName(const QString& folder, const QString& recordWord, const QDateTime& now)
{
    // The name joins the date with "-", then ", ", then the time with "_".
    return folder + QLatin1Char('/') + recordWord + QLatin1Char(' ') +
           FormatNamePattern(QStringLiteral("[Year]-[Month]-[Day], [Hour]_[Minute]_[Second]"), now) +
           QStringLiteral(".mp4");
}

RecordingTask::RecordingTask(engine::Dispatcher& dispatcher)
    : m_encoder(dispatcher), m_pauseFlag(std::make_shared<std::atomic<int>>(0))
{
    // The shared pause flag is registered as a live value; its id goes into the sound options and
    // is removed again in the destructor.
    m_pauseId = engine::filters::LiveValues::add(m_pauseFlag);
    m_encoder.setOnProgress(
        [this](const engine::ProgressInfo& info) { m_recordedUs = info.currentDuration; });
    m_encoder.setOnTerminate([this](const engine::TerminateInfo& info) {
        // Events with a task index record that task's outcome; the event with a negative index
        // ends the whole run, and only then does the state return to Idle and the handler get the
        // stored outcome.
        if (info.taskIndex >= 0) {
            m_taskFinished = info.finished;
            if (info.exception)
                m_taskError = QString::fromStdString(info.exceptionMsg);
            return;
        }
        m_state = RecordState::Idle;
        m_pauseFlag->store(0);
        if (m_onEnded)
            m_onEnded(m_taskFinished, m_taskError);
    });
}

RecordingTask::~RecordingTask()
{
    // A recording still running is stopped and waited for before the live value it reads is
    // removed.
    if (m_encoder.working())
        m_encoder.stop(true);
    engine::filters::LiveValues::remove(m_pauseId);
}

void RecordingTask::setOnEnded(std::function<void(bool, const QString&)> handler)
{
    m_onEnded = std::move(handler);
}

Status RecordingTask::start(const RecordingRequest& request, const QString& file)
{
    if (m_state != RecordState::Idle || m_encoder.working())
        return Failure{QStringLiteral("A recording is already running")};
    // Everything from a previous run is reset so its outcome, duration or pause cannot leak into
    // this one.
    m_encoder.clearTasks();
    m_file.clear();
    m_recordedUs = 0;
    m_taskFinished = false;
    m_taskError.clear();
    m_pauseFlag->store(0);
    // The mark says which step failed, so that the user reads whether the picture, the sound or the
    // file was the trouble; the message is the engine's own.
    auto fail = [&](const char* mark) {
        // The engine's message is read before the tasks are cleared, then the half-built task is
        // dropped so nothing is left set up.
        Failure failure{QString::fromStdString(m_encoder.lastErrMsg()), QString::fromLatin1(mark)};
        m_encoder.clearTasks();
        return failure;
    };
    engine::InputOptions video;
    video.options = videoInputOptions(request).toStdString();
    // The video input opens the task; a negative index means it could not be added.
    const int task = m_encoder.addTask(std::string(), video);
    if (task < 0)
        return fail(kRecordVideoInputMark);
    if (request.recordAudio) {
        engine::InputOptions sound;
        sound.options = soundInputOptions(request, m_pauseId).toStdString();
        // The sound becomes a second input of the same task; the device "-1" is the system's
        // default.
        if (m_encoder.addInput(task, request.soundDevice.toStdString(), sound) < 0)
            return fail(kRecordSoundInputMark);
    }
    engine::OutputOptions output;
    output.options = recordingOutputOptions(request).toStdString();
    if (m_encoder.setOutput(task, file.toStdString(), output) < 0)
        return fail(kRecordOutputMark);
    if (!m_encoder.start(1))
        return fail(kRecordStartMark);
    // The file and the Recording state are set only after every step has succeeded, so any failure
    // leaves the task Idle with no file.
    m_file = file;
    m_state = RecordState::Recording;
    return {};
}

void RecordingTask::pause()
{
    if (m_state != RecordState::Recording)
        return;
    m_encoder.pause();
    // The flag is raised with the encoder's pause so the sound input sees the pause too.
    m_pauseFlag->store(1);
    m_state = RecordState::Paused;
}

void RecordingTask::resume()
{
    if (m_state != RecordState::Paused)
        return;
    // State and flag are cleared before the encoder resumes, the reverse of pause.
    m_state = RecordState::Recording;
    m_pauseFlag->store(0);
    m_encoder.resume();
}

void RecordingTask::stop(bool wait)
{
    // The state is not changed here; it goes back to Idle only when the engine's final terminate
    // event arrives.
    if (m_state == RecordState::Idle)
        return;
    // A paused recording is finished too (the engine resumes it to end it); the sound input stays
    // muted through that last moment.
    m_encoder.finish(wait);
}

void RecordingTask::cancel(bool wait)
{
    if (m_state == RecordState::Idle)
        return;
    // Cancel uses the encoder's stop, where stop above uses finish.
    m_encoder.stop(wait);
}

} // namespace wavelorn
