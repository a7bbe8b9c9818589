// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's Record command and the system-wide hot keys that pause and stop a recording.

#include "app/main_form.h"
#include "app/main_form_front.h"
#include "core/program.h"
#include "media/media_list_model.h"
#include "media/media_loader_kind.h"
#include "recording/hot_keys.h"
#include "recording/rec_form.h"
#include "support/history.h"

namespace wavelorn {

bool MainForm::registerHotKeys()
{
    if (!m_hotKeys) {
        m_hotKeys = new GlobalHotKeys(this);
        connect(m_hotKeys, &GlobalHotKeys::activated, this, &MainForm::hotKeyPressed);
    }
    return m_hotKeys->registerKeys();
}

void MainForm::unregisterHotKeys()
{
    if (m_hotKeys)
        m_hotKeys->release();
}

void MainForm::hotKeyPressed(int id)
{
    if (m_recForm)
        m_recForm->hotKey(id);
}

void MainForm::RecordButtonClick()
{
    Program& p = *m_program;
    AddHistoryEntry(QStringLiteral("Record is clicked."));
    // The list must not change under a conversion that reads it.
    if (m_runPhase != RunPhase::Idle)
        return;
    const MediaKindDecision decision = prepareMediaKind(p.media, MediaOrigin::Recorder, *m_front);
    if (decision.joinCleared)
        setJoinCaptions();
    if (!decision.proceed)
        return;
    if (p.dvd.active()) {
        stopPreviewPlayer();
        p.dvd.leave();
        m_model->listReset();
    }

    if (!m_recForm) {
        RecorderSetup setup;
        setup.skinFolder = p.folders.SkinFolder;
        setup.hotKeysUnavailable = p.HotKeysUnavailable;
        setup.loadEngine = [this] {
            if (!m_engineLoaded)
                m_engineLoaded = m_program->loadEngine(QStringLiteral("CLM_LoadAVLib"));
            return m_engineLoaded;
        };
        // A folder of this run's own, emptied when the program ends like every temporary file.
        setup.recordingFolder = [this] {
            return m_program->tempFiles.makeRunFolder(m_program->folders.TempFilesFolder);
        };
        m_recForm = new RecForm(std::move(setup), *m_errors, this);
    }
    m_recForm->clearRecordingFileName();
    m_recForm->exec();
    if (isHidden() || isMinimized())
        showNormal();
    const QString file = m_recForm->recordingFileName();
    m_recForm->clearRecordingFileName();
    if (file.isEmpty())
        return;
    p.dvd.leave();
    m_model->listReset();
    loadNames({file}, false);
}

} // namespace wavelorn
