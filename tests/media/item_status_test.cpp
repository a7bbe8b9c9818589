// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/item_status.h"

#include "common/qt_printers.h"
#include "support/translation.h"

#include <gtest/gtest.h>

using namespace wavelorn;

// Every state's words as the list and the command line show them, in English and in a language
// that translates every one of those words: the percentages, "100%" and "Cancelled" stay as they are.
TEST(ItemStatus, WordsAndProgressOfEveryState)
{
    using State = ItemStatus::State;
    const struct {
        ItemStatus status;
        State state;
        const char* text;
        bool translated;
        float percent;
        bool converted;
        bool running;
    } cases[] = {
        {ItemStatus(), State::Ready, "Ready", true, 0.0f, false, false},
        {ItemStatus::awaiting(), State::Awaiting, "Awaiting...", true, 0.0f, false, false},
        {ItemStatus::converting(0.5f), State::Converting, "0.50%", false, 0.5f, false, true},
        {ItemStatus::converting(45.0f), State::Converting, "45.00%", false, 45.0f, false, true},
        {ItemStatus::converting(99.99f), State::Converting, "99.99%", false, 99.99f, false, true},
        // Converted as soon as it gets there, while its run still lasts.
        {ItemStatus::converting(100.0f), State::Converting, "100.00%", false, 100.0f, true, true},
        // A source longer than it said.
        {ItemStatus::converting(101.5f), State::Converting, "101.50%", false, 101.5f, true, true},
        {ItemStatus::joining(0.5f), State::Joining, "Joining...", true, 0.5f, false, true},
        {ItemStatus::joining(100.0f), State::Joining, "Joining...", true, 100.0f, true, true},
        {ItemStatus::converted(), State::Converted, "100%", false, 100.0f, true, false},
        {ItemStatus::failed(), State::Failed, "Failed", true, 0.0f, false, false},
        {ItemStatus::cancelled(), State::Cancelled, "Cancelled", false, 0.0f, false, false},
        {ItemStatus::skipped(), State::Skipped, "Skipped", true, 0.0f, false, false},
    };
    Translation upper;
    upper.loadTable("2\nEnglish\nENGLISH\nReady\nREADY\nAwaiting...\nAWAITING...\nJoining...\nJOINING...\n"
                    "100%\n100 %\nFailed\nFAILED\nCancelled\nCANCELLED\nSkipped\nSKIPPED\n");
    upper.setLanguage(1);
    for (const auto& c : cases) {
        const QString english = QString::fromUtf8(c.text);
        EXPECT_EQ(c.status.state(), c.state) << c.text;
        EXPECT_EQ(c.status.text(), english);
        EXPECT_EQ(c.status.percent(), c.percent) << c.text;
        EXPECT_EQ(c.status.isConverted(), c.converted) << c.text;
        EXPECT_EQ(c.status.isRunning(), c.running) << c.text;
        setCurrentTranslation(&upper);
        EXPECT_EQ(c.status.text(), c.translated ? english.toUpper() : english);
        setCurrentTranslation(nullptr);
    }
    EXPECT_EQ(ItemStatus(), ItemStatus::ready());
}
