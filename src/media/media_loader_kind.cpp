// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader_kind.h"

#include "support/translation.h"

namespace wavelorn {

QString differentMediaQuestion()
{
    return Translate(QStringLiteral("You are going to open the different type of media.")) +
           QLatin1Char('\n') +
           Translate(QStringLiteral("Therefore all records in the table will be cleared."));
}

// otherKind is true for the DVD path when the list holds files, and for the file paths when it
// holds DVD titles. The same kind, or an empty list, proceeds without asking.
MediaKindDecision prepareMediaKind(MediaListState& list, MediaOrigin origin, MediaKindQuestion& question)
{
    MediaKindDecision decision;
    const bool otherKind = origin == MediaOrigin::Dvd ? !list.DVDMode : list.DVDMode;
    if (!otherKind || list.count() == 0)
        return decision;
    if (!question.confirmReplace(differentMediaQuestion())) {
        decision.proceed = false;
        return decision;
    }
    if (origin == MediaOrigin::Drop || origin == MediaOrigin::Recorder)
        list.clear();
    // The download path keeps JoinAllVideos as it is.
    if (origin != MediaOrigin::Download && list.JoinAllVideos) {
        list.JoinAllVideos = false;
        decision.joinCleared = true;
    }
    return decision;
}

void enterFileMode(MediaListState& list)
{
    // A list already in file mode is kept; DVDMode ends false either way.
    if (list.DVDMode && list.count() > 0)
        list.clear();
    list.DVDMode = false;
}

} // namespace wavelorn
