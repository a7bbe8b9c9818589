// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/unix_signals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace wavelorn;

// A signal that comes after the event loop has ended (the command line finishing its run) is still
// there to be taken, once, with its number.
TEST(UnixSignalWatcher, SignalNotDeliveredYetIsTakenWithItsNumber)
{
    int argc = 1;
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    UnixSignalWatcher watcher;
    int delivered = 0;
    QObject::connect(&watcher, &UnixSignalWatcher::terminationRequested,
                     [&](int signal) { delivered = signal; });
    EXPECT_EQ(watcher.takePending(), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(watcher.takePending(), SIGTERM);
    EXPECT_EQ(watcher.takePending(), 0);
    EXPECT_EQ(delivered, 0);

    // Through the event loop as before; nothing is left to take afterwards.
    ASSERT_EQ(std::raise(SIGINT), 0);
    for (int i = 0; i < 100 && delivered == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(delivered, SIGINT);
    EXPECT_EQ(watcher.takePending(), 0);
}

// Two interrupts at a watcher that ends the process on the second; returns only when it did not.
[[noreturn]] void interruptTwice()
{
    int argc = 1;
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    UnixSignalWatcher watcher(UnixSignalWatcher::SecondSignal::EndsProcess);
    std::raise(SIGINT);
    if (watcher.takePending() != SIGINT)
        std::exit(2); // the first one must still come through
    std::raise(SIGINT);
    std::exit(0);
}

// The command line's stop waits for its tasks; when one of them cannot end, the main thread waits
// with it and never reads the first signal, so the second must end the process by itself.
TEST(UnixSignalWatcherDeathTest, SecondSignalEndsTheProcessWhenAskedTo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interruptTwice(), testing::KilledBySignal(SIGINT), "");
}
