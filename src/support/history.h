// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace wavelorn {

// What the user did and what went wrong during this run, for the events log and error reports.
// Lines are only ever appended. User-interface thread only.
class ActionHistory {
public:
    using Clock = std::function<QTime()>;

    explicit ActionHistory(Clock clock = {});

    // One entry: the local time in the locale's long time format, "-> ", then the text.
    void addEntry(const QString& text);
    // A line as it is: a separator, an engine's information text, an error text.
    void appendLine(const QString& line);

    const QStringList& lines() const { return m_lines; }

    // The history as the events log window showed it when it was last opened; error reports
    // repeat that copy, not the live history.
    void takeLogSnapshot() { m_logSnapshot = m_lines; }
    const QStringList& logSnapshot() const { return m_logSnapshot; }

    // The locale's long time format without its time-zone part.
    static QString formatTime(const QTime& time);

private:
    Clock m_clock;
    QStringList m_lines;
    QStringList m_logSnapshot;
};

// The program's one history, set at start-up; AddHistoryEntry does nothing before that.
void setCurrentHistory(ActionHistory* history);
ActionHistory* currentHistory();
void AddHistoryEntry(const QString& text);

} // namespace wavelorn
