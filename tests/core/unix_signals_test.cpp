// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/unix_signals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>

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
