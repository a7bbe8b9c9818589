// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/desktop_session.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace wavelorn;

namespace {

// Builds the notification for counts of 5 converted, 1 failed and 2 skipped, and checks the Notify
// call field by field without needing a bus.
TEST(DesktopSession, NotificationMessage)
{
    const QDBusMessage call = finishNotification({5, 1, 2});
    EXPECT_EQ(call.service(), QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(call.path(), QStringLiteral("/org/freedesktop/Notifications"));
    EXPECT_EQ(call.member(), QStringLiteral("Notify"));
    const QList<QVariant> args = call.arguments();
    // Notify takes eight arguments, the same eight that FakeServices::Notify below accepts, so a
    // change in count breaks both this test and the private-bus test.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Wavelorn"));
    EXPECT_EQ(args[1].metaType(), QMetaType::fromType<uint>()); // replaces_id is a UINT32
    EXPECT_EQ(args[3].toString(), QStringLiteral("Conversion finished"));
    // The three counts appear in the body in the order they are given: converted, failed, skipped.
    EXPECT_EQ(args[4].toString(), QStringLiteral("Converted: 5, failed: 1, skipped: 2"));
    const QStringList actions = args[5].toStringList();
    // The actions list is flat, so two entries make exactly one action; its key "default" is the
    // one the private-bus test later sends back in ActionInvoked.
    ASSERT_EQ(actions.size(), 2); // key, label pairs
    EXPECT_EQ(actions[0], QStringLiteral("default"));
    // With one failure among the counts, the hint map is expected to carry the error category.
    EXPECT_EQ(args[6].toMap().value(QStringLiteral("category")).toString(), QStringLiteral("transfer.error"));
    EXPECT_EQ(args[7].metaType(), QMetaType::fromType<int>());
}

TEST(DesktopSession, LauncherEntryMessage)
{
    // Passes a progress of 1.7 to show that it comes back as 1.0, so the value sent is capped at
    // 1.
    const QDBusMessage signal = launcherEntryUpdate(1.7, true);
    // The launcher entry is broadcast as a signal rather than sent as a method call, so it has no
    // destination service to check.
    EXPECT_EQ(signal.type(), QDBusMessage::SignalMessage);
    EXPECT_EQ(signal.interface(), QStringLiteral("com.canonical.Unity.LauncherEntry"));
    EXPECT_EQ(signal.member(), QStringLiteral("Update"));
    const QList<QVariant> args = signal.arguments();
    // Update carries the entry's name and a property map, and nothing else.
    ASSERT_EQ(args.size(), 2);
    // The entry is named by the installed menu entry's file.
    EXPECT_EQ(args[0].toString(), QStringLiteral("application://io.github.wavelorn.wavelorn.desktop"));
    const QVariantMap properties = args[1].toMap();
    // The progress must travel as a double, not an integer or a string, for the check below to
    // compare with 1.0.
    EXPECT_EQ(properties.value(QStringLiteral("progress")).metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(properties.value(QStringLiteral("progress")).toDouble(), 1.0);
    EXPECT_TRUE(properties.value(QStringLiteral("progress-visible")).toBool());
}

TEST(DesktopSession, InhibitMessage)
{
    const QDBusMessage call = sleepInhibition(QStringLiteral("Converting media files"));
    EXPECT_EQ(call.service(), QStringLiteral("org.freedesktop.login1"));
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.login1.Manager"));
    EXPECT_EQ(call.member(), QStringLiteral("Inhibit"));
    // The argument order is what, who, why and mode; the reason text given to sleepInhibition is
    // passed through unchanged as the third argument.
    EXPECT_EQ(call.arguments(),
              (QList<QVariant>{QStringLiteral("sleep"), QStringLiteral("Wavelorn"),
                               QStringLiteral("Converting media files"), QStringLiteral("block")}));
}

TEST(DesktopSession, NothingHappensWithoutABus)
{
    // A socket path that cannot exist gives a connection that never connects, so both classes must
    // report failure instead of blocking or throwing.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("wavelorn-test-none"));
    FinishNotifier notifier(none);
    EXPECT_FALSE(notifier.notify({1, 0, 0}, QStringLiteral("/out")));
    SleepInhibitor inhibitor(none);
    EXPECT_FALSE(inhibitor.acquire(QStringLiteral("test")));
    // A failed acquire must leave nothing held.
    EXPECT_FALSE(inhibitor.held());
    // connectToBus registers the name even when the connection fails, so it is removed here to
    // keep it out of later tests.
    QDBusConnection::disconnectFromBus(QStringLiteral("wavelorn-test-none"));
}

// A private bus for the test: its own dbus-daemon, stopped with the object.
class PrivateBus {
public:
    // --print-address makes the daemon write its address on stdout once it is listening; if it
    // fails to start or print within 5 s, the address stays empty and the test's ASSERT stops it.
    PrivateBus()
    {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // terminate() sends the daemon a termination request; the wait keeps it from outliving the
    // test by more than 5 s.
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// Stand-ins for the notification server and logind, answering on their own thread because the
// inhibitor's call blocks the test's thread.
class FakeServices : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries; // read once the service thread has stopped
    // Atomic because the test thread reads it while the service thread may still be answering
    // calls.
    std::atomic<int> calls{0};

public slots:
    // The parameter list must match the D-Bus signature of Notify, or ExportAllSlots would not
    // bind this slot to the incoming call.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&,
                const QStringList&, const QVariantMap&, int)
    {
        summaries << summary;
        // The post-increment makes the first call return 42 and the second 43, the ids the test
        // clicks on.
        return 42 + static_cast<uint>(calls++);
    }
};

class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Holds -1 until the first accepted Inhibit; each accepted call overwrites it, so the test
    // always polls the most recent lock.
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString&,
                                    const QString& mode)
    {
        // An invalid descriptor is returned for any request the inhibitor should not be making, so
        // a wrong argument shows up as a failed acquire.
        if (what != QLatin1String("sleep") || who != QLatin1String("Wavelorn") ||
            mode != QLatin1String("block"))
            return {};
        int fds[2];
        // The pipe's read end stays here so the test can see when every copy of the write end has
        // been closed.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        readEnd = fds[0];
        QDBusUnixFileDescriptor lock(fds[1]); // a copy; ours closes here
        ::close(fds[1]);
        return lock;
    }
};

// Runs events in 50 ms slices so that signals arriving on the client connection reach the notifier
// on this thread, and gives up after 10 s.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    // Checks once more after the loop, so a condition that turns true right at the deadline still
    // counts.
    return done();
}

// The write end of the lock is closed everywhere once the reader sees the end of the pipe.
bool lockClosed(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    // A zero timeout makes poll return at once; only POLLHUP is accepted, since POLLIN alone would
    // just mean that data is waiting.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

TEST(DesktopSession, OnAPrivateBus)
{
    // An empty output means `command -v` found no dbus-daemon on the PATH.
    if (testmedia::runProgram({"sh", "-c", "command -v dbus-daemon"}).empty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());

    QThread serviceThread;
    FakeServices notifications;
    FakeLogin login;
    QDBusConnection services =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("wavelorn-test-services"));
    ASSERT_TRUE(services.isConnected());
    // The objects move before registration so their slots run on the service thread; a Notify or
    // Inhibit answered on the test thread could not run while acquire blocks that thread waiting
    // for its reply.
    notifications.moveToThread(&serviceThread);
    login.moveToThread(&serviceThread);
    serviceThread.start();
    ASSERT_TRUE(services.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login,
                                        QDBusConnection::ExportAllSlots));
    // The names are claimed only after both objects exist, so a client that finds a name also
    // finds the object behind it.
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.login1")));

    // A second named connection makes the client a separate peer on the bus from the fake
    // services.
    QDBusConnection client =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("wavelorn-test-client"));
    {
        SleepInhibitor inhibitor(client);
        ASSERT_TRUE(inhibitor.acquire(QStringLiteral("Converting media files")));
        EXPECT_TRUE(inhibitor.held());
        ASSERT_GE(login.readEnd, 0);
        // While the inhibitor holds the lock, its copy of the write end keeps the pipe open.
        EXPECT_FALSE(lockClosed(login.readEnd));
        inhibitor.release();
        // The test waits here instead of checking once, to give every copy of the write end time
        // to close after release.
        EXPECT_TRUE(waitFor([&] { return lockClosed(login.readEnd); }));
        // A second acquire replaces readEnd with a new pipe, which the destructor at the end of
        // the scope must close.
        ASSERT_TRUE(inhibitor.acquire(QStringLiteral("again")));
    } // the destructor releases too
    EXPECT_TRUE(waitFor([&] { return lockClosed(login.readEnd); }));

    FinishNotifier notifier(client);
    QStringList opened;
    // The callback records the folders instead of opening them, so the test can count every open.
    notifier.setOpenFolder([&](const QString& folder) { opened << folder; });
    ASSERT_TRUE(notifier.notify({3, 0, 0}, QStringLiteral("/music/out")));
    // Emits the signals a notification server would emit, carrying a notification id and either an
    // action key or a plain value.
    auto send = [&](const char* member, uint id, const QVariant& detail) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QString::fromLatin1(member));
        signal << id << detail;
        services.send(signal);
    };
    // The server answers with 42 for the first notification, 43 for the next; the notifier knows an id
    // once the reply is in: click until it is.
    auto clickUntilOpened = [&](uint id, const QString& folder) {
        // A default-constructed QDeadlineTimer is already expired, so the first click goes out at
        // once and later clicks follow every 100 ms until the folder opens. Repeated clicks can
        // open it more than once.
        QDeadlineTimer nextClick;
        return waitFor([&] {
            if (!opened.contains(folder) && nextClick.hasExpired()) {
                send("ActionInvoked", id, QStringLiteral("default"));
                nextClick.setRemainingTime(100);
            }
            return opened.contains(folder);
        });
    };
    ASSERT_TRUE(clickUntilOpened(42, QStringLiteral("/music/out")));
    // Other programs' notifications, and ours once closed, open nothing; the bus keeps the order of the
    // signals, so once the next notification's click has arrived these have been handled.
    send("ActionInvoked", 7, QStringLiteral("default"));
    send("NotificationClosed", 42, 2u);
    // The count is taken before the stray signals, so any folder they wrongly open would land
    // after this point.
    const qsizetype before = opened.size();
    send("ActionInvoked", 42, QStringLiteral("default"));
    ASSERT_TRUE(notifier.notify({0, 1, 0}, QStringLiteral("/second")));
    ASSERT_TRUE(clickUntilOpened(43, QStringLiteral("/second")));
    // Everything before the mark is the first folder, and everything after it is only /second, so
    // the clicks on id 7 and on the closed id 42 opened nothing.
    EXPECT_EQ(opened.mid(0, before), QStringList(before, QStringLiteral("/music/out")));
    EXPECT_EQ(opened.mid(before).count(QStringLiteral("/second")), opened.size() - before);
    // Each notify made exactly one Notify call.
    EXPECT_EQ(notifications.calls.load(), 2);

    // The thread stops before summaries is read, because the slot writes to it without a lock.
    serviceThread.quit();
    serviceThread.wait();
    EXPECT_EQ(notifications.summaries, QStringList(2, QStringLiteral("Conversion finished")));
    ::close(login.readEnd);
    QDBusConnection::disconnectFromBus(QStringLiteral("wavelorn-test-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("wavelorn-test-services"));
}

} // namespace

#include "desktop_session_test.moc"
