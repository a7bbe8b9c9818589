// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"

#include "conversion/conversion_request.h"
#include "conversion/library_mirror.h"
#include "conversion/run_control.h"
#include "core/media_paths.h"
#include "core/program.h"
#include "media/media_list_model.h"
#include "support/dialogs.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"

#include <QLineEdit>
#include <QStatusBar>

namespace wavelorn {

// The plan is built and confirmed before anything changes; only after the user agrees do the
// mirror and plan move into the form, the plan's files load into the list and a run starts whose
// hooks record each result into the mirror, and finishMirror closes it all.
void MainForm::mirrorFolder(const QString& folder)
{
    Program& p = *m_program;
    // An earlier plan is dropped first, so an early return below never leaves a stale one behind.
    m_mirrorPlan.reset();
    ConversionRequest request = conversionRequest();
    // The key is taken with mirroring switched on; it comes back empty when no output format is
    // chosen.
    request.choices().mirror = true;
    const QString key = request.mirrorKey();
    if (key.isEmpty()) {
        dialogs::message(this, QMessageBox::Warning,
                         Translate(QStringLiteral("Choose an output format before mirroring a folder.")));
        return;
    }
    const QString output = request.outputFolder();
    if (!filenames::makeFolders(output)) {
        dialogs::message(this, QMessageBox::Warning,
                         Translate(QStringLiteral("Cannot create the output folder")) +
                             QStringLiteral(" \"") + filenames::forDisplay(output) + QLatin1Char('"'));
        return;
    }
    // The files and their paths relative to the folder go into the plan, so each output can be
    // placed by its relative path under the output folder.
    const MediaPaths paths = collectMediaPaths({folder}, {output}, p.settings.SplitCueImages);
    auto mirror = std::make_unique<LibraryMirror>(output, key);
    QString notes;
    // A mirror that fails to open still plans; its error only joins the notes shown to the user.
    if (const Status opened = mirror->open(); !opened)
        notes += QLatin1Char('\n') + opened.error();
    MirrorPlan plan = mirror->plan({folder}, paths.files, paths.relativePaths);
    for (const QString& warning : std::as_const(plan.warnings))
        notes += QLatin1Char('\n') + warning;
    const int removals = static_cast<int>(mirror->removals().size());
    const int copies = p.settings.library.copyExtras
                           ? mirror->companionsToCopy(plan.load, p.settings.library.extrasPatterns)
                           : 0;

    QString text = Translate(QStringLiteral("Mirror of the folder")) + QStringLiteral(" \"") +
                   filenames::forDisplay(folder) + QStringLiteral("\"\n\n") +
                   Translate(QStringLiteral("To convert: %1")).arg(plan.load.size()) + QLatin1Char('\n') +
                   Translate(QStringLiteral("To copy: %1")).arg(copies) + QLatin1Char('\n') +
                   Translate(QStringLiteral("Unchanged, skipped: %1")).arg(plan.unchanged) +
                   QLatin1Char('\n') + Translate(QStringLiteral("To remove: %1")).arg(removals) +
                   QLatin1Char('\n') + notes;
    // Reset here so that a summary with nothing to remove never carries an earlier Yes.
    m_mirrorRemoves = false;
    if (removals > 0) {
        // Nothing is removed without a word from the user: No converts and keeps every output.
        text += QLatin1Char('\n') +
                (p.settings.MirrorDeletes
                     ? Translate(QStringLiteral("Delete the outputs whose songs are gone or were replaced?"))
                     : Translate(QStringLiteral(
                           "Move the outputs whose songs are gone or were replaced to the trash?")));
        const QMessageBox::StandardButton answer =
            dialogs::message(this, QMessageBox::Question, text,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        // Cancel leaves before the mirror is kept, so nothing is converted or removed.
        if (answer == QMessageBox::Cancel)
            return;
        m_mirrorRemoves = answer == QMessageBox::Yes;
    } else if (dialogs::message(this, QMessageBox::Information, text,
                                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    AddHistoryEntry(QStringLiteral("Mirror: %1 to convert, %2 unchanged, %3 to remove")
                        .arg(plan.load.size())
                        .arg(plan.unchanged)
                        .arg(removals));

    // The hooks below test m_mirror, so a callback that comes after finishMirror has reset it does
    // nothing.
    m_mirror = std::move(mirror);
    m_mirrorPlan = std::make_unique<MirrorPlan>(std::move(plan));
    // Only the mirror's files convert in its run: what the list held before stays, unchecked.
    for (MediaFile& item : p.media.MediaList)
        item.Checked = false;
    m_model->listReset();
    // With nothing to convert, finishMirror runs at once and counts as a run that ran, so
    // confirmed removals still happen.
    if (m_mirrorPlan->load.isEmpty()) {
        finishMirror();
        return;
    }
    loadNames(m_mirrorPlan->load, true, m_mirrorPlan->loadRelative);
    // Each converted item is recorded and a save is scheduled, so the record follows the run item
    // by item.
    m_run->setOnItemConverted([this](int item, const QString& written, bool upToDate) {
        if (!m_mirror)
            return;
        m_mirror->recordConverted(m_program->media.MediaList[static_cast<size_t>(item)], written, upToDate);
        m_mirror->saveSoon();
    });
    m_run->setKeptSongs(
        [this](bool withTags) { return m_mirror ? m_mirror->keptSongs(withTags) : QList<PlacedSong>(); });
    m_run->setOnExtraDone([this](const ExtraResult& result) {
        if (!m_mirror)
            return;
        const MediaListState& list = m_program->media;
        const int item = result.file.item;
        // An item index outside the list gives the record no list entry.
        m_mirror->recordExtra(
            result, item >= 0 && item < list.count() ? &list.MediaList[static_cast<size_t>(item)] : nullptr);
        m_mirror->saveSoon();
    });
    StartButtonClick();
    // A run that did not start (nothing loaded, a refused setting) leaves the record as it was.
    if (!m_run->running())
        finishMirror();
}

// The three hooks are cleared first, so no late callback writes into a mirror that is closing.
void MainForm::finishMirror()
{
    if (!m_mirror)
        return;
    m_run->setOnItemConverted({});
    m_run->setOnExtraDone({});
    m_run->setKeptSongs({});
    (void)m_mirror->finish();
    // A run the user stopped, or one that never ran, removes nothing.
    const bool ran = m_mirrorPlan->load.isEmpty() || m_run->lastRunSucceeded();
    MirrorRemovals done;
    // Removal needs both a Yes and a run that ran; the second argument is true when MirrorDeletes
    // is off, which the question offered as moving to the trash.
    if (m_mirrorRemoves && ran)
        done = m_mirror->remove(m_mirror->removals(), !m_program->settings.MirrorDeletes);
    // Only this second finish, after any removals, has its status reported.
    const Status saved = m_mirror->finish();
    for (const QString& warning : std::as_const(done.warnings))
        AddHistoryEntry(warning);
    QString message = Translate(QStringLiteral("Mirror: %1 unchanged, %2 removed"))
                          .arg(m_mirrorPlan->unchanged)
                          .arg(done.removed.size());
    if (!done.warnings.isEmpty())
        message += QStringLiteral("; ") + done.warnings.first();
    if (!saved)
        message += QStringLiteral("; ") + saved.error();
    QStatusBar* bar = statusBar();
    bar->show();
    bar->showMessage(message);
    // The status line shows only the first warning; the tooltip holds them all.
    bar->setToolTip(done.warnings.join(QLatin1Char('\n')));
    // Both are reset, so the hooks' checks fail and the next mirror starts with nothing left over.
    m_mirror.reset();
    m_mirrorPlan.reset();
}

} // namespace wavelorn
