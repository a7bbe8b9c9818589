// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form_update.h"

#include "app/main_form_front.h"
#include "core/program.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"
#include "support/updater_form.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace wavelorn {

bool MainForm::UpdateFront::askToUpdate(const QString& question)
{
    // Only Yes means true; No, or closing the box, refuses the update.
    return dialogs::message(&m_form, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void MainForm::UpdateFront::showNoUpdate(const QString& message)
{
    dialogs::message(&m_form, QMessageBox::Information, message);
}

void MainForm::UpdateFront::showDownloadError(const QString& message)
{
    dialogs::message(&m_form, QMessageBox::Critical, message);
}

void MainForm::UpdateFront::downloadStarting()
{
    // The progress window is made once and reused; its Cancel reaches the check through
    // updateCheck(), which creates the check if needed.
    if (!m_form.m_updaterForm) {
        m_form.m_updaterForm = new UpdaterForm(&m_form);
        QObject::connect(m_form.m_updaterForm, &UpdaterForm::cancelRequested, &m_form,
                         [this] { m_form.updateCheck().Abort(); });
    }
    m_form.m_updaterForm->showCentred();
}

void MainForm::UpdateFront::downloadProgress(qint64 total, qint64 done)
{
    // Progress that comes before the window exists is ignored.
    if (m_form.m_updaterForm)
        m_form.m_updaterForm->setProgress(total, done);
}

void MainForm::UpdateFront::downloadEnded()
{
    if (m_form.m_updaterForm)
        m_form.m_updaterForm->hide();
}

// The verified file is started as a program, with the page's parameters and no shell, in its own
// folder; it does the installing, so that the maker's signed file decides what happens rather than
// whichever application the desktop associates with its type.
bool MainForm::UpdateFront::startUpdate(const QString& file, const QStringList& arguments)
{
    return QProcess::startDetached(file, arguments, QFileInfo(file).absolutePath());
}

UpdateCheck& MainForm::updateCheck()
{
    if (!m_updateCheck) {
        // The front is made before the check that is given it, and both live as long as the form.
        m_updateFront = std::make_unique<UpdateFront>(*this);
        m_updateCheck = std::make_unique<UpdateCheck>(*m_updateFront);
        // The started update replaces this program, which ends as File -> Exit does.
        connect(m_updateCheck.get(), &UpdateCheck::updateStarted, this,
                [this] { QTimer::singleShot(0, this, &QWidget::close); });
        // updateCheck() is called again inside configureUpdateCheck, but m_updateCheck is already
        // set, so no second check is made.
        configureUpdateCheck();
    }
    return *m_updateCheck;
}

void MainForm::configureUpdateCheck()
{
    const Program& p = *m_program;
    // Starting from the current settings keeps every field not set here.
    UpdateSettings settings = updateCheck().settings();
    settings.pageAddress = p.settings.web.UpdateInfoAddress;
    QFile key(p.folders.KeysFolder + QStringLiteral("/update-signing.pem"));
    // At most 16 KiB of the key is read; a missing or unreadable file leaves the key empty.
    settings.publicKeyPem = key.open(QIODevice::ReadOnly) ? key.read(16 * 1024) : QByteArray();
    settings.downloadFolder = p.folders.AppDataFolder + QStringLiteral("/Updates");
    m_updateCheck->setSettings(settings);
}

// The start-up check runs beside the window: a slow or absent server shows nothing and keeps
// nobody waiting.
void MainForm::startUpdateCheck()
{
    if (!m_program->settings.CheckForUpdates)
        return;
    // The settings are read again before each check, so a changed address or key needs no restart.
    configureUpdateCheck();
    updateCheck().CheckForAnUpdate(false);
}

void MainForm::Checkforupdates1Click()
{
    AddHistoryEntry(QStringLiteral("Help -> Check for updates... is chosen in main menu."));
    configureUpdateCheck();
    updateCheck().CheckForAnUpdate(true);
}

void MainForm::DownloadButtonClick()
{
    AddHistoryEntry(QStringLiteral("Download is clicked."));
    Program& p = *m_program;
    // The list must not change while a conversion is running.
    if (m_runPhase != RunPhase::Idle)
        return;
    const MediaKindDecision decision = prepareMediaKind(p.media, MediaOrigin::Download, *m_front);
    if (decision.joinCleared)
        setJoinCaptions();
    if (!decision.proceed)
        return;

    // A set m_downloadTool takes the library's place; otherwise the library is made once and
    // reused.
    if (!m_downloadTool) {
        if (!m_downloader)
            m_downloader = std::make_unique<DownloaderLibrary>();
        switch (m_downloader->load(downloaderFolder(p.environment().executableDir))) {
        case DownloaderLibrary::LoadResult::Missing:
            // A missing library ends the command with no report.
            return;
        case DownloaderLibrary::LoadResult::NoEntryPoint:
            m_errors->reportError(Translate(QStringLiteral("\"RunDownloader\" function not found")),
                                  QStringLiteral("CLM_RunDownloadFuncNotFound"));
            return;
        case DownloaderLibrary::LoadResult::Loaded:
            break;
        }
    }
    // The tool saves into a folder of this run's own, which the close removes with everything in it.
    const QString folder = p.tempFiles.makeRunFolder(p.folders.TempFilesFolder);
    // An empty name means the folder could not be made.
    if (folder.isEmpty()) {
        m_errors->reportError(Translate(QStringLiteral("Cannot make a folder for downloads in")) +
                                  QLatin1Char(' ') + filenames::forDisplay(p.folders.TempFilesFolder),
                              QStringLiteral("CLM_DownloadFolder"));
        return;
    }
    std::optional<QString> result;
    if (m_downloadTool) {
        result = m_downloadTool(folder);
    } else {
        DownloaderCall call;
        call.addresses = p.settings.web;
        call.downloadFolder = folder;
        call.windowLeft = frameGeometry().left();
        call.windowTop = frameGeometry().top();
        call.languageIndex = p.settings.language;
        result = m_downloader->run(call);
    }
    // A cancelled or empty result removes the folder now rather than at close.
    if (!result || result->isEmpty()) {
        p.tempFiles.removeRunFolder(folder);
        return;
    }
    const QStringList DownloadList = downloadedFiles(folder, *result);
    // A DVD in the list gives way, as for a recording.
    p.dvd.leave();
    m_model->listReset();
    if (!DownloadList.isEmpty())
        loadNames(DownloadList, true);
    m_sgList->viewport()->update();
}

void MainForm::releaseDownloadLibrary()
{
    // Nothing is released when the library was never loaded; a failed release is reported, not
    // retried.
    if (!m_downloader || !m_downloader->loaded())
        return;
    if (!m_downloader->release())
        m_errors->reportError(Translate(QStringLiteral("Cannot free Downloader library")),
                              QStringLiteral("CLM_CannotFreeRunDownloadDll"));
}

} // namespace wavelorn
