// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"

#include <QStringList>

#include <chrono>
#include <vector>

namespace wavelorn::cli {

// Where an item stands in a run, read from its status as the run control sets it.
enum class ItemPhase { Outside, Waiting, Running, Converted, Failed, Skipped, Cancelled };
ItemPhase itemPhase(const MediaFile& item);
bool hasEnded(ItemPhase phase);

struct TerminalSize {
    int columns = 80;
    int rows = 24;

    bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal on `fd`; 80 columns or 24 rows where it tells none.
TerminalSize terminalSize(int fd);

// What one refresh shows on a terminal: the lines of the items that ended since the last refresh,
// printed once above the live area, and the live area itself: a bar per running item as far as the
// rows allow, a line counting the running items left out, and the summary last. No line is wider
// than the terminal, and the live area leaves the screen's top row to what scrolled away.
struct ProgressFrame {
    QStringList ended;
    QStringList live;
};

// Decides each refresh from the items' statuses and the terminal's size, with no terminal. It
// remembers which ended items were printed, so that each is printed once; again only when it ends
// differently, as when an item that reached 100 % fails while its tags are written.
class ProgressLayout {
public:
    // `elapsedSeconds` above 0 adds the run's pace to the summary (see pace()).
    ProgressFrame next(const std::vector<MediaFile>& items, TerminalSize size, double elapsedSeconds = 0);

    // "12 of 1000 converted, 2 running, 1 failed, 985 waiting": the counts that are not zero, over
    // the items that take part in the run.
    static QString summary(const std::vector<MediaFile>& items);
    // "0:12, 3.4x real time, about 0:30 left": the time since the start, the length of media converted
    // per second of it, and the time the rest takes at that speed; the time alone while no item has
    // a known length or nothing is done yet.
    static QString pace(const std::vector<MediaFile>& items, double elapsedSeconds);

private:
    std::vector<ItemPhase> m_printed; // per item: the ended phase last printed, or Outside
    std::vector<bool> m_started;      // per item: seen running
    std::vector<float> m_reached;     // per item: the last percentage seen running
};

// The bytes that bring a terminal from the frame shown last to the next one. The cursor stays on the
// live area's last line, so the area is reached again by moving up at most its height less one.
// Ended lines are written once and scroll away; within a live area of unchanged shape only the lines
// that changed are rewritten.
class LiveArea {
public:
    QString draw(const ProgressFrame& frame, TerminalSize size);
    // Takes the live area off the screen and leaves the cursor where its first line was, so that a
    // message printed now stands above the area that the next draw brings back.
    QString clear();
    // The frame drawn for good, and the cursor on a new line after it.
    QString close(const ProgressFrame& frame, TerminalSize size);
    bool shown() const { return !m_shown.isEmpty(); }

private:
    QString toTop() const;

    QStringList m_shown; // the live area's lines as on the screen
    TerminalSize m_size;
};

// Shows the items' statuses on the standard error: on a terminal the ended items once and the running
// ones in a live area redrawn in place; a plain line per finished item when it goes to a file or a
// pipe, or to a terminal that moves no cursor (TERM=dumb). User interface thread only.
class TerminalProgress {
public:
    enum Output {
        Silent,
        Plain,
        PlainWithPercentages, // also the running items' percentages at each refresh
        Live,
    };
    // Live on a terminal that takes cursor movements, else Plain.
    static Output forStandardError();

    TerminalProgress(const MediaListState& list, Output output);
    // The statuses changed.
    void update();
    // The run's half-second refresh of the running items' percentages.
    void progressRefreshed();
    // Before a message is printed to the same terminal in the middle of a run: the live area goes,
    // and update() draws it again under the message. False when no live area was on the screen.
    bool clearLiveArea();
    // The last refresh: the items that ended are printed, and the live area goes, for the summary.
    void finish();
    double elapsedSeconds() const;

    // One item's bar line, e.g. "song.mp3  [##########..........]  50.00%"; the title is cut or
    // padded to `titleColumns`.
    static QString barLine(const QString& title, float percent, const QString& status, int width,
                           int titleColumns = 32);

private:
    // Plain output prints the running items' percentages at a progress refresh only.
    void show(bool progressRefresh);

    const MediaListState& m_list;
    Output m_output;
    ProgressLayout m_layout;
    ProgressLayout m_plainLayout; // which ended items were printed as plain lines
    LiveArea m_area;
    QStringList m_lastStatus;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace wavelorn::cli
