// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/sound_notice.h"

#include "engine/player/player.h"
#include "support/history.h"
#include "support/translation.h"

namespace wavelorn {

SoundNotice::SoundNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("SoundNotice"));
    setContentsMargins(8, 0, 8, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header colour with its bottom line: a note beside the picture, not an alarm.
    setStyleSheet(QStringLiteral("QLabel#SoundNotice { background: #ECEEF2; color: #1F2430;"
                                 " border-bottom: 1px solid #D9DCE3; }"));
    // Hidden until follow() finds a sound error on an open player.
    hide();
}

void SoundNotice::translate()
{
    setText(Translate(QStringLiteral("No sound: the sound device could not be opened.")));
    // Taken from the text just set, so the accessible name follows each change of language.
    setAccessibleName(text());
}

void SoundNotice::follow(const engine::player::Player& player)
{
    const QString reason = QString::fromStdString(player.soundError());
    // An empty reason or a closed player hides the line, whatever it showed before.
    if (reason.isEmpty() || !player.isOpen()) {
        hide();
        return;
    }
    // The history gets an entry only for a new reason or when the line comes back from hidden, so
    // repeated follow() calls with the same error while shown add nothing.
    if (reason != m_reason || isHidden())
        AddHistoryEntry(reason);
    m_reason = reason;
    setToolTip(reason);
    // Raised so that it stays above the picture it lies over.
    raise();
    show();
}

} // namespace wavelorn
