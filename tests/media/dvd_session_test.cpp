// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/dvd_session.h"

#include "common/qt_printers.h"
#include "media/dvd_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace wavelorn;

namespace {

// Gives confirmReplace a fixed answer and counts how often it was asked, so a case can tell
// whether the question came at all.
class ScriptedQuestion : public MediaKindQuestion {
public:
    explicit ScriptedQuestion(bool answer) : m_answer(answer) {}
    bool confirmReplace(const QString&) override
    {
        ++asked;
        return m_answer;
    }
    int asked = 0;

private:
    bool m_answer;
};

// Appends a title of `seconds` with its record, as loading a DVD does: unchecked.
void addTitle(MediaListState& list, int index, double seconds)
{
    auto info = std::make_unique<DvdTitleInfo>();
    std::memset(&info->Info, 0, sizeof info->Info);
    info->Info.Length = seconds;
    info->Info.ChapterCount = 1;
    initDvdSelection(*info, index);
    MediaFile& item = list.append();
    item.Source = QStringLiteral("Title%1").arg(index + 1);
    // The trim spans the whole title, with its length in microseconds.
    item.Trim = TrimRange::wholeSource(std::llround(seconds * 1000000.0));
    item.DVDTitleInfo = std::move(info);
}

enum class Start { Empty, Files, JoinedFiles, Dvd };

// Files gives two checked items, JoinedFiles also sets JoinAllVideos, Dvd gives one checked 60 s
// title on /dev/sr0, and Empty gives nothing.
MediaListState startList(Start start)
{
    MediaListState list;
    if (start == Start::Files || start == Start::JoinedFiles) {
        for (const char* name : {"/m/a.mp4", "/m/b.mp4"}) {
            MediaFile& item = list.append();
            item.Source = QString::fromLatin1(name);
            item.Checked = true;
        }
        list.JoinAllVideos = start == Start::JoinedFiles;
    } else if (start == Start::Dvd) {
        list.DVDMode = true;
        list.DVDPath = QStringLiteral("/dev/sr0");
        addTitle(list, 0, 60);
        list.MediaList[0].Checked = true;
    }
    return list;
}

// The list in short: its mode, its DVD, its items' sources and which are checked.
struct Shape {
    bool dvdMode = false;
    QString path;
    QStringList sources;
    std::vector<bool> checked;
    bool joined = false;

    // The defaulted comparison covers all five fields, so EXPECT_EQ checks the mode, path,
    // sources, checks and join together.
    bool operator==(const Shape&) const = default;
};

// checked is indexed alongside sources, so the two must be the same length, as shapeOf keeps them.
void PrintTo(const Shape& s, std::ostream* os)
{
    *os << (s.dvdMode ? "DVD " : "files ") << s.path.toStdString() << " [";
    for (qsizetype i = 0; i < s.sources.size(); ++i)
        *os << (i ? ", " : "") << s.sources[i].toStdString() << (s.checked[size_t(i)] ? " (checked)" : "");
    *os << ']' << (s.joined ? " joined" : "");
}

Shape shapeOf(const MediaListState& list)
{
    Shape s{list.DVDMode, list.DVDPath, {}, {}, list.JoinAllVideos};
    for (const MediaFile& item : list.MediaList) {
        s.sources << item.Source;
        s.checked.push_back(item.Checked);
    }
    return s;
}

} // namespace

// Opening a DVD: the plug-in's count, the question, then (for Load) the titles as loading leaves them
// and the longest one checked.
TEST(DvdSession, OpeningADvd)
{
    const QString disc = QStringLiteral("/media/film");
    const Shape files{false, {}, {QStringLiteral("/m/a.mp4"), QStringLiteral("/m/b.mp4")}, {true, true}};
    Shape joinedFiles = files;
    joinedFiles.joined = true;
    const Shape oldDvd{true, QStringLiteral("/dev/sr0"), {QStringLiteral("Title1")}, {true}};
    // Titles of 3, 10 and 10 seconds: the first of the longest is checked.
    const Shape newDvd{true,
                       disc,
                       {QStringLiteral("Title1"), QStringLiteral("Title2"), QStringLiteral("Title3")},
                       {false, true, false}};
    // The list is switched to the new DVD path but holds no titles.
    const Shape unreadable{true, disc, {}, {}};

    const struct {
        const char* name;
        Start start;
        // A count of 0 or -1 gives NoTitles without asking and leaves the list alone.
        int titleCount;
        bool answer;
        DvdOpening::Outcome outcome;
        int asked;
        // Only the joined-files start reports the join cleared, and only when the DVD actually
        // loads.
        bool joinCleared;
        std::vector<double> titles; // what loading reads, in seconds
        int checkedRow;
        Shape after;
    } cases[] = {
        {"no titles over files: nothing changes, nothing asked",
         Start::Files,
         0,
         true,
         DvdOpening::NoTitles,
         0,
         false,
         {},
         -1,
         files},
        {"no titles over a DVD: it stays",
         Start::Dvd,
         -1,
         true,
         DvdOpening::NoTitles,
         0,
         false,
         {},
         -1,
         oldDvd},
        {"files kept on No",
         Start::JoinedFiles,
         3,
         false,
         DvdOpening::Declined,
         1,
         false,
         {},
         -1,
         joinedFiles},
        {"files replaced on Yes, unjoined",
         Start::JoinedFiles,
         3,
         true,
         DvdOpening::Load,
         1,
         true,
         {3, 10, 10},
         1,
         newDvd},
        {"an empty list is not asked",
         Start::Empty,
         3,
         false,
         DvdOpening::Load,
         0,
         false,
         {3, 10, 10},
         1,
         newDvd},
        {"a DVD replaces a DVD without asking",
         Start::Dvd,
         3,
         false,
         DvdOpening::Load,
         0,
         false,
         {3, 10, 10},
         1,
         newDvd},
        {"no title could be read: an empty DVD list",
         Start::Files,
         2,
         true,
         DvdOpening::Load,
         1,
         false,
         {},
         -1,
         unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaListState list = startList(c.start);
        DvdSession session(list);
        ScriptedQuestion question(c.answer);
        // prepare decides from the title count and the current list whether to ask, and asks at
        // most once.
        const DvdOpening opening = session.prepare(c.titleCount, question);
        EXPECT_EQ(opening.outcome, c.outcome);
        EXPECT_EQ(question.asked, c.asked);
        EXPECT_EQ(opening.joinCleared, c.joinCleared);
        int checked = -1;
        if (opening.outcome == DvdOpening::Load) {
            // begin empties the list and switches it to the disc before any title is added.
            session.begin(disc);
            EXPECT_TRUE(session.active());
            EXPECT_EQ(list.count(), 0);
            EXPECT_TRUE(session.infoText().isEmpty());
            for (size_t i = 0; i < c.titles.size(); ++i)
                addTitle(list, static_cast<int>(i), c.titles[i]);
            // With 3, 10 and 10 seconds, row 1 is checked; with no titles the result is -1.
            checked = session.checkLongestTitle();
            // Asked again, the title stays checked.
            EXPECT_EQ(session.checkLongestTitle(), checked);
        }
        // Cases that do not load keep -1 here.
        EXPECT_EQ(checked, c.checkedRow);
        EXPECT_EQ(shapeOf(list), c.after);
    }
}

// Leaving for files, and what the players open meanwhile.
TEST(DvdSession, LeavingAndTheItemsInputs)
{
    const struct {
        const char* name;
        Start start;
        // Row 1 does not exist in the DVD start, so its input is empty.
        std::vector<QString> inputs; // rows 0 and 1
        bool activeAfterLeaving;
        int countAfterLeaving;
    } cases[] = {
        {"a DVD: titles read through the engine's DVD input",
         Start::Dvd,
         {QStringLiteral("opendvd:/dev/sr0|Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,"
                         "AudioChannels=2,Deinterlace=0"),
          QString()},
         false,
         0},
        {"files: their own paths",
         Start::Files,
         {QStringLiteral("/m/a.mp4"), QStringLiteral("/m/b.mp4")},
         false,
         2},
        {"an empty list", Start::Empty, {QString(), QString()}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaListState list = startList(c.start);
        DvdSession session(list);
        // A negative row gives an empty input.
        EXPECT_EQ(session.input(-1), QString());
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(session.input(row), c.inputs[size_t(row)]) << "row " << row;
        // Leaving empties a DVD list and keeps a list of files as it was.
        session.leave();
        EXPECT_EQ(session.active(), c.activeAfterLeaving);
        EXPECT_EQ(list.count(), c.countAfterLeaving);
        EXPECT_TRUE(session.infoText().isEmpty());
    }

    // A title whose record was lost opens nothing, rather than another title.
    MediaListState list = startList(Start::Dvd);
    // Row 1 is a title with no DVDTitleInfo record.
    list.append().Source = QStringLiteral("Title2");
    EXPECT_EQ(DvdSession(list).input(1), QString());
}
