// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recorder_control.h"

namespace wavelorn {

// Each call is passed straight to the RecordingTask held by reference, so that task must outlive
// this object.
TaskRecording::TaskRecording(RecordingTask& task) : m_task(task) {}

Status TaskRecording::start(const RecordingRequest& request, const QString& file)
{
    return m_task.start(request, file);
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

Result<RecorderControl::RecordResult> RecorderControl::record(const RecordingRequest& request,
                                                              const QString& file)
{
    // Only an idle recording reaches the start below; a paused one is resumed and reported as
    // Resumed, and a running one is left alone.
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
    // Cleared before starting so that a failed start leaves recordingFileName empty rather than
    // naming the previous recording.
    m_fileName.clear();
    if (Status started = m_recording.start(request, file); !started)
        return started.failure();
    m_fileName = file;
    return RecordResult::Started;
}

void RecorderControl::hotKey(HotKey key)
{
    const RecordState state = m_recording.state();
    // Pause/resume only switches between Recording and Paused; while idle the key does nothing.
    if (key == HotKey::PauseResume) {
        if (state == RecordState::Recording)
            m_recording.pause();
        else if (state == RecordState::Paused)
            m_recording.resume();
        return;
    }
    // Any other key stops a running or paused recording and waits for it, unlike stopClicked,
    // which does not wait.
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
    // When something is recording, it is finished through stop, not cancel, so a complete file is
    // still written.
    if (m_recording.state() == RecordState::Idle)
        return true;
    m_recording.stop(true);
    return false;
}

} // namespace wavelorn
