// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_progress.h"
#include "terminal_text.h"

#include "common/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>

using namespace wavelorn::cli;
using wavelorn::ItemStatus;
using wavelorn::MediaFile;
using wavelorn::MediaListState;

namespace {

// One item per letter, titled "file<n>": c converted, f failed, s skipped, x cancelled, r running at
// 40 %, w waiting, o not in the run.
std::vector<MediaFile> makeItems(const std::string& phases)
{
    std::vector<MediaFile> items(phases.size());
    for (size_t n = 0; n < phases.size(); ++n)
        items[n].DestinationTitle = QStringLiteral("file%1").arg(n);
    for (size_t n = 0; n < phases.size(); ++n) {
        MediaFile& item = items[n];
        item.Checked = true;
        switch (phases[n]) {
        case 'c':
            item.Progress = ItemStatus::converting(100.0f);
            item.Checked = false;
            break;
        case 'f':
            item.Progress = ItemStatus::failed();
            break;
        case 's':
            item.Progress = ItemStatus::skipped();
            item.Checked = false;
            break;
        case 'x':
            item.Progress = ItemStatus::cancelled();
            break;
        case 'r':
            item.Progress = ItemStatus::converting(40.0f);
            break;
        case 'w':
            item.Progress = ItemStatus::awaiting();
            break;
        default:
            item.Checked = false;
            item.Progress = ItemStatus::ready();
            break;
        }
    }
    return items;
}

std::string repeat(int count, char phase)
{
    return std::string(static_cast<size_t>(count), phase);
}

// The counts of every cursor-up sequence in a terminal's bytes.
std::vector<int> cursorUps(const QString& bytes)
{
    std::vector<int> ups;
    static const QRegularExpression up(QStringLiteral("\x1b\\[(\\d+)A"));
    for (auto match = up.globalMatch(bytes); match.hasNext();)
        ups.push_back(match.next().captured(1).toInt());
    return ups;
}

} // namespace

TEST(TerminalProgress, PhaseFollowsTheRunStates)
{
    const struct {
        ItemStatus status;
        bool checked;
        ItemPhase phase;
    } cases[] = {
        {ItemStatus::ready(), false, ItemPhase::Outside},
        {ItemStatus::ready(), true, ItemPhase::Waiting},
        {ItemStatus::awaiting(), true, ItemPhase::Waiting},
        {ItemStatus::converting(0.5f), true, ItemPhase::Running},
        {ItemStatus::converting(99.99f), true, ItemPhase::Running},
        {ItemStatus::joining(0.5f), true, ItemPhase::Running},
        // Counted converted as soon as it gets there, while the run still lasts.
        {ItemStatus::converting(100.0f), true, ItemPhase::Converted},
        {ItemStatus::converted(), false, ItemPhase::Converted},
        {ItemStatus::cancelled(), false, ItemPhase::Cancelled},
        {ItemStatus::failed(), true, ItemPhase::Failed},
        {ItemStatus::skipped(), false, ItemPhase::Skipped},
    };
    for (const auto& c : cases) {
        MediaFile item;
        item.Progress = c.status;
        item.Checked = c.checked;
        EXPECT_EQ(itemPhase(item), c.phase) << c.status.text().toStdString() << (c.checked ? " checked" : "");
    }
}

TEST(TerminalProgress, LayoutFitsAnyCountInTheTerminal)
{
    const struct {
        const char* name;
        std::string phases;
        TerminalSize size;
        int ended;
        int bars;
        const char* more; // the line counting the running items left out, or null
        const char* summary;
    } cases[] = {
        {"three items", "crw", {80, 24}, 1, 1, nullptr, "1 of 3 converted, 1 running, 1 waiting"},
        {"1000 items, 2 running",
         repeat(10, 'c') + "f" + repeat(2, 'r') + repeat(987, 'w'),
         {80, 24},
         11,
         2,
         nullptr,
         "10 of 1000 converted, 2 running, 1 failed, 987 waiting"},
        {"as many running as fit", repeat(8, 'r'), {80, 10}, 0, 8, nullptr, "0 of 8 converted, 8 running"},
        {"more running than rows",
         repeat(30, 'r') + "cc",
         {80, 10},
         2,
         7,
         "\u2026 and 23 more running",
         "2 of 32 converted, 30 running"},
        {"a two-row terminal", "rrr", {80, 2}, 0, 0, nullptr, "0 of 3 converted, 3 running"},
        {"items outside the run; one cancelled before it started is only counted",
         "osxo",
         {80, 24},
         1,
         0,
         nullptr,
         "0 of 2 converted, 1 skipped, 1 cancelled"},
        {"40 columns", "fcrrw", {40, 24}, 2, 2, nullptr, "1 of 5 converted, 2 running, 1 failed, 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MediaFile> items = makeItems(c.phases);
        ProgressLayout layout;
        const ProgressFrame frame = layout.next(items, c.size);
        EXPECT_EQ(frame.ended.size(), c.ended);
        const int lines = c.bars + (c.more ? 1 : 0) + 1;
        ASSERT_EQ(frame.live.size(), lines) << frame.live.join(QLatin1Char('|')).toStdString();
        EXPECT_LE(lines, std::max(1, c.size.rows - 1));
        EXPECT_EQ(frame.live.last(), QString::fromUtf8(c.summary));
        if (c.more) {
            EXPECT_EQ(frame.live[c.bars], QString::fromUtf8(c.more));
        }
        // Down to 40 columns the status stays in sight.
        for (int n = 0; n < c.bars; ++n)
            EXPECT_TRUE(frame.live[n].endsWith(QStringLiteral("]  40.00%"))) << frame.live[n].toStdString();
        static const QRegularExpression ends(QStringLiteral("\\]  (100%|Failed|Skipped|Cancelled)$"));
        for (const QString& line : frame.ended)
            EXPECT_TRUE(ends.match(line).hasMatch()) << line.toStdString();
        for (const QStringList& group : {frame.ended, frame.live})
            for (const QString& line : group)
                EXPECT_LE(terminalColumns(line), c.size.columns) << line.toStdString();

        // The same statuses again: nothing more above, the same live area.
        const ProgressFrame again = layout.next(items, c.size);
        EXPECT_TRUE(again.ended.isEmpty()) << again.ended.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(again.live, frame.live);
    }
}

TEST(TerminalProgress, EndedItemsArePrintedOnceInTheOrderTheyEnd)
{
    std::vector<MediaFile> items = makeItems(repeat(1000, 'w'));
    ProgressLayout layout;
    EXPECT_TRUE(layout.next(items, {}).ended.isEmpty());

    // An item that reached 100 % while its task still runs is printed as done.
    items[500].Progress = ItemStatus::converting(100.0f);
    QStringList ended = layout.next(items, {}).ended;
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].startsWith(QStringLiteral("file500 ")) &&
                ended[0].endsWith(QStringLiteral("]  100%")))
        << ended[0].toStdString();

    for (const size_t n : {size_t{900}, size_t{3}})
        items[n].Progress = ItemStatus::failed();
    ended = layout.next(items, {}).ended;
    ASSERT_EQ(ended.size(), 2);
    EXPECT_TRUE(ended[0].startsWith(QStringLiteral("file3 ")) &&
                ended[1].startsWith(QStringLiteral("file900 ")));
    EXPECT_TRUE(layout.next(items, {}).ended.isEmpty());

    // An item that ends differently after all is printed again, with its real end.
    items[500].Progress = ItemStatus::failed();
    ended = layout.next(items, {}).ended;
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].startsWith(QStringLiteral("file500 ")) &&
                ended[0].endsWith(QStringLiteral("Failed")));
}

// Output to a file, a pipe or a dumb terminal: a line per item when it ends, and with percentages
// asked for, a running item's percentage at the run's refresh only, however often the statuses change
// in between. A file cut short shows where it stopped.
TEST(TerminalProgress, PlainOutputPrintsALinePerFinishedItem)
{
    const struct {
        TerminalProgress::Output output;
        const char* printed;
    } cases[] = {
        {TerminalProgress::Plain, "two: Failed\nthree: Cancelled at 42.00%\none: 100%\n"},
        {TerminalProgress::PlainWithPercentages,
         "two: Failed\none: 20.00%\nthree: 42.00%\nthree: Cancelled at 42.00%\none: Joining...\none: 100%\n"},
        {TerminalProgress::Silent, ""},
    };
    for (const auto& c : cases) {
        MediaListState list;
        for (const char* title : {"one", "two", "three"}) {
            MediaFile& item = list.append();
            item.DestinationTitle = QString::fromLatin1(title);
            item.Checked = true;
            item.Progress = ItemStatus::awaiting();
        }
        testing::internal::CaptureStderr();
        TerminalProgress progress(list, c.output);
        progress.update();
        list.MediaList[0].Progress = ItemStatus::converting(12.5f);
        progress.update();
        list.MediaList[0].Progress = ItemStatus::converting(20.0f);
        list.MediaList[1].Progress = ItemStatus::failed();
        list.MediaList[2].Progress = ItemStatus::converting(42.0f);
        progress.update();
        progress.progressRefreshed();
        progress.progressRefreshed();
        list.MediaList[2].Progress = ItemStatus::cancelled();
        progress.update();
        list.MediaList[0].Progress = ItemStatus::joining(30.0f);
        progress.update();
        progress.progressRefreshed();
        list.MediaList[0].Progress = ItemStatus::joining(60.0f);
        progress.progressRefreshed();
        list.MediaList[0].Progress = ItemStatus::converted();
        progress.finish();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
    }
}

// The summary's pace: time since the start, speed against the media's length, and the time left.
TEST(TerminalProgress, PaceFromTheMediaConverted)
{
    std::vector<MediaFile> items = makeItems("crw");
    for (MediaFile& item : items)
        item.Trim = wavelorn::TrimRange::wholeSource(60'000'000);
    // 60 s done and 40 % of 60 s: 84 s of media in 42 s is twice real time; 96 s are left, 48 s.
    EXPECT_EQ(ProgressLayout::pace(items, 42.0),
              QStringLiteral("0:42, 2.0\u00d7 real time, about 0:48 left"));
    EXPECT_EQ(ProgressLayout::pace(makeItems("ww"), 3725.0), QStringLiteral("1:02:05"));
    ProgressLayout layout;
    EXPECT_EQ(
        layout.next(items, {80, 24}, 42.0).live.last(),
        QStringLiteral("1 of 3 converted, 1 running, 1 waiting, 0:42, 2.0\u00d7 real time, about 0:48 left"));
}

// On a wide terminal the titles take what they need instead of being cut at a fixed width.
TEST(TerminalProgress, TitlesUseTheTerminalsWidth)
{
    std::vector<MediaFile> items = makeItems("rr");
    const QString longTitle =
        QStringLiteral("A Very Long Album Title - 01 - An Even Longer Track Name (Live)");
    items[0].DestinationTitle = longTitle;
    ProgressLayout layout;
    const ProgressFrame wide = layout.next(items, {200, 24});
    EXPECT_TRUE(wide.live[0].startsWith(longTitle + QStringLiteral("  ["))) << wide.live[0].toStdString();
    // Both bars start in the same column.
    EXPECT_EQ(wide.live[0].indexOf(QLatin1Char('[')), wide.live[1].indexOf(QLatin1Char('[')));
    const ProgressFrame narrow = layout.next(items, {80, 24});
    EXPECT_TRUE(narrow.live[0].contains(QChar(0x2026))) << narrow.live[0].toStdString();
    EXPECT_LE(terminalColumns(narrow.live[0]), 80);
}

// A stop prints the files it cut short; those that never started are only counted.
TEST(TerminalProgress, AStopPrintsOnlyTheFilesThatHadStarted)
{
    std::vector<MediaFile> items = makeItems("rr" + repeat(998, 'w'));
    ProgressLayout layout;
    EXPECT_TRUE(layout.next(items, {}).ended.isEmpty());
    for (MediaFile& item : items)
        item.Progress = ItemStatus::cancelled();
    const ProgressFrame frame = layout.next(items, {});
    ASSERT_EQ(frame.ended.size(), 2);
    EXPECT_TRUE(frame.ended[0].startsWith(QStringLiteral("file0 ")) &&
                frame.ended[1].startsWith(QStringLiteral("file1 ")));
    EXPECT_EQ(frame.live.last(), QStringLiteral("0 of 1000 converted, 1000 cancelled"));
    EXPECT_TRUE(layout.next(items, {}).ended.isEmpty());
}

TEST(TerminalProgress, LiveAreaRewritesOnlyWhatChanged)
{
    LiveArea area;
    const TerminalSize size{80, 10};
    const QString first =
        area.draw({{QStringLiteral("done one")},
                   {QStringLiteral("bar A 10%"), QStringLiteral("bar B 20%"), QStringLiteral("summary 1")}},
                  size);
    EXPECT_TRUE(first.startsWith(QStringLiteral("\r\x1b[J"))) << first.toStdString();
    EXPECT_TRUE(cursorUps(first).empty());
    EXPECT_EQ(first.count(QStringLiteral("done one\n")), 1);
    EXPECT_FALSE(first.endsWith(QLatin1Char('\n')));

    // One bar moved: only its line is written, from the last line up to it and back.
    const QString step = area.draw(
        {{}, {QStringLiteral("bar A 10%"), QStringLiteral("bar B 30%"), QStringLiteral("summary 1")}}, size);
    EXPECT_EQ(step, QStringLiteral("\x1b[1A\r\x1b[2Kbar B 30%\x1b[1B"));
    EXPECT_TRUE(
        area.draw(
                {{}, {QStringLiteral("bar A 10%"), QStringLiteral("bar B 30%"), QStringLiteral("summary 1")}},
                size)
            .isEmpty());

    // An item ended and the area shrank: from the area's top, cleared, the new ended line only.
    const QString shrunk = area.draw(
        {{QStringLiteral("done two")}, {QStringLiteral("bar B 40%"), QStringLiteral("summary 2")}}, size);
    EXPECT_TRUE(shrunk.startsWith(QStringLiteral("\x1b[2A\r\x1b[J"))) << shrunk.toStdString();
    EXPECT_FALSE(shrunk.contains(QStringLiteral("done one")));
    EXPECT_EQ(shrunk.count(QStringLiteral("done two\n")), 1);

    // A message takes the area's place; the next draw starts where the cursor was left.
    EXPECT_EQ(area.clear(), QStringLiteral("\x1b[1A\r\x1b[J"));
    EXPECT_FALSE(area.shown());
    EXPECT_TRUE(area.clear().isEmpty());
    const QString back = area.draw({{}, {QStringLiteral("bar B 50%"), QStringLiteral("summary 2")}}, size);
    EXPECT_TRUE(cursorUps(back).empty()) << back.toStdString();
    EXPECT_TRUE(back.endsWith(QStringLiteral("bar B 50%\nsummary 2")));

    // A new size redraws the whole area; closing leaves the cursor on a new line.
    EXPECT_TRUE(area.draw({{}, {QStringLiteral("bar B 50%"), QStringLiteral("summary 2")}}, {60, 10})
                    .startsWith(QStringLiteral("\x1b[1A\r\x1b[J")));
    const QString closed = area.close({{}, {QStringLiteral("summary 3")}}, {60, 10});
    EXPECT_TRUE(closed.endsWith(QStringLiteral("summary 3\n"))) << closed.toStdString();
    EXPECT_FALSE(area.shown());
}

TEST(TerminalProgress, ColumnsAsTheTerminalShowsThem)
{
    const struct {
        const char16_t* text;
        int columns;
        int cutAt;
        const char16_t* cut;
    } cases[] = {
        {u"plain", 5, 3, u"pla"},
        {u"日本語", 6, 5, u"日本"},             // a wide character is never half shown
        {u"e\u0301te\u0301", 3, 1, u"e\u0301"}, // a combining accent stays with its letter
        {u"a\U0001F3B5b", 4, 2, u"a"},          // an emoji is one character of two UTF-16 units
        {u"zero\u200Bwidth", 9, 4, u"zero\u200B"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(terminalColumns(text), c.columns) << text.toStdString();
        EXPECT_EQ(cutToColumns(text, c.cutAt), QString::fromUtf16(c.cut)) << text.toStdString();
    }

    // Titles are padded and cut by columns, so that the bars stay in line whatever the script.
    for (const char16_t* title :
         {u"song", u"日本語の歌", u"とても長い日本語の歌の題名とても長い日本語の歌の題名", u"a\U0001F3B5",
          u"100%2 mix"}) {
        const QString line =
            TerminalProgress::barLine(QString::fromUtf16(title), 50, QStringLiteral("50.00%"), 10);
        const qsizetype bar = line.indexOf(QStringLiteral("  ["));
        ASSERT_GT(bar, 0) << line.toStdString();
        EXPECT_EQ(terminalColumns(line.left(bar)), 32) << line.toStdString();
        EXPECT_TRUE(line.startsWith(cutToColumns(QString::fromUtf16(title), 31))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("[#####.....]  50.00%"))) << line.toStdString();
    }
}
