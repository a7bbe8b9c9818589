#include "terminal_progress.h"

#include "terminal_text.h"

#include <cstdio>
#include <unistd.h>

#include "support/file_names.h"

namespace wavelorn::cli {

namespace {

constexpr int kBarWidth = 30;

void write(const QString& text)
{
    // A title made from a file name may hold bytes that are not UTF-8: escaped, never raw.
    std::fputs(filenames::escaped(text).toUtf8().constData(), stdout);
}

} // namespace

TerminalProgress::TerminalProgress(const MediaListState& list)
    : m_list(list), m_terminal(isatty(STDOUT_FILENO) == 1)
{
}

QString TerminalProgress::barLine(const QString& title, float percent, const QString& status, int width)
{
    const float clamped = std::clamp(percent, 0.0f, 100.0f);
    const int filled = static_cast<int>(clamped * static_cast<float>(width) / 100.0f);
    QString shownTitle = terminalText(title);
    if (shownTitle.size() > 32)
        shownTitle = shownTitle.left(31) + QChar(0x2026);
    return QStringLiteral("%1  [%2%3]  %4")
        .arg(shownTitle, -32)
        .arg(QString(filled, QLatin1Char('#')))
        .arg(QString(width - filled, QLatin1Char('.')))
        .arg(terminalText(status));
}

void TerminalProgress::update()
{
    if (m_lastStatus.size() != m_list.count())
        m_lastStatus = QStringList(m_list.count(), QString());
    if (m_terminal) {
        QString out;
        if (m_drawnLines > 0)
            out += QStringLiteral("\x1b[%1A").arg(m_drawnLines);
        for (const MediaFile& item : m_list.MediaList)
            out += QStringLiteral("\r\x1b[2K") +
                   barLine(item.DestinationTitle, item.StatusS, item.Status, kBarWidth) + QLatin1Char('\n');
        m_drawnLines = m_list.count();
        write(out);
    } else {
        for (int i = 0; i < m_list.count(); ++i) {
            const MediaFile& item = m_list.MediaList[static_cast<size_t>(i)];
            if (item.Status != m_lastStatus[i] && !item.Status.isEmpty())
                write(terminalText(item.DestinationTitle) + QStringLiteral(": ") + terminalText(item.Status) +
                      QLatin1Char('\n'));
        }
    }
    for (int i = 0; i < m_list.count(); ++i)
        m_lastStatus[i] = m_list.MediaList[static_cast<size_t>(i)].Status;
    std::fflush(stdout);
}

void TerminalProgress::finish()
{
    update();
}

} // namespace wavelorn::cli
