// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/item_status.h"

#include "support/translation.h"

namespace wavelorn {

// Only Converting shows the stored percentage, with two decimals: 45.5 gives "45.50%". Converted
// shows a fixed "100%", whatever m_percent holds.
QString ItemStatus::text() const
{
    switch (m_state) {
    case State::Ready:
        return Translate(QStringLiteral("Ready"));
    case State::Awaiting:
        return Translate(QStringLiteral("Awaiting..."));
    case State::Converting:
        return QString::number(static_cast<double>(m_percent), 'f', 2) + QLatin1Char('%');
    case State::Joining:
        return Translate(QStringLiteral("Joining..."));
    case State::Converted:
        return QStringLiteral("100%");
    case State::Failed:
        return Translate(QStringLiteral("Failed"));
    case State::Cancelled:
        return QStringLiteral("Cancelled");
    case State::Skipped:
        return Translate(QStringLiteral("Skipped"));
    }
    // Reached only for a value outside the enumerators; it gives an empty string.
    return {};
}

} // namespace wavelorn
