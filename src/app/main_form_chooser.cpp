// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the profile chooser: opening it above the profile field, and what a
// chosen, renamed or removed format changes in the list, the settings and the custom profiles file.
// The catalogue keeps the current format and what the settings remember of it.

#include "app/main_form.h"

#include "core/program.h"
#include "media/media_list_model.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "profiles/param_grid.h"
#include "profiles/profile_chooser_form.h"
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/skin.h"
#include "support/translation.h"

#include <QCheckBox>
#include <QPushButton>

namespace wavelorn {

namespace {

// Every item's size for the format it now converts to.
void estimateAll(MediaListState& media, const Catalogue& catalogue)
{
    for (MediaFile& item : media.MediaList)
        if (const Format* format = catalogue.formatFor(item.OutputFormat))
            EstimateItemSize(item, *format);
}

} // namespace

void MainForm::ProfileFieldClick()
{
    AddHistoryEntry(QStringLiteral("Profile is clicked."));
    // A choice left open in the parameter grid is stored before another format can become current.
    if (m_paramGrid)
        m_paramGrid->closeParams();
    if (!m_proForm) {
        ProFormHandlers handlers;
        handlers.chooseFormat = [this](FormatId format) { chooseFormat(format); };
        handlers.customFormatRenamed = [this] { customFormatRenamed(); };
        handlers.customFormatRemoved = [this] { customFormatRemoved(); };
        m_proForm = new ProForm(m_program->catalogue, *m_skin, std::move(handlers), this);
    }
    m_proForm->popUpAbove(QRect(m_profileField->mapToGlobal(QPoint(0, 0)), m_profileField->size()));
}

void MainForm::chooseFormat(FormatId id)
{
    Program& p = *m_program;
    const Format* format = p.catalogue.find(id);
    if (!format)
        return;
    p.conversionRequest().chooseFormat(id, selectedItem(), chApplyToAll->isChecked());
    showProfileField();
    AddHistoryEntry(QStringLiteral("Profile is chosen: ") + format->Title);
    fillProfileSettings();
    for (int i = 0; i < p.media.count(); ++i)
        m_model->itemChanged(i);
}

void MainForm::customFormatRenamed()
{
    Program& p = *m_program;
    showProfileField();
    for (int i = 0; i < p.media.count(); ++i)
        m_model->itemChanged(i);
    if (const Status saved = p.catalogue.saveCustomProfiles(p.folders.AppDataFolder, Translate); !saved)
        m_errors->report(saved.failure());
}

void MainForm::customFormatRemoved()
{
    Program& p = *m_program;
    Catalogue& c = p.catalogue;
    // Items that held the removed format convert to the first one now: their sizes follow below.
    // Remembered parameters of a custom format belonged to a pair that may now name another one; the
    // custom profiles file keeps that format's values anyway. Those of any other format stay, or its
    // edits would be lost at the next start.
    if (p.settings.lasteditedprofileind == c.CustomProfilesIndex) {
        p.settings.lasteditedprofileind = -1;
        p.settings.lasteditedformatind = -1;
    }
    estimateAll(p.media, c);
    for (int i = 0; i < p.media.count(); ++i)
        m_model->itemChanged(i);
    showProfileField();
    if (const Status saved = c.saveCustomProfiles(p.folders.AppDataFolder, Translate); !saved)
        m_errors->report(saved.failure());
}

} // namespace wavelorn
