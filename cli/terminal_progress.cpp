// SPDX-License-Identifier: GPL-3.0-or-later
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
    std::fputs(filenames::escaped(text).toUtf8().constData(), stderr);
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
// `reached`: how far a failed or stopped item had come, shown where it stopped. `titles`: the columns
// the longest title takes, which the titles get as far as the terminal's width allows.
QString itemLine(const MediaFile& item, ItemPhase phase, int columns, float reached, int titles)
{
    const bool converted = phase == ItemPhase::Converted;
    const bool cutShort = (phase == ItemPhase::Failed || phase == ItemPhase::Cancelled) && reached > 0.0f;
    const QString status =
        converted  ? QStringLiteral("100%")
        : cutShort ? item.Progress.text() + QStringLiteral(" at %1%").arg(double(reached), 0, 'f', 2)
                   : item.Progress.text();
    // Room for a percentage at least, so that the bars of running and ended items stay in line.
    const int fixed = kFrameColumns + std::max(kPercentColumns, terminalColumns(terminalText(status)));
    const int wanted = std::max(kTitleColumns, titles);
    const int bar = std::clamp(columns - fixed - wanted, kNarrowestBar, kBarWidth);
    const int title = std::clamp(columns - fixed - bar, kNarrowestTitle, wanted);
    const float percent = converted ? 100.0f : cutShort ? reached : item.Progress.percent();
    const QString line = TerminalProgress::barLine(item.DestinationTitle, percent, status, bar, title);
    return cutToColumns(line, columns);
}

QString clockText(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The length of media an item converts, in seconds; 0 when unknown.
double itemSeconds(const MediaFile& item)
{
    const int64_t length = item.Trim.TrimmedLength > 0 ? item.Trim.TrimmedLength : item.Trim.SourceLength;
    return static_cast<double>(std::max<int64_t>(0, length)) / 1e6;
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

QString ProgressLayout::pace(const std::vector<MediaFile>& items, double elapsedSeconds)
{
    double done = 0, total = 0;
    for (const MediaFile& item : items) {
        const ItemPhase phase = itemPhase(item);
        if (phase == ItemPhase::Outside || phase == ItemPhase::Skipped)
            continue;
        const double length = itemSeconds(item);
        total += length;
        if (phase == ItemPhase::Converted)
            done += length;
        else if (phase == ItemPhase::Running)
            done += length * std::clamp(double(item.Progress.percent()), 0.0, 100.0) / 100.0;
    }
    QString text = clockText(elapsedSeconds);
    if (done <= 0 || elapsedSeconds < 0.1)
        return text;
    const double speed = done / elapsedSeconds;
    text += QStringLiteral(", %1× real time").arg(speed, 0, 'f', speed < 10 ? 1 : 0);
    if (total > done)
        text += QStringLiteral(", about %1 left").arg(clockText((total - done) / speed));
    return text;
}

ProgressFrame ProgressLayout::next(const std::vector<MediaFile>& items, TerminalSize size,
                                   double elapsedSeconds)
{
    const int columns = std::max(1, size.columns);
    m_printed.resize(items.size(), ItemPhase::Outside);
    m_started.resize(items.size(), false);
    m_reached.resize(items.size(), 0.0f);
    int titles = 0;
    for (const MediaFile& item : items)
        titles = std::max(titles, terminalColumns(terminalText(filenames::escaped(item.DestinationTitle))));
    ProgressFrame frame;
    std::vector<size_t> running;
    for (size_t index = 0; index < items.size(); ++index) {
        const ItemPhase phase = itemPhase(items[index]);
        if (phase == ItemPhase::Running) {
            running.push_back(index);
            m_started[index] = true;
            m_reached[index] = items[index].Progress.percent();
        }
        if (!hasEnded(phase)) {
            m_printed[index] = ItemPhase::Outside;
        } else if (phase == ItemPhase::Cancelled && !m_started[index]) {
            // A stop cancels every file that never started; a line for each would bury the ones that
            // did. The summary counts them.
            m_printed[index] = phase;
        } else if (m_printed[index] != phase) {
            frame.ended << itemLine(items[index], phase, columns, m_reached[index], titles);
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
        frame.live << itemLine(items[index], ItemPhase::Running, columns, 0.0f, titles);
    }
    if (bars < count && room > 0)
        frame.live << cutToColumns(QStringLiteral("\u2026 and %1 more running").arg(count - bars), columns);
    frame.live << cutToColumns(elapsedSeconds > 0
                                   ? summary(items) + QStringLiteral(", ") + pace(items, elapsedSeconds)
                                   : summary(items),
                               columns);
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

TerminalProgress::Output TerminalProgress::forStandardError()
{
    // A terminal that cannot move its cursor would show every redraw as lines of escape codes.
    const QByteArray term = qgetenv("TERM");
    return isatty(STDERR_FILENO) == 1 && term != "dumb" ? Live : Plain;
}

TerminalProgress::TerminalProgress(const MediaListState& list, Output output)
    : m_list(list), m_output(output), m_start(std::chrono::steady_clock::now())
{
}

double TerminalProgress::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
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
    if (m_output == Silent)
        return;
    if (m_output == Live) {
        const TerminalSize size = terminalSize(STDERR_FILENO);
        write(m_area.draw(m_layout.next(m_list.MediaList, size, elapsedSeconds()), size));
        std::fflush(stderr);
        return;
    }
    if (m_lastStatus.size() != m_list.count())
        m_lastStatus = QStringList(m_list.count(), QString());
    // The plain line of each item that ended, once, as "title: status" with no bar.
    const ProgressFrame frame = m_plainLayout.next(m_list.MediaList, {1 << 20, 24});
    for (const QString& line : frame.ended) {
        const qsizetype bar = line.lastIndexOf(QStringLiteral("  ["));
        const qsizetype status = line.lastIndexOf(QStringLiteral("]  "));
        if (bar >= 0 && status > bar)
            write(line.left(bar).trimmed() + QStringLiteral(": ") + line.mid(status + 3) + QLatin1Char('\n'));
    }
    if (m_output == PlainWithPercentages)
        for (int i = 0; i < m_list.count(); ++i) {
            const MediaFile& item = m_list.MediaList[static_cast<size_t>(i)];
            // A running item's percentage moves with every step: it is printed at the refresh only, so
            // that a long run writes a line per item and half second at most.
            if (!item.Progress.isRunning() || !progressRefresh)
                continue;
            const QString status = item.Progress.text();
            if (status != m_lastStatus[i])
                write(terminalText(item.DestinationTitle) + QStringLiteral(": ") + terminalText(status) +
                      QLatin1Char('\n'));
            m_lastStatus[i] = status;
        }
    std::fflush(stderr);
}

bool TerminalProgress::clearLiveArea()
{
    if (m_output != Live || !m_area.shown())
        return false;
    write(m_area.clear());
    std::fflush(stderr);
    return true;
}

void TerminalProgress::finish()
{
    if (m_output != Live) {
        update();
        return;
    }
    // A run that never started drew nothing, and leaves nothing.
    if (!m_area.shown())
        return;
    // The ended items stay; the live area gives its place to the run's summary.
    const TerminalSize size = terminalSize(STDERR_FILENO);
    write(m_area.draw(m_layout.next(m_list.MediaList, size, elapsedSeconds()), size) + m_area.clear());
    std::fflush(stderr);
}

} // namespace wavelorn::cli
