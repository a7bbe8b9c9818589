#pragma once

#include "media/media_item.h"

#include <QStringList>

namespace wavelorn::cli {

// Shows the items' statuses: bars redrawn in place on a terminal, plain lines (one per change)
// when the output goes to a file or a pipe.
class TerminalProgress {
public:
    explicit TerminalProgress(const MediaListState& list);
    void update();
    void finish();

    // One item's bar line, e.g. "song.mp3  [##########..........]  50.00%".
    static QString barLine(const QString& title, float percent, const QString& status, int width);

private:
    const MediaListState& m_list;
    bool m_terminal;
    int m_drawnLines = 0;
    QStringList m_lastStatus;
};

} // namespace wavelorn::cli
