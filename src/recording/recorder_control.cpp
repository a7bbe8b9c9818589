#include "recording/recorder_control.h"

namespace wavelorn {

TaskRecording::TaskRecording(RecordingTask& task) : m_task(task) {}

bool TaskRecording::start(const RecordingRequest& request, const QString& file, QString& error)
{
    return m_task.start(request, file, error);
}

void TaskRecording::pause()
{
    m_task.pause();
}

void TaskRecording::resume()
{
    m_task.resume();
}

void TaskRecording::stop(bool wait)
{
    m_task.stop(wait);
}

RecordState TaskRecording::state() const
{
    return m_task.state();
}

RecorderControl::RecorderControl(Recording& recording) : m_recording(recording) {}

RecorderControl::RecordResult RecorderControl::record(const RecordingRequest& request, const QString& file,
                                                      QString& error)
{
    switch (m_recording.state()) {
    case RecordState::Paused:
        m_recording.resume();
        return RecordResult::Resumed;
    case RecordState::Recording:
        // The button is disabled while recording; a second start would lose the running one.
        return RecordResult::Resumed;
    case RecordState::Idle:
        break;
    }
    m_fileName.clear();
    if (!m_recording.start(request, file, error))
        return RecordResult::Failed;
    m_fileName = file;
    return RecordResult::Started;
}

void RecorderControl::hotKey(HotKey key)
{
    const RecordState state = m_recording.state();
    if (key == HotKey::PauseResume) {
        if (state == RecordState::Recording)
            m_recording.pause();
        else if (state == RecordState::Paused)
            m_recording.resume();
        return;
    }
    if (state != RecordState::Idle)
        m_recording.stop(true);
}

void RecorderControl::stopClicked()
{
    if (m_recording.state() != RecordState::Idle)
        m_recording.stop(false);
}

bool RecorderControl::cancelClicked()
{
    if (m_recording.state() == RecordState::Idle)
        return true;
    m_recording.stop(true);
    return false;
}

} // namespace wavelorn
