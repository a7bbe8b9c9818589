// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's DVD commands: Load DVD and its device menu, opening a DVD and the information
// window. What a DVD in the list is and does is DvdSession's; this is its dialogs and widgets.

#include "app/dvd_info_form.h"
#include "app/load_form.h"
#include "app/main_form.h"
#include "app/main_form_front.h"
#include "core/program.h"
#include "dvd/dvd_plugin.h"
#include "dvd/optical_drives.h"
#include "engine/player/player.h"
#include "media/dvd_session.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "media/media_loader.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

namespace wavelorn {

void MainForm::buildDvdDeviceMenu()
{
    m_dvdDeviceMenu = new QMenu(this);
    m_dvdDeviceMenu->setObjectName(QStringLiteral("DVDDeviceMenu"));
    QStringList drives;
    ListOpticalDrives(&drives);
    fillDvdDeviceMenu(drives);
}

void MainForm::setDvdDrives(const QStringList& drives)
{
    fillDvdDeviceMenu(drives);
}

void MainForm::fillDvdDeviceMenu(const QStringList& drives)
{
    m_dvdDrives = drives;
    // Filled again on a language change; the drive submenu goes with its item.
    for (QAction* action : m_dvdDeviceMenu->actions())
        if (QMenu* sub = action->menu())
            sub->deleteLater();
    m_dvdDeviceMenu->clear();
    m_selectDvdDevice = nullptr;
    if (drives.isEmpty()) {
        QAction* none = m_dvdDeviceMenu->addAction(Translate(QStringLiteral("No DVD Device found")));
        none->setEnabled(false);
    } else {
        QMenu* devices = m_dvdDeviceMenu->addMenu(Translate(QStringLiteral("&Select DVD Device")));
        m_selectDvdDevice = devices->menuAction();
        for (const QString& drive : drives) {
            // A device path may hold "&"; the caption shows it as it is and the path stays exact.
            QString caption = drive;
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
            devices->addAction(caption, this, [this, drive] { openDvdPath(drive); });
        }
    }
    // A DVD copied to disk opens like a disc; this is also the only way without a drive.
    m_dvdDeviceMenu->addSeparator();
    QAction* folder = m_dvdDeviceMenu->addAction(Translate(QStringLiteral("&Open DVD Folder...")), this,
                                                 &MainForm::chooseDvdFolder);
    folder->setObjectName(QStringLiteral("OpenDVDFolder"));
}

void MainForm::chooseDvdFolder()
{
    const QString folder = m_chooseDvdFolder
                               ? m_chooseDvdFolder()
                               : QFileDialog::getExistingDirectory(
                                     this, dialogTitle(Translate(QStringLiteral("Open DVD Folder..."))),
                                     m_program->openDialogFolder());
    if (!folder.isEmpty())
        openDvdPath(folder);
}

// The engine, the players' sound output and the DVD plug-in, each once per run; every failure is
// in the history, and the first two also reported.
bool MainForm::loadDvdLibraries()
{
    Program& p = *m_program;
    if (!m_engineLoaded) {
        m_engineLoaded = p.loadEngine(QStringLiteral("CLM_FFLoadAVLib2"));
        if (!m_engineLoaded)
            return false;
    }
    std::string soundError;
    if (!engine::player::soundOutputAvailable(soundError)) {
        p.history.appendLine(QString::fromStdString(soundError));
        m_errors->reportError(Translate(QStringLiteral("Error loading SDL library")) + QStringLiteral(": ") +
                                  QString::fromStdString(soundError),
                              QStringLiteral("CLM_SDlLibLoad"));
        return false;
    }
    if (!DVDPlugInLoaded()) {
        if (!LoadDVDPlugIn(dvdPlugInFolder(p.environment().executableDir))) {
            p.history.addEntry(DVDPlugInLastError());
            return false;
        }
        p.history.addEntry(QStringLiteral("DVD plug-in v%1 is loaded.").arg(DVDPlugInVersion()));
    }
    return true;
}

void MainForm::LoadDVD1Click()
{
    AddHistoryEntry(QStringLiteral("Load DVD is clicked."));
    if (m_runPhase != RunPhase::Idle || !loadDvdLibraries())
        return;
    if (m_dvdDrives.size() == 1) {
        openDvdPath(m_dvdDrives.first());
        return;
    }
    // Without a drive the menu still opens: its folder item is then the only way to a DVD.
    // Below the Load DVD button when one is shown; the commands that reach it here have none in
    // this edition, so the menu opens where the pointer is.
    QPoint at = QCursor::pos();
    for (QObject* object : LoadDVD1->associatedObjects()) {
        auto* button = qobject_cast<QToolButton*>(object);
        if (button && button->isVisible()) {
            at = button->mapToGlobal(QPoint(0, button->height()));
            break;
        }
    }
    m_dvdDeviceMenu->popup(at);
}

void MainForm::openDvdPath(const QString& path)
{
    if (m_runPhase != RunPhase::Idle)
        return;
    if (!DVDPlugInLoaded() && !loadDvdLibraries())
        return;
    Program& p = *m_program;
    const int titleCount = EnumDVDTitles(path);
    const DvdOpening opening = p.dvd.prepare(titleCount, *m_front);
    if (opening.joinCleared)
        setJoinCaptions();
    if (opening.outcome == DvdOpening::NoTitles)
        dialogs::message(this, QMessageBox::Information,
                         Translate(dvdNoTitlesMessage(titleCount)) + QStringLiteral(" (") +
                             filenames::forDisplay(path) + QLatin1Char(')'));
    if (opening.outcome != DvdOpening::Load)
        return;

    stopPreviewPlayer();
    // The old items go before the loading window shows, so the list never draws freed rows.
    p.dvd.begin(path);
    m_model->listReset();

    if (!m_loadForm) {
        m_loadForm = new LoadForm(this);
        m_loadForm->setOnItemAppended([this](int index) { m_model->itemsAppended(index, index); });
    }
    m_loadForm->translateCaptions();
    MediaLoader loader(p.media, p.catalogue, p.history);
    m_sgList->setUpdatesEnabled(false);
    m_loadForm->loadDvdTitles(p.dvd, loader, path, titleCount);
    m_loadForm->IsShown = false;
    m_sgList->setUpdatesEnabled(true);
    const int longest = p.dvd.checkLongestTitle();
    m_model->listReset();

    EnableControls();
    if (longest >= 0) {
        // A title offers only its own streams.
        cboAudio->setEditable(false);
        cboSubtitle->setEditable(false);
        m_listPages->setCurrentWidget(m_sgList);
        selectRow(longest);
    }
    m_sgList->viewport()->update();
}

const QStringList& MainForm::dvdInfoText() const
{
    return m_program->dvd.infoText();
}

QMenu* MainForm::listContextMenu() const
{
    return m_program->dvd.active() ? m_dvdContextMenu : m_filesContextMenu;
}

void MainForm::DvdInfoClick()
{
    if (!m_program->dvd.active())
        return;
    DVDInfoForm form(m_program->dvd.infoText(), this);
    form.exec();
}

QString MainForm::itemInput(int row) const
{
    return m_program->dvd.input(row);
}

} // namespace wavelorn
