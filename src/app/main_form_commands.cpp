// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands: adding media, the list operations, the run, and the output settings.

#include "app/failed_files_form.h"
#include "app/load_form.h"
#include "app/main_form.h"
#include "app/main_form_front.h"
#include "core/media_paths.h"
#include "app/prefer_form.h"
#include "core/program.h"
#include "conversion/desktop_session.h"
#include "conversion/run_control.h"
#include "editing/clip_form.h"
#include "editing/crop_form.h"
#include "editing/file_info_form.h"
#include "editing/tag_edit_form.h"
#include "engine/probe/decoder.h"
#include "media/item_editor.h"
#include "media/list_operations.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "media/media_loader.h"
#include "media/size_estimate.h"
#include "preview/preview_panel.h"
#include "profiles/catalogue.h"
#include "profiles/settings_form.h"
#include "support/about_form.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/skin.h"
#include "support/timetext.h"
#include "support/translation.h"
#include "support/web_links.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace wavelorn {

// What the run and the adding paths ask of the window.

void MainForm::Front::runStateChanged(RunState state)
{
    // Each run state maps one to one onto the window's phase of the same name. The window's
    // handler then sets the sleep inhibitor, the update timer, the paused look of the rows and the
    // controls.
    switch (state) {
    case RunState::Idle:
        m_form.runStateChanged(RunPhase::Idle);
        break;
    case RunState::Running:
        m_form.runStateChanged(RunPhase::Running);
        break;
    case RunState::Paused:
        m_form.runStateChanged(RunPhase::Paused);
        break;
    }
}

void MainForm::Front::statusesChanged()
{
    // The rows' statuses are refreshed before the progress line, so the list and the bar, title
    // and launcher show the same step of the run.
    m_form.m_model->refreshStatuses();
    m_form.showRunProgress();
}

void MainForm::Front::openFolder(const QString& folder)
{
    m_form.openFolder(folder);
}

bool MainForm::Front::shutDown()
{
    return m_form.shutDown();
}

void MainForm::Front::runFinished()
{
    m_form.runFinished();
}

bool MainForm::Front::fileFailed(const FileFailure& failure)
{
    // Failures are only collected here. runFinished shows them all in one window and then empties
    // the list, and this handler returns true for every failure.
    m_form.m_runFailures.push_back(failure);
    return true;
}

void MainForm::Front::conversionStarting()
{
    // The preview player is stopped before any file is converted.
    m_form.stopPreviewPlayer();
}

bool MainForm::Front::convertAgain()
{
    return dialogs::confirm(
        &m_form, Translate(QStringLiteral("Some items are already converted. Convert them again?")));
}

void MainForm::Front::warn(const QString& message)
{
    dialogs::message(&m_form, QMessageBox::Warning, message);
}

bool MainForm::Front::confirmReplace(const QString& text)
{
    // Only the Yes button counts as consent; No or closing the box gives false.
    return dialogs::message(&m_form, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

// Adding media.

void MainForm::AddButtonClick()
{
    // The history entry is written before any check, so a click that ends early is still recorded.
    AddHistoryEntry(QStringLiteral("Add Files is clicked."));
    Program& p = *m_program;
    const MediaKindDecision decision = prepareMediaKind(p.media, MediaOrigin::AddFiles, *m_front);
    // prepareMediaKind may end a join even when it then refuses to go on, so the captions are
    // refreshed before the proceed test.
    if (decision.joinCleared)
        setJoinCaptions();
    if (!decision.proceed)
        return;

    QStringList names;
    // A chooser set from outside replaces the file dialog, and an empty result from either means
    // nothing is added.
    if (m_chooseFiles) {
        names = m_chooseFiles();
    } else {
        QStringList named = Catalogue::qtNameFilters(p.catalogue.OpenFileFilter);
        // The sheets stand for their album images: offered beside the media, and by themselves.
        if (p.settings.SplitCueImages && !named.isEmpty()) {
            // Every ')' in the first filter is replaced. For example "Media (*.mp3 *.mp4)" becomes
            // "Media (*.mp3 *.mp4 *.cue)", and the inserted second entry offers the sheets alone.
            named.first().replace(QStringLiteral(")"), QStringLiteral(" *.cue)"));
            named.insert(1, Translate(QStringLiteral("Cue sheets")) + QStringLiteral(" (*.cue)"));
        }
        // Qt's file dialog takes its filters as one string separated by ";;".
        QString filters = named.join(QStringLiteral(";;"));
        names = QFileDialog::getOpenFileNames(this, Translate(QStringLiteral("Open file")),
                                              p.openDialogFolder(), filters);
    }
    if (names.isEmpty())
        return;
    // The folder of the first chosen file is kept, so the next dialog opens there.
    p.settings.addFilesDialogFolder = QFileInfo(names.first()).absolutePath();

    p.dvd.leave();
    m_model->listReset();
    // Files chosen here ask for the engine to be loaded once the list holds items.
    loadNames(names, true);
}

void MainForm::AddFolder1Click()
{
    AddHistoryEntry(QStringLiteral("Add Folder is clicked."));
    Program& p = *m_program;
    // Add Folder makes the same media-kind check as Add Files, with the same caption refresh when
    // a join was cleared.
    const MediaKindDecision decision = prepareMediaKind(p.media, MediaOrigin::AddFiles, *m_front);
    if (decision.joinCleared)
        setJoinCaptions();
    if (!decision.proceed)
        return;
    const QString folder =
        m_chooseFolder
            ? m_chooseFolder()
            : QFileDialog::getExistingDirectory(this, dialogTitle(Translate(QStringLiteral("Add Folder..."))),
                                                p.openDialogFolder());
    if (folder.isEmpty())
        return;
    p.settings.addFilesDialogFolder = folder;
    p.dvd.leave();
    // With Mirror set, the folder goes to mirrorFolder instead of being loaded into the list here.
    if (p.settings.Mirror) {
        mirrorFolder(folder);
        return;
    }
    m_model->listReset();
    loadMediaPaths({folder}, true);
}

void MainForm::addFiles(const QStringList& names, MediaOrigin origin)
{
    Program& p = *m_program;
    // Files offered during a run or a pause are ignored.
    if (m_runPhase != RunPhase::Idle)
        return;
    const MediaKindDecision decision = prepareMediaKind(p.media, origin, *m_front);
    if (decision.joinCleared)
        setJoinCaptions();
    if (!decision.proceed)
        return;
    p.dvd.leave();
    m_model->listReset();
    // Only the Add Files origin asks for the engine check; a drop loads without it.
    loadMediaPaths(names, origin == MediaOrigin::AddFiles);
}

void MainForm::loadMediaPaths(const QStringList& names, bool checkEngine)
{
    // Folders among the names are expanded into their media files, and cue sheets are handled as
    // the SplitCueImages setting says.
    const MediaPaths paths =
        collectMediaPaths(names, {m_edDestinationFolder->text()}, m_program->settings.SplitCueImages);
    // What the folders held besides media is no error: one line says how much was left out.
    if (paths.skippedFiles > 0)
        AddHistoryEntry(Translate(QStringLiteral("Files skipped in the added folders (not media):")) +
                        QLatin1Char(' ') + QString::number(paths.skippedFiles));
    // Each unreadable folder gets its own history line, while the skipped files get one count.
    for (const QString& folder : paths.unreadableFolders)
        AddHistoryEntry(Translate(QStringLiteral("Cannot read the folder")) + QLatin1Char(' ') +
                        filenames::forDisplay(folder));
    const int unreadableFolders = int(paths.unreadableFolders.size());
    // When nothing usable was found, the list is left as it is and only the counts of what was
    // left out are shown.
    if (paths.files.isEmpty())
        showLeftOut(paths.skippedFiles, 0, unreadableFolders);
    else
        loadNames(paths.files, checkEngine, paths.relativePaths, paths.skippedFiles, unreadableFolders);
}

void MainForm::showLeftOut(int notMedia, int unreadableFiles, int unreadableFolders)
{
    // The history is hidden in this edition: a file the user added and does not find in the list must
    // be accounted for where the user looks.
    QStringList parts;
    // Zero counts add no part. For example, 3 files that are not media and 1 unreadable folder
    // give "3 file(s) in the added folders left out (not media); 1 folder(s) left out (cannot be
    // read)".
    auto add = [&parts](int count, const char* text) {
        if (count > 0)
            parts << Translate(QString::fromLatin1(text)).arg(count);
    };
    add(notMedia, "%1 file(s) in the added folders left out (not media)");
    add(unreadableFiles, "%1 file(s) left out (cannot be read)");
    add(unreadableFolders, "%1 folder(s) left out (cannot be read)");
    // findChild only looks for a bar that already exists; statusBar() would make one, which the
    // empty case below must not do.
    auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar)
        bar->setToolTip(QString()); // the last run's warnings, if the bar showed them
    if (parts.isEmpty()) {
        // No bar is made only to say that nothing was left out.
        if (bar) {
            bar->clearMessage();
            bar->hide();
        }
        return;
    }
    // The bar is fetched or made only when there is something to say.
    bar = statusBar();
    bar->setObjectName(QStringLiteral("LoadStatusBar"));
    bar->show();
    bar->showMessage(parts.join(QStringLiteral("; ")));
}

void MainForm::loadNames(const QStringList& names, bool checkEngine, const QStringList& relativePaths,
                         int notMedia, int unreadableFolders)
{
    Program& p = *m_program;
    if (!m_loadForm) {
        // The loading window is made once. Its callback adds one row to the model for each item as
        // it is appended.
        m_loadForm = new LoadForm(this);
        m_loadForm->setOnItemAppended([this](int index) { m_model->itemsAppended(index, index); });
    }
    // The captions are translated on each load, so the current language shows.
    m_loadForm->translateCaptions();
    MediaLoader loader(p.media, p.catalogue, p.history);
    loader.setSplitImages(p.settings.SplitCueImages);
    // The rows show as they come; the loading window lets the list draw a few dozen times a second.
    const LoadResult result = m_loadForm->loadFiles(loader, names, relativePaths);
    m_loadForm->IsShown = false;
    // Files the loader could not read are counted here with the folder results gathered earlier.
    showLeftOut(notMedia, int(result.failures.size()), unreadableFolders);

    if (p.media.count() > 0) {
        EnableControls();
        // The engine is loaded once, on the first load that asks for it. If that fails, the list
        // page is not switched and no row is selected.
        if (checkEngine && !m_engineLoaded) {
            m_engineLoaded = p.loadEngine(QStringLiteral("CLM_FFLoadAVLib2"));
            if (!m_engineLoaded)
                return;
        }
        m_listPages->setCurrentWidget(m_sgList);
        // The last row holds the newest item, and selecting it fills the profile field and the
        // item controls.
        selectRow(p.media.count() - 1);
    }
    m_sgList->viewport()->update();
}

void MainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags are accepted only while no run is going on, and only if they carry URLs.
    if (event->mimeData()->hasUrls() && m_runPhase == RunPhase::Idle)
        event->acceptProposedAction();
}

void MainForm::dropEvent(QDropEvent* event)
{
    // Local files only: a link to a web page is not a file the engine should fetch.
    QStringList names;
    // fileNameFromUrl gives an empty name for anything it does not turn into a file, and such
    // entries are dropped.
    for (const QUrl& url : event->mimeData()->urls())
        if (const QString name = fileNameFromUrl(url); !name.isEmpty())
            names.append(name);
    // The drop is accepted even when no names remain, and then nothing is loaded.
    event->acceptProposedAction();
    if (names.isEmpty())
        return;
    // Loading is modal; it starts after the drop has finished, so the file manager is not held.
    QTimer::singleShot(0, this, [this, names] { addFiles(names, MediaOrigin::Drop); });
}

// The list.

int MainForm::selectedItem() const
{
    return m_sgList->currentItem();
}

void MainForm::selectRow(int index)
{
    // Out-of-range rows, including -1 and any row in an empty list, are ignored.
    if (index < 0 || index >= m_program->media.count())
        return;
    m_sgList->selectItem(index);
    gridSelectionChanged(index);
}

void MainForm::gridSelectionChanged(int index)
{
    Program& p = *m_program;
    if (index < 0 || index >= p.media.count())
        return;
    // The model's selection comes first, so the profile field and the settings read the item now
    // selected.
    m_model->selectItem(index);
    showProfileField();
    fillProfileSettings();
    showItemControls(index);
}

void MainForm::showItemControls(int row)
{
    // The editor works out the tracks, indexes and enabled states; this method only puts them into
    // the widgets.
    const ItemControls shown = ItemEditor(m_program->media).controls(row);
    // Rows can be selected during a run; the item's choices cannot change under it.
    const bool idle = m_runPhase == RunPhase::Idle;
    // FChanging is a counter, not a flag, so nested fills also silence the change handlers. clear,
    // addItems and setCurrentIndex all emit changes that must not reach the item.
    ++FChanging;
    cboAudio->clear();
    cboAudio->addItems(shown.audioTracks);
    cboAudio->setCurrentIndex(shown.audioIndex);
    cboAudio->setEnabled(shown.audioEnabled && idle);
    cboSubtitle->clear();
    cboSubtitle->addItems(shown.subtitles);
    cboSubtitle->setCurrentIndex(shown.subtitleIndex);
    cboSubtitle->setEnabled(shown.subtitleEnabled && idle);
    chkDeinterlace->setChecked(shown.deinterlace);
    chkDeinterlace->setEnabled(shown.deinterlaceEnabled && idle);
    --FChanging;
}

// While the window fills the controls itself, their changes are no choice of the user's.
void MainForm::cboAudioChange(int index)
{
    // The combo index is passed to the editor as it stands, so the list order must match the one
    // controls() produced.
    if (FChanging == 0)
        ItemEditor(m_program->media).chooseAudio(selectedItem(), index);
}

void MainForm::cboSubtitleChange(int index)
{
    if (FChanging == 0)
        ItemEditor(m_program->media).chooseSubtitle(selectedItem(), index);
}

void MainForm::chkDeinterlaceClick(bool checked)
{
    if (FChanging == 0)
        ItemEditor(m_program->media).setDeinterlace(selectedItem(), checked);
}

void MainForm::Remove1Click()
{
    AddHistoryEntry(QStringLiteral("Remove Selected is clicked"));
    Program& p = *m_program;
    // Removal is blocked while the list is empty, while a run goes on and in DVD mode.
    if (p.media.count() == 0 || m_runPhase != RunPhase::Idle || p.dvd.active())
        return;
    const RemoveResult removed = m_model->removeSelected(selectedItem());
    // A negative selection means no row is left to select.
    if (removed.selection >= 0)
        selectRow(removed.selection);
    EnableControls();
}

void MainForm::ClearAll1Click()
{
    AddHistoryEntry(QStringLiteral("Clear all items"));
    if (m_runPhase != RunPhase::Idle)
        return;
    // Unlike removal, Clear All is not blocked in DVD mode.
    m_model->clearAll();
    EnableControls();
}

void MainForm::Rename1Click()
{
    AddHistoryEntry(QStringLiteral("Rename selected is clicked"));
    if (m_program->media.count() == 0 || m_runPhase != RunPhase::Idle)
        return;
    m_sgList->beginRename();
}

void MainForm::MoveUp1Click()
{
    AddHistoryEntry(QStringLiteral("Move Up is clicked."));
    if (m_runPhase != RunPhase::Idle || m_program->dvd.active())
        return;
    const int row = selectedItem();
    // moveUp returns the row's new place. The same row back means it did not move, as with the top
    // row.
    const int moved = m_model->moveUp(row);
    if (moved != row)
        selectRow(moved);
}

void MainForm::MoveDown1Click()
{
    AddHistoryEntry(QStringLiteral("Move Down is clicked."));
    if (m_runPhase != RunPhase::Idle || m_program->dvd.active())
        return;
    const int row = selectedItem();
    // moveDown works the same way, and the last row stays where it is.
    const int moved = m_model->moveDown(row);
    if (moved != row)
        selectRow(moved);
}

void MainForm::JoinButtonClick()
{
    Program& p = *m_program;
    if (p.media.count() == 0)
        return;
    AddHistoryEntry(QStringLiteral("Join is clicked."));
    // The button toggles the join, and each direction asks for confirmation first.
    if (p.media.JoinAllVideos) {
        if (!dialogs::confirm(this, Translate(QStringLiteral("Unjoin all?"))))
            return;
        m_model->unjoin();
    } else {
        if (!dialogs::confirm(this, m_joinQuestion))
            return;
        m_model->join();
        // After a join the selected row's profile field, settings and controls are filled again;
        // after an unjoin they are not.
        gridSelectionChanged(selectedItem());
    }
    setJoinCaptions();
}

void MainForm::setJoinCaptions()
{
    // The toolbar button and both context menus share one caption, so they cannot disagree.
    const QString caption = Translate(m_program->media.JoinAllVideos ? QStringLiteral("Un&join All")
                                                                     : QStringLiteral("&Join All"));
    spSkinSpeedButton6->setText(caption);
    PopJoin->setText(caption);
    DvdPopJoin->setText(caption);
}

void MainForm::ClipButtonClick()
{
    AddHistoryEntry(QStringLiteral("Trim is clicked."));
    Program& p = *m_program;
    if (p.media.count() == 0)
        return;
    // The preview player is stopped before the trim window opens.
    stopPreviewPlayer();
    const int row = selectedItem();
    MediaFile* selected = ItemEditor(p.media).item(row);
    if (!selected)
        return;
    if (!m_clipForm)
        m_clipForm = std::make_unique<ClipForm>(*m_skin, *m_errors, this);
    MediaFile& item = *selected;
    // edit returns false when the trim is cancelled, and then the row is left as it was.
    if (!m_clipForm->edit(item, itemInput(row), previewVolume()))
        return;
    // A trim changes the converted length, so the item's size is estimated again for its output
    // format.
    if (const Format* format = p.catalogue.formatFor(item.OutputFormat))
        EstimateItemSize(item, *format);
    m_model->itemChanged(row);
}

void MainForm::EditButtonClick()
{
    AddHistoryEntry(QStringLiteral("Edit is clicked."));
    Program& p = *m_program;
    if (p.media.count() == 0)
        return;
    const int row = selectedItem();
    MediaFile* item = ItemEditor(p.media).item(row);
    if (!item)
        return;
    // Sources marked as audio are refused, and the message points to Trim instead.
    if (item->isSourceAudioFormat) {
        dialogs::message(
            this, QMessageBox::Warning,
            Translate(QStringLiteral("Can't edit audio formats. You can click \"Trim\" button.")));
        return;
    }
    stopPreviewPlayer();
    if (!m_cropForm) {
        // The crop form is made once, and its volume is tied both ways to the preview's volume.
        m_cropForm = std::make_unique<CropForm>(*m_skin, *m_errors, p.folders.LibAVFolder, this);
        // One volume for the preview and the crop window's sound, whichever track moves it.
        connect(m_cropForm.get(), &CropForm::volumeChanged, this, &MainForm::setPreviewVolume);
        connect(this, &MainForm::previewVolumeChanged, m_cropForm.get(), &CropForm::setVolume);
    }
    // The current volume is set before each edit, since it may have changed while the window was
    // closed.
    m_cropForm->setVolume(previewVolume());
    if (m_cropForm->edit(*item, itemInput(row)))
        m_model->itemChanged(row);
}

void MainForm::EditTagsClick()
{
    AddHistoryEntry(QStringLiteral("Edit Tags is clicked."));
    Program& p = *m_program;
    const int row = selectedItem();
    // A missing item, as in an empty list, makes this a no-op.
    MediaFile* item = ItemEditor(p.media).item(row);
    if (!item)
        return;
    TagEditForm form(item->Tags, this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The tags are written back only when the dialog is accepted.
    item->Tags = form.tags();
    m_model->itemChanged(row);
}

void MainForm::FileInformation1Click()
{
    AddHistoryEntry(QStringLiteral("Properties is clicked."));
    Program& p = *m_program;
    // In DVD mode the DVD's own information is shown instead of a file's.
    if (p.dvd.active()) {
        DvdInfoClick();
        return;
    }
    const MediaFile* item = ItemEditor(p.media).item(selectedItem());
    if (!item)
        return;
    const QString source = item->Source;
    engine::Decoder decoder;
    // The source is probed again each time, so the properties come from the file as it is on disk
    // now.
    if (!decoder.loadFile(filenames::toStd(source))) {
        const QString error = filenames::fromBytes(decoder.lastErrMsg());
        // The blank lines set the load error apart in the history.
        p.history.appendLine(QString());
        AddHistoryEntry(Translate(QStringLiteral("File load error")) + QStringLiteral(": ") + error);
        p.history.appendLine(QString());
        m_errors->reportError(Translate(QStringLiteral("The information for this media is unavailable.")) +
                                  QLatin1Char(' ') + error,
                              QStringLiteral("CLM_ProbeLoadFile"));
        return;
    }
    FileProperties properties = describeFile(decoder, source);
    describeImageTrack(properties, *item);
    FileInfoForm form(properties, this);
    form.exec();
}

// The run.

void MainForm::StartButtonClick()
{
    Program& p = *m_program;
    // A paused run is resumed by the same button. Only an idle window goes on to start a new run.
    if (m_run->running() && m_run->paused()) {
        m_run->Convert();
        return;
    }
    if (m_runPhase != RunPhase::Idle)
        return;
    // A title being typed belongs to the run that starts now: the box commits when it loses the focus.
    m_sgList->setFocus();
    // A configuration failure here is shown with advice about the output name pattern in
    // Preferences.
    if (const Status configured = conversionRequest().configure(*m_run); !configured) {
        dialogs::message(
            this, QMessageBox::Warning,
            configured.error() + QStringLiteral("\n\n") +
                Translate(QStringLiteral("Correct the pattern in Preferences, or empty it to name "
                                         "outputs after their titles.")));
        return;
    }
    // The two menu choices are copied into the run's options each time a run starts.
    m_run->options().openOutputFolder = OpenOutputFolder1->isChecked();
    m_run->options().shutDownComputer = ShutdownComputer1->isChecked();
    if (!m_engineLoaded) {
        m_engineLoaded = p.loadEngine(QStringLiteral("CLM_FFLoadAVLib2"));
        if (!m_engineLoaded)
            return;
    }
    // The statuses and controls are refreshed right away, without waiting for the first state
    // change.
    m_run->Convert();
    m_model->refreshStatuses();
    EnableControls();
}

ConversionRequest MainForm::conversionRequest()
{
    // The program's request is taken and the output folder typed in the field is put into it.
    ConversionRequest request = m_program->conversionRequest();
    request.choices().outputFolder = m_edDestinationFolder->text();
    // Only a list made by a mirror's Add Folder has a plan; without one the mirror choice is
    // turned off.
    if (m_mirrorPlan)
        request.setMirrorPlan(*m_mirrorPlan);
    else
        request.choices().mirror = false; // the list was not made by a mirror's Add Folder
    return request;
}

void MainForm::PauseBtnClick()
{
    // Pause only acts on a run that is working.
    if (m_runPhase != RunPhase::Running)
        return;
    m_run->Pause();
}

void MainForm::StopBtnClick()
{
    // Stop acts on a running or a paused run.
    if (m_runPhase == RunPhase::Idle)
        return;
    m_run->Stop();
}

void MainForm::ConvertPauseClick()
{
    // The shortcut pauses a working run. Otherwise it calls StartButtonClick, which resumes a
    // paused run or starts a new one.
    if (m_run->running() && !m_run->paused())
        PauseBtnClick();
    else
        StartButtonClick();
}

void MainForm::setDesktopSession(std::unique_ptr<FinishNotifier> notifier,
                                 std::unique_ptr<SleepInhibitor> inhibitor)
{
    // Either part may be null, and every use below checks for that first.
    m_notifier = std::move(notifier);
    m_sleepInhibitor = std::move(inhibitor);
    // The notification's open-folder action goes through openFolder, so an empty folder is
    // ignored.
    if (m_notifier)
        m_notifier->setOpenFolder([this](const QString& folder) { openFolder(folder); });
}

void MainForm::runStateChanged(RunPhase phase)
{
    m_runPhase = phase;
    // Only working keeps the system awake: a paused run has nothing to lose to a sleep.
    if (m_sleepInhibitor) {
        // The inhibitor is acquired on Running and released on Paused or Idle.
        if (phase == RunPhase::Running)
            m_sleepInhibitor->acquire(Translate(QStringLiteral("Converting media files")));
        else
            m_sleepInhibitor->release();
    }
    // The timer runs while a run is working or paused. It is started only when inactive, so its
    // interval is not restarted on each change.
    if (phase == RunPhase::Idle)
        m_updateTimer->stop();
    else if (!m_updateTimer->isActive())
        m_updateTimer->start();
    m_model->setPaused(phase == RunPhase::Paused);
    EnableControls();
}

void MainForm::showRunProgress()
{
    const RunProgress run = m_run->progress();
    const bool running = m_runPhase != RunPhase::Idle;
    // With no files in the run, only the title is reset; the bar keeps whatever it shows.
    if (run.files == 0) {
        setWindowTitle(QStringLiteral("Wavelorn"));
        return;
    }
    auto clock = [](double seconds) { return MicrosecondsToTimeText(static_cast<int64_t>(seconds * 1e6)); };
    // The percent is truncated, so a fraction of 0.427 shows as 42%.
    const int percent = static_cast<int>(run.fraction * 100.0);
    QStringList parts{Translate(QStringLiteral("%1 of %2 files done")).arg(run.finished).arg(run.files)};
    if (run.failed > 0)
        parts << Translate(QStringLiteral("%1 failed")).arg(run.failed);
    parts << QStringLiteral("%1%").arg(percent);
    parts << Translate(QStringLiteral("%1 elapsed")).arg(clock(run.elapsedSeconds));
    // A negative time left is not shown, and neither is any estimate once the run is idle.
    if (running && run.secondsLeft >= 0)
        parts << Translate(QStringLiteral("about %1 left")).arg(clock(run.secondsLeft));
    // The label is made once and added as a permanent widget with stretch 1, so its text stays
    // when a temporary message is shown.
    if (!m_runStatus) {
        m_runStatus = new QLabel(this);
        m_runStatus->setObjectName(QStringLiteral("RunStatus"));
        statusBar()->addPermanentWidget(m_runStatus, 1);
    }
    m_runStatus->setText(parts.join(QStringLiteral("; ")));
    statusBar()->show();
    // The percent is in the title only while running; the launcher shows the fraction then and is
    // cleared otherwise.
    setWindowTitle(running ? QStringLiteral("%1% \u2013 Wavelorn").arg(percent) : QStringLiteral("Wavelorn"));
    if (m_launcher) {
        if (running)
            m_launcher->show(run.fraction);
        else
            m_launcher->clear();
    }
}

// The list scrolls freely during a run; this brings back the row being converted.
void MainForm::showConvertingItem()
{
    const Program& p = *m_program;
    // The first row whose progress is running is centred and selected; if none is running, nothing
    // changes.
    for (int row = 0; row < p.media.count(); ++row) {
        if (p.media.MediaList[static_cast<size_t>(row)].Progress.isRunning()) {
            m_sgList->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtCenter);
            m_sgList->selectItem(row);
            return;
        }
    }
}

void MainForm::runFinished()
{
    // The mirror is finished before the statuses and controls are refreshed.
    finishMirror();
    m_model->refreshStatuses();
    EnableControls();
    showRunProgress();
    // The collected failures are shown together and then cleared, so the next run starts with an
    // empty list.
    if (!m_runFailures.empty()) {
        if (!m_failedFilesForm)
            m_failedFilesForm = new FailedFilesForm(this);
        m_failedFilesForm->showFailures(m_runFailures);
        m_runFailures.clear();
    }
    // An output that converted short of its source shows as converted in the list: the bar says
    // which, without a dialog that would hold up the end of the run.
    if (!m_run->warnings().isEmpty()) {
        QList<int> items = m_run->warnings().keys();
        // The warning keys are sorted by row, so the message shows the lowest row's warning and
        // the tooltip lists them in list order.
        std::sort(items.begin(), items.end());
        QStringList lines;
        for (int item : std::as_const(items))
            lines << filenames::forDisplay(m_program->media.MediaList[static_cast<size_t>(item)].Source) +
                         QStringLiteral(": ") + m_run->warnings().value(item);
        QStatusBar* bar = statusBar();
        bar->show();
        bar->showMessage(Translate(QStringLiteral("%1 file(s) converted with a warning")).arg(items.size()) +
                         QStringLiteral(": ") + lines.first());
        bar->setToolTip(lines.join(QLatin1Char('\n')));
    } else {
        // Files written besides the conversions are reported only when no warning took the bar.
        showLibraryFiles();
    }
    // Someone watching the window sees the statuses; someone elsewhere gets one notification.
    if (m_notifier && !isActiveWindow())
        m_notifier->notify(m_run->lastRunCounts(), m_run->outputFolder());
}

void MainForm::showLibraryFiles()
{
    // What the run wrote or left out besides its conversions: the counts in the bar, each file in its tip.
    static const char* const kinds[] = {"Copied", "Cover", "Playlist", "Copied unchanged (lossy source)"};
    QStringList lines;
    int written = 0, failed = 0;
    for (const ExtraResult& result : m_run->extraResults()) {
        // Kept results are neither counted nor listed.
        if (result.outcome == ExtraOutcome::Kept)
            continue;
        const QString file = filenames::forDisplay(result.file.destination);
        if (result.outcome == ExtraOutcome::Failed) {
            ++failed;
            lines << Translate(QStringLiteral("Not written")) + QStringLiteral(": ") + file +
                         QStringLiteral(" (") + result.error + QLatin1Char(')');
        } else {
            ++written;
            lines << Translate(QString::fromLatin1(kinds[static_cast<int>(result.file.kind)])) +
                         QStringLiteral(": ") + file;
        }
    }
    // Left-out rows are sorted so the tooltip follows the list's order.
    QList<int> leftOut = m_run->lossySkipped().values();
    std::sort(leftOut.begin(), leftOut.end());
    for (int item : std::as_const(leftOut))
        lines << Translate(QStringLiteral("Left out (lossy source)")) + QStringLiteral(": ") +
                     filenames::forDisplay(m_program->media.MediaList[static_cast<size_t>(item)].Source);
    // When nothing was written, failed or left out, the bar is left as it is.
    if (lines.isEmpty())
        return;
    QStatusBar* bar = statusBar();
    bar->show();
    // For example, 2 copies, 1 failure and 3 lossy files left out give "2 other file(s) written, 1
    // not written, 3 lossy file(s) left out".
    bar->showMessage(
        Translate(QStringLiteral("%1 other file(s) written, %2 not written, %3 lossy file(s) left out"))
            .arg(written)
            .arg(failed)
            .arg(leftOut.size()));
    bar->setToolTip(lines.join(QLatin1Char('\n')));
}

void MainForm::openFolder(const QString& folder)
{
    // An empty folder is ignored.
    if (!folder.isEmpty())
        m_urlOpener->openUrl(QUrl::fromLocalFile(folder));
}

bool MainForm::shutDown()
{
    Program& p = *m_program;
    // The output folder and the settings are saved before the power-off call, in case the program
    // does not get to close on its own.
    p.folders.OutputPath = m_edDestinationFolder->text();
    p.saveSettings();
    const Status poweringOff = m_powerOff();
    if (poweringOff)
        return true;
    // A failure with no message leaves no history entry, and false is returned either way.
    if (!poweringOff.error().isEmpty())
        AddHistoryEntry(poweringOff.error());
    return false;
}

void MainForm::ShutdownComputer1Click()
{
    // The menu choice is copied onto the checkbox, so both show the same.
    chShutDownPC->setChecked(ShutdownComputer1->isChecked());
}

void MainForm::EnableControls()
{
    const Program& p = *m_program;
    CommandInputs in;
    in.listEmpty = p.media.count() == 0;
    in.anyChecked = std::any_of(p.media.MediaList.begin(), p.media.MediaList.end(),
                                [](const MediaFile& item) { return item.Checked; });
    in.run = m_runPhase;
    in.dvdMode = p.dvd.active();
    // commandStates reduces the list, the run phase and DVD mode to the enabled states used below.
    const CommandStates s = commandStates(in);

    for (QWidget* w : std::initializer_list<QWidget*>{spSkinSpeedButton1, m_profileField, SettingsButton,
                                                      chApplyToAll, m_edDestinationFolder, FindTargetButton})
        w->setEnabled(s.general);
    Openvideo1->setEnabled(s.general);
    AddFolder1->setEnabled(s.general);
    m_browseFolderAction->setEnabled(s.general);
    // The list stays readable while a run goes on: it scrolls and selects, only its editing stops.
    m_sgList->setReadOnly(!s.general);
    // Outside general mode the item controls are turned off. Otherwise they are refilled for the
    // current row, which gives each control its own enabled state.
    if (!s.general) {
        for (QWidget* w : std::initializer_list<QWidget*>{cboAudio, cboSubtitle, chkDeinterlace})
            w->setEnabled(false);
    } else if (const int row = m_sgList->currentItem(); row >= 0 && row < p.media.count()) {
        showItemControls(row);
    }
    // Drops are refused while controls are locked and after CloseDone is set.
    setAcceptDrops(s.general && !m_program->CloseDone);

    for (QAction* a :
         {ItemRename, ClipVideo2, EditVideo2, Joinall1, FileInformation2, PopRename, PopTrim, PopEdit,
          PopJoin, PopProperties, DvdPopRename, DvdPopTrim, DvdPopEdit, DvdPopJoin, DvdPopInfo})
        a->setEnabled(s.items);
    for (QToolButton* b : {spSkinSpeedButton8, spSkinSpeedButton4, spSkinSpeedButton6, spSkinSpeedButton10})
        b->setEnabled(s.items);
    for (QAction* a : {ItemRemove, ItemClearAll, PopRemove, PopClearAll, PopMoveUp, PopMoveDown})
        a->setEnabled(s.fileItems);
    spSkinSpeedButton2->setEnabled(s.fileItems);
    m_preview->setControlsEnabled(s.general);
    m_preview->setSnapshotEnabled(s.items);

    // The combined button and its shortcut are enabled whenever either converting or pausing is
    // allowed.
    Convert1->setEnabled(s.convert);
    Pause1->setEnabled(s.pause);
    Stop1->setEnabled(s.stop);
    ShowConverting1->setEnabled(s.stop);
    spSkinSpeedButton9->setEnabled(s.stop);
    spSkinSpeedButton7->setEnabled(s.convert || s.pause);
    ConvertPauseShortcut->setEnabled(s.convert || s.pause);

    // The join ends in several ways (Clear All, a run of one checked item, a file of another kind);
    // the captions say where it stands now.
    setJoinCaptions();

    // A list with items always shows the list page.
    if (!in.listEmpty)
        m_listPages->setCurrentWidget(m_sgList);
}

// The output settings.

void MainForm::showProfileField()
{
    // The catalogue gives the field's title and icon for the current format.
    const ProfileFieldView view = m_program->catalogue.profileField();
    m_profileField->setText(view.title);
    m_profileField->setToolTip(view.title);
    // Read as "Profile: MP3 - ...", not as the format alone.
    m_profileField->setAccessibleName(withoutMnemonic(spSkinStdLabel1->text()) + u' ' + view.title);
    // A null image gives an empty icon, which clears any icon left from before.
    m_profileField->setIcon(view.profileIcon.isNull() ? QIcon()
                                                      : QIcon(QPixmap::fromImage(view.profileIcon)));
}

void MainForm::SettingsButtonClick()
{
    AddHistoryEntry(QStringLiteral("Advanced... is clicked."));
    // fillProfileSettings is relied on to make the settings form the first time, before it is
    // opened.
    if (!m_settingsForm)
        fillProfileSettings();
    m_settingsForm->exec();
}

void MainForm::BrowseFolderClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, Translate(QStringLiteral("Choose folder")),
                                                             m_edDestinationFolder->text());
    if (folder.isEmpty())
        return;
    // The field and the folder setting are both set, so a settings save also keeps the choice.
    m_edDestinationFolder->setText(folder);
    m_program->folders.OutputPath = folder;
}

void MainForm::FindTargetButtonClick()
{
    AddHistoryEntry(QStringLiteral("Open is clicked."));
    // The folder typed in the field is opened; an empty field does nothing.
    openFolder(m_edDestinationFolder->text());
}

// Tools and Help.

void MainForm::Exit1Click()
{
    AddHistoryEntry(QStringLiteral("File -> Exit is chosen"));
    close();
}

void MainForm::Preferences1Click()
{
    AddHistoryEntry(QStringLiteral("Tools -> Preferences is chosen in main menu."));
    Program& p = *m_program;
    // The dialog is given a snapshot of the current values, and nothing changes unless it is
    // accepted.
    Preferences current;
    current.OutputPath = m_edDestinationFolder->text();
    current.TempFilesFolder = p.folders.TempFilesFolder;
    current.language = p.settings.language;
    current.UseAllCPUs = p.settings.UseAllCPUs;
    current.CustomCPUNumber = p.settings.CustomCPUNumber;
    current.ShutdownComputer = ShutdownComputer1->isChecked();
    current.OpenOutputFolder = OpenOutputFolder1->isChecked();
    current.KeepFolderStructure = p.settings.KeepFolderStructure;
    current.OutputNamePattern = p.settings.OutputNamePattern;
    current.SkipExistingOutputs = p.settings.SkipExistingOutputs;
    current.KeepFileDates = p.settings.KeepFileDates;
    current.SplitLongAudio = p.settings.SplitLongAudio;
    current.SplitCueImages = p.settings.SplitCueImages;
    current.loudness = p.settings.loudness;
    current.library = p.settings.library;
    current.Mirror = p.settings.Mirror;
    current.MirrorDeletes = p.settings.MirrorDeletes;
    // The CPU count and the language names are passed so the dialog can offer them.
    PreferForm form(current, p.CpuCount, p.translation.languageNames(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    const Preferences chosen = form.values();
    p.folders.OutputPath = chosen.OutputPath;
    m_edDestinationFolder->setText(chosen.OutputPath);
    p.folders.TempFilesFolder = chosen.TempFilesFolder;
    p.settings.language = chosen.language;
    p.settings.UseAllCPUs = chosen.UseAllCPUs;
    p.settings.CustomCPUNumber = chosen.CustomCPUNumber;
    p.settings.KeepFolderStructure = chosen.KeepFolderStructure;
    p.settings.OutputNamePattern = chosen.OutputNamePattern;
    p.settings.SkipExistingOutputs = chosen.SkipExistingOutputs;
    p.settings.KeepFileDates = chosen.KeepFileDates;
    p.settings.SplitLongAudio = chosen.SplitLongAudio;
    p.settings.SplitCueImages = chosen.SplitCueImages;
    p.settings.loudness = chosen.loudness;
    p.settings.library = chosen.library;
    p.settings.Mirror = chosen.Mirror;
    p.settings.MirrorDeletes = chosen.MirrorDeletes;
    // The actions are triggered rather than just set, so their own handlers run;
    // ShutdownComputer1Click then keeps the checkbox matching.
    if (ShutdownComputer1->isChecked() != chosen.ShutdownComputer)
        ShutdownComputer1->trigger();
    if (OpenOutputFolder1->isChecked() != chosen.OpenOutputFolder)
        OpenOutputFolder1->trigger();
}

void MainForm::Help2Click()
{
    AddHistoryEntry(QStringLiteral("Help -> Online guide is chosen in main menu."));
    // The guide address comes from the web settings.
    m_urlOpener->openUrl(QUrl(m_program->settings.web.GuideAddress));
}

void MainForm::LikeButtonClick()
{
    AddHistoryEntry(QStringLiteral("Tell a Friend -> On Facebook is chosen in main menu."));
    // The share links are built from the web settings.
    m_urlOpener->openUrl(facebookShareUrl(m_program->settings.web));
}

void MainForm::TweetButtonClick()
{
    AddHistoryEntry(QStringLiteral("Tell a Friend -> On Twitter is chosen in main menu."));
    m_urlOpener->openUrl(twitterShareUrl(m_program->settings.web));
}

void MainForm::About1Click()
{
    AddHistoryEntry(QStringLiteral("Help -> About is chosen in main menu."));
    // The about window gets the skin's logo and accent colour, and opens its links through the
    // same URL opener.
    AboutForm form(m_program->settings.web, m_skin->picture(SkinPicture::Logo), *m_urlOpener,
                   m_skin->colours().accent, this);
    form.exec();
}

} // namespace wavelorn
