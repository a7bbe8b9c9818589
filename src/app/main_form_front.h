// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/main_form.h"
#include "conversion/run_control.h"
#include "conversion/task_builder.h"
#include "media/media_loader_kind.h"

namespace wavelorn {

// What the run and the adding paths ask of the main window: its questions as message boxes, its
// controls and list as the run goes on. Private to the main window.
class MainForm::Front : public RunFrontEnd, public ConversionQuestions, public MediaKindQuestion {
public:
    explicit Front(MainForm& form) : m_form(form) {}

    void runStateChanged(RunState state) override;
    void statusesChanged() override;
    void openFolder(const QString& folder) override;
    bool shutDown() override;
    void runFinished() override;
    bool fileFailed(const FileFailure& failure) override;
    void conversionStarting() override;

    bool convertAgain() override;
    void warn(const QString& message) override;

    bool confirmReplace(const QString& text) override;

private:
    MainForm& m_form;
};

} // namespace wavelorn
