#include "terminal_progress.h"

#include "terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/file_names.h"

namespace wavelorn::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr int kTitleColumns = 32;
constexpr int kNarrowestBar = 10;
constexpr int kNarrowestTitle = 12;
constexpr int kFrameColumns = 6;   // "  [" and "]  " round the bar
constexpr int kPercentColumns = 7; // "100.00%"

void write(const QString& text)
{
    // A title made from a file name may hold bytes that are not UTF-8: escaped, never raw.
    std::fputs(filenames::escaped(text).toUtf8().constData(), stdout);
}

QString cursorUp(int lines)
{
    return lines > 0 ? QStringLiteral("\x1b[%1A").arg(lines) : QString();
}

QString cursorDown(int lines)
{
    return lines > 0 ? QStringLiteral("\x1b[%1B").arg(lines) : QString();
}

// An item's line: its bar, and for an item that reached its end the words of that end. An item counts
// as converted at 100 % while its task or the join still runs, so its end is written here. On a
// narrow terminal the bar gives way first and then the title, so that the status stays in sight; what
// still does not fit is cut.
QString itemLine(const MediaFile& item, ItemPhase phase, int columns)
{
    const bool converted = phase == ItemPhase::Converted;
    const QString status = converted ? QStringLiteral("100%") : item.Progress.text();
    // Room for a percentage at least, so that the bars of running and ended items stay in line.
    const int fixed = kFrameColumns + std::max(kPercentColumns, terminalColumns(terminalText(status)));
    const int bar = std::clamp(columns - fixed - kTitleColumns, kNarrowestBar, kBarWidth);
    const int title = std::clamp(columns - fixed - bar, kNarrowestTitle, kTitleColumns);
    const QString line = TerminalProgress::barLine(
        item.DestinationTitle, converted ? 100.0f : item.Progress.percent(), status, bar, title);
    return cutToColumns(line, columns);
}

struct PhaseCounts {
    int total = 0;
    int waiting = 0;
    int running = 0;
    int converted = 0;
    int failed = 0;
    int skipped = 0;
    int cancelled = 0;
};

PhaseCounts countPhases(const std::vector<MediaFile>& items)
{
    PhaseCounts counts;
    for (const MediaFile& item : items) {
        switch (itemPhase(item)) {
        case ItemPhase::Outside:
            continue;
        case ItemPhase::Waiting:
            ++counts.waiting;
            break;
        case ItemPhase::Running:
            ++counts.running;
            break;
        case ItemPhase::Converted:
            ++counts.converted;
            break;
        case ItemPhase::Failed:
            ++counts.failed;
            break;
        case ItemPhase::Skipped:
            ++counts.skipped;
            break;
        case ItemPhase::Cancelled:
            ++counts.cancelled;
            break;
        }
        ++counts.total;
    }
    return counts;
}

} // namespace

ItemPhase itemPhase(const MediaFile& item)
{
    if (item.isConverted())
        return ItemPhase::Converted;
    switch (item.Progress.state()) {
    case ItemStatus::State::Skipped:
        return ItemPhase::Skipped;
    case ItemStatus::State::Failed:
        return ItemPhase::Failed;
    case ItemStatus::State::Cancelled:
        return ItemPhase::Cancelled;
    default:
        break;
    }
    if (item.Progress.percent() > 0.0f)
        return ItemPhase::Running;
    return item.Checked ? ItemPhase::Waiting : ItemPhase::Outside;
}

bool hasEnded(ItemPhase phase)
{
    return phase == ItemPhase::Converted || phase == ItemPhase::Failed || phase == ItemPhase::Skipped ||
           phase == ItemPhase::Cancelled;
}

TerminalSize terminalSize(int fd)
{
    TerminalSize size;
    winsize window{};
    if (ioctl(fd, TIOCGWINSZ, &window) != 0)
        return size;
    if (window.ws_col > 0)
        size.columns = window.ws_col;
    if (window.ws_row > 0)
        size.rows = window.ws_row;
    return size;
}

QString ProgressLayout::summary(const std::vector<MediaFile>& items)
{
    const PhaseCounts counts = countPhases(items);
    QString text = QStringLiteral("%1 of %2 converted").arg(counts.converted).arg(counts.total);
    const std::pair<int, const char*> parts[] = {{counts.running, "running"},
                                                 {counts.failed, "failed"},
                                                 {counts.skipped, "skipped"},
                                                 {counts.cancelled, "cancelled"},
                                                 {counts.waiting, "waiting"}};
    for (const auto& [count, word] : parts)
        if (count > 0)
            text += QStringLiteral(", %1 %2").arg(count).arg(QLatin1String(word));
    return text;
}

ProgressFrame ProgressLayout::next(const std::vector<MediaFile>& items, TerminalSize size)
{
    const int columns = std::max(1, size.columns);
    m_printed.resize(items.size(), ItemPhase::Outside);
    m_started.resize(items.size(), false);
    ProgressFrame frame;
    std::vector<size_t> running;
    for (size_t index = 0; index < items.size(); ++index) {
        const ItemPhase phase = itemPhase(items[index]);
        if (phase == ItemPhase::Running) {
            running.push_back(index);
            m_started[index] = true;
        }
        if (!hasEnded(phase)) {
            m_printed[index] = ItemPhase::Outside;
        } else if (phase == ItemPhase::Cancelled && !m_started[index]) {
            // A stop cancels every file that never started; a line for each would bury the ones that
            // did. The summary counts them.
            m_printed[index] = phase;
        } else if (m_printed[index] != phase) {
            frame.ended << itemLine(items[index], phase, columns);
            m_printed[index] = phase;
        }
    }
    // One row stays for the summary and one above the area, so that the area fits the screen whole
    // and cursor movements never stop at its top.
    const int room = std::max(0, size.rows - 2);
    const int count = static_cast<int>(running.size());
    const int bars = count <= room ? count : std::max(0, room - 1);
    for (int n = 0; n < bars; ++n) {
        const size_t index = running[static_cast<size_t>(n)];
        frame.live << itemLine(items[index], ItemPhase::Running, columns);
    }
    if (bars < count && room > 0)
        frame.live << cutToColumns(QStringLiteral("\u2026 and %1 more running").arg(count - bars), columns);
    frame.live << cutToColumns(summary(items), columns);
    return frame;
}

QString LiveArea::toTop() const
{
    return m_shown.isEmpty() ? QStringLiteral("\r")
                             : cursorUp(static_cast<int>(m_shown.size()) - 1) + QLatin1Char('\r');
}

QString LiveArea::draw(const ProgressFrame& frame, TerminalSize size)
{
    QString out;
    const bool sameShape =
        !m_shown.isEmpty() && frame.ended.isEmpty() && frame.live.size() == m_shown.size() && size == m_size;
    if (sameShape) {
        const int last = static_cast<int>(m_shown.size()) - 1;
        int row = last;
        for (int line = 0; line <= last; ++line) {
            if (frame.live[line] == m_shown[line])
                continue;
            out += (line < row ? cursorUp(row - line) : cursorDown(line - row)) +
                   QStringLiteral("\r\x1b[2K") + frame.live[line];
            row = line;
        }
        out += cursorDown(last - row);
    } else {
        // The screen below the area's top is cleared whole: the area may have shrunk.
        out += toTop() + QStringLiteral("\x1b[J");
        for (const QString& line : frame.ended)
            out += line + QLatin1Char('\n');
        out += frame.live.join(QLatin1Char('\n'));
    }
    m_shown = frame.live;
    m_size = size;
    return out;
}

QString LiveArea::clear()
{
    if (m_shown.isEmpty())
        return {};
    const QString out = toTop() + QStringLiteral("\x1b[J");
    m_shown.clear();
    return out;
}

QString LiveArea::close(const ProgressFrame& frame, TerminalSize size)
{
    const QString out = draw(frame, size) + QLatin1Char('\n');
    m_shown.clear();
    return out;
}

TerminalProgress::TerminalProgress(const MediaListState& list)
    : m_list(list), m_terminal(isatty(STDOUT_FILENO) == 1)
{
}

QString TerminalProgress::barLine(const QString& title, float percent, const QString& status, int width,
                                  int titleColumns)
{
    const float clamped = std::clamp(percent, 0.0f, 100.0f);
    const int filled = static_cast<int>(clamped * static_cast<float>(width) / 100.0f);
    // Cut and padded by the columns the terminal gives the title, so that wide characters keep the
    // bars in line and no character is split.
    QString shownTitle = terminalText(filenames::escaped(title));
    if (terminalColumns(shownTitle) > titleColumns)
        shownTitle = cutToColumns(shownTitle, titleColumns - 1) + QChar(0x2026);
    shownTitle += QString(std::max(0, titleColumns - terminalColumns(shownTitle)), QLatin1Char(' '));
    // In one pass: a title such as "100%2 mix" must not take the place markers that follow it.
    return QStringLiteral("%1  [%2%3]  %4")
        .arg(shownTitle, QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')),
             terminalText(status));
}

void TerminalProgress::update()
{
    show(false);
}

void TerminalProgress::progressRefreshed()
{
    show(true);
}

void TerminalProgress::show(bool progressRefresh)
{
    if (m_terminal) {
        const TerminalSize size = terminalSize(STDOUT_FILENO);
        write(m_area.draw(m_layout.next(m_list.MediaList, size), size));
        std::fflush(stdout);
        return;
    }
    if (m_lastStatus.size() != m_list.count())
        m_lastStatus = QStringList(m_list.count(), QString());
    for (int i = 0; i < m_list.count(); ++i) {
        const MediaFile& item = m_list.MediaList[static_cast<size_t>(i)];
        // A running item's percentage moves with every step: it is printed at the refresh only, so
        // that a long run writes a line per item and half second at most.
        if (item.Progress.isRunning() && !progressRefresh)
            continue;
        const QString status = item.Progress.text();
        if (status != m_lastStatus[i])
            write(terminalText(item.DestinationTitle) + QStringLiteral(": ") + terminalText(status) +
                  QLatin1Char('\n'));
        m_lastStatus[i] = status;
    }
    std::fflush(stdout);
}

bool TerminalProgress::clearLiveArea()
{
    if (!m_terminal || !m_area.shown())
        return false;
    write(m_area.clear());
    std::fflush(stdout);
    return true;
}

void TerminalProgress::finish()
{
    if (!m_terminal) {
        update();
        return;
    }
    // A run that never started drew nothing, and leaves nothing.
    if (!m_area.shown())
        return;
    const TerminalSize size = terminalSize(STDOUT_FILENO);
    write(m_area.close(m_layout.next(m_list.MediaList, size), size));
    std::fflush(stdout);
}

} // namespace wavelorn::cli
