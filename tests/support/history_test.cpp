// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/history.h"

#include "common/qt_printers.h"
#include "support/file_names.h"

#include <gtest/gtest.h>

using namespace wavelorn;

TEST(ActionHistory, StartsWithHeaderAndStampsEntries)
{
    ActionHistory history([] { return QTime(14, 3, 22); });
    history.addEntry(QStringLiteral("Pause is clicked."));
    history.appendLine(QString());
    ASSERT_EQ(history.lines().size(), 3);
    EXPECT_EQ(history.lines()[0], QStringLiteral("HISTORY:"));
    // The clock text comes straight before the arrow; its shape is the locale's.
    EXPECT_TRUE(history.lines()[1].endsWith(QStringLiteral("-> Pause is clicked.")));
    EXPECT_TRUE(history.lines()[1].contains(QStringLiteral("03")));
    EXPECT_FALSE(history.lines()[1].startsWith(QStringLiteral("-> ")));
    EXPECT_EQ(history.lines()[2], QString());
}

TEST(ActionHistory, LongTimeFormatCarriesNoZone)
{
    const QString text = ActionHistory::formatTime(QTime(9, 5, 7));
    EXPECT_TRUE(text.contains(QStringLiteral("05"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("07"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("UTC"))) << text.toStdString();
}

TEST(ActionHistory, NamesThatAreNotTextShowReplacementCharacters)
{
    // The history is shown and mailed; a name's stray bytes must not reach either as lone halves.
    ActionHistory history([] { return QTime(14, 3, 22); });
    const QString name = filenames::fromBytes("/music/caf\xe9.wav");
    history.addEntry(QStringLiteral("File added: ") + name);
    history.appendLine(name);
    EXPECT_TRUE(history.lines()[1].endsWith(QString::fromUtf8("-> File added: /music/caf\uFFFD.wav")));
    EXPECT_EQ(history.lines()[2], QString::fromUtf8("/music/caf\uFFFD.wav"));
}
