// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recorder window: the source, the options, Record and Cancel, and the webcam panel with its
// Stop button. What the buttons and hot keys mean lives in RecorderControl.

#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "recording/recorder_control.h"
#include "recording/region_selection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace wavelorn {

class ErrorSink;

class QtDispatcher;

struct RecorderSetup {
    QString skinFolder;
    bool hotKeysUnavailable = false;
    // Checks the engine libraries; reports a failure itself.
    std::function<bool()> loadEngine;
    // The folder the recording goes into (the program's temporary folder); empty when none.
    std::function<QString()> recordingFolder;
};

class RecForm : public QDialog {
    Q_OBJECT
public:
    RecForm(RecorderSetup setup, ErrorSink& errors, QWidget* parent = nullptr);
    ~RecForm() override;

    // The hot keys, as the main window receives them (1 pause/resume, 2 stop).
    void hotKey(int id);

    // The file of the last recording; empty when nothing was recorded.
    QString recordingFileName() const { return m_control->recordingFileName(); }
    void clearRecordingFileName() { m_control->clearRecordingFileName(); }
    RecordState state() const { return m_control->state(); }
    const CaptureRect& captureArea() const { return m_area; }
    double recordedSeconds() const { return m_task->recordedSeconds(); }

    // The region window's answer; tests give their own (nothing = cancelled).
    void setRegionChooser(std::function<std::optional<RegionRect>()> chooser)
    {
        m_chooseRegion = std::move(chooser);
    }
    // Sets the capture area for `source` as the Record button does.
    void SelectCaptureArea(RecordSource source);

public slots:
    void btRecordClick();
    void btStopClick();
    void CancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void translateCaptions();
    void showWebcamPanel(bool show);
    void nextWebcamFrame();
    void recordingEnded(bool finished, const QString& error);
    void minimiseApplication();
    void restoreApplication();
    bool fullScreenSize(int& width, int& height);

    RecorderSetup m_setup;
    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::unique_ptr<RecordingTask> m_task;
    std::unique_ptr<TaskRecording> m_recording;
    std::unique_ptr<RecorderControl> m_control;
    CaptureRect m_area;
    std::function<std::optional<RegionRect>()> m_chooseRegion;

    QWidget* m_page = nullptr;
    QLabel* m_sourceLabel = nullptr;
    QComboBox* spSkinComboBox1 = nullptr;
    QLabel* m_pauseKeyLabel = nullptr;
    QLabel* m_stopKeyLabel = nullptr;
    QCheckBox* chCaptureCursor = nullptr;
    QCheckBox* ochRecordAudio = nullptr;
    QPushButton* btRecord = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_webcamPanel = nullptr;
    QLabel* m_webcamText = nullptr;
    QLabel* m_webcamPicture = nullptr;
    QPushButton* btStop = nullptr;
    QPixmap m_webcamFrames[2];
    int m_webcamFrame = 0;
    QTimer m_webcamTimer;
    ErrorSink& m_errors;
};

} // namespace wavelorn
