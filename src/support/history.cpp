// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/history.h"

#include "support/file_names.h"

#include <QLocale>
#include <QRegularExpression>

namespace wavelorn {

namespace {
ActionHistory* g_history = nullptr;
}

ActionHistory::ActionHistory(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QTime::currentTime(); };
    m_lines << QStringLiteral("HISTORY:");
}

// The history is read by people and mailed: a byte of a file name that is no text shows as a
// replacement character.
void ActionHistory::addEntry(const QString& text)
{
    m_lines << formatTime(m_clock()) + QStringLiteral("-> ") + filenames::forDisplay(text);
}

void ActionHistory::appendLine(const QString& line)
{
    m_lines << filenames::forDisplay(line);
}

QString ActionHistory::formatTime(const QTime& time)
{
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Qt's long form carries the zone ("t", "tttt"); a history line wants the clock time alone.
    static const QRegularExpression zone(QStringLiteral(R"(\s*\(?t+\)?)"));
    format.remove(zone);
    if (format.trimmed().isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return locale.toString(time, format.trimmed());
}

void setCurrentHistory(ActionHistory* history)
{
    g_history = history;
}

ActionHistory* currentHistory()
{
    return g_history;
}

void AddHistoryEntry(const QString& text)
{
    if (g_history)
        g_history->addEntry(text);
}

} // namespace wavelorn
