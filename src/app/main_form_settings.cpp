// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the profile settings window: what follows a stored edit, and
// "Save profile as...".

#include "app/main_form.h"
#include "core/program.h"
#include "media/media_list_model.h"
#include "media/media_list_view.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "profiles/settings_form.h"
#include "support/dialogs.h"
#include "support/history.h"
#include "support/translation.h"

namespace wavelorn {

// After "OK" of the settings window or a choice in the parameter grid: the edited format is the one
// whose parameters survive a restart, and every item gets its size estimated again.
void MainForm::profileParametersStored()
{
    Program& p = *m_program;
    const FormatPlace edited = p.catalogue.storedCurrent();
    p.settings.lasteditedprofileind = edited.profileIndex;
    p.settings.lasteditedformatind = edited.formatIndex;
    fillProfileSettings();
    for (int row = 0; row < p.media.count(); ++row) {
        MediaFile& item = p.media.MediaList[static_cast<size_t>(row)];
        if (const Format* format = p.catalogue.formatFor(item.OutputFormat))
            EstimateItemSize(item, *format);
        m_model->itemChanged(row);
    }
}

bool MainForm::saveProfileAs(const Format& edited)
{
    AddHistoryEntry(QStringLiteral("Profile Save As... is clicked."));
    Program& p = *m_program;
    const Format* current = p.catalogue.currentFormat();
    if (!current)
        return false;
    QWidget* parent =
        m_settingsForm && m_settingsForm->isVisible() ? static_cast<QWidget*>(m_settingsForm.get()) : this;
    const std::optional<QString> title =
        dialogs::inputText(parent, Translate(QStringLiteral("Save custom profile")),
                           Translate(QStringLiteral("Title")) + u':', current->Title);
    if (!title)
        return false;
    const SaveAsResult made = p.catalogue.saveProfileAs(title->trimmed(), Translate);
    if (made.outcome == SaveAsResult::Refused && !made.message.isEmpty())
        dialogs::message(parent, QMessageBox::Warning, made.message);
    if (made.outcome != SaveAsResult::Saved)
        return false;

    // The copy was taken from the format as stored; the window's choices go into it.
    Format* format = p.catalogue.find(made.id);
    LastEditedParameters::of(edited).applyTo(*format);

    const int row = selectedItem();
    if (row >= 0 && row < p.media.count()) {
        MediaFile& item = p.media.MediaList[static_cast<size_t>(row)];
        item.OutputFormat = made.id;
        EstimateItemSize(item, *format);
        m_model->itemChanged(row);
    }
    // The new format holds the edited values itself.
    p.settings.lasteditedprofileind = -1;
    p.settings.lasteditedformatind = -1;
    showProfileField();
    fillProfileSettings();
    p.saveSettings();
    return true;
}

} // namespace wavelorn
