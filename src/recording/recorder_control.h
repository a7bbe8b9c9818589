// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recorder window's Record, Stop, Cancel and hot-key logic over one recording, kept apart from
// the widgets so that it runs without a display.

#include <QString>

#include "recording/recording_task.h"

namespace wavelorn {

// What the recorder drives: the engine's recording task in the program, a stand-in in tests.
class Recording {
public:
    virtual ~Recording() = default;
    virtual Status start(const RecordingRequest& request, const QString& file) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop(bool wait) = 0;
    virtual RecordState state() const = 0;
};

// The engine's task behind the Recording face.
class TaskRecording : public Recording {
public:
    explicit TaskRecording(RecordingTask& task);
    Status start(const RecordingRequest& request, const QString& file) override;
    void pause() override;
    void resume() override;
    void stop(bool wait) override;
    RecordState state() const override;

private:
    RecordingTask& m_task;
};

enum class HotKey { PauseResume = 1, Stop = 2 };

class RecorderControl {
public:
    explicit RecorderControl(Recording& recording);

    enum class RecordResult { Resumed, Started };
    // The Record button: resumes a paused recording, else starts one writing `file`. A failure holds
    // the engine's words, and RecordingFileName stays empty.
    Result<RecordResult> record(const RecordingRequest& request, const QString& file);
    // Ctrl+Alt+P and Ctrl+Alt+D; both do nothing while idle.
    void hotKey(HotKey key);
    // The Stop button: the file is finished without waiting for the engine.
    void stopClicked();
    // The Cancel button: true when the window is to close now (nothing is recording); otherwise the
    // recording is finished and the window closes when it has ended.
    bool cancelClicked();

    RecordState state() const { return m_recording.state(); }
    const QString& recordingFileName() const { return m_fileName; }
    void clearRecordingFileName() { m_fileName.clear(); }

private:
    Recording& m_recording;
    QString m_fileName;
};

} // namespace wavelorn
