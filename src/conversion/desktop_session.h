// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop's services around a run, over D-Bus: one notification when a run ends while the user
// looks elsewhere, and logind's sleep inhibitor while a run works. Both do nothing, quietly, where the
// bus or the service is missing (a terminal over SSH, a container, a test machine).
// User-interface thread only.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace wavelorn {

// What a run did with its items.
struct RunCounts {
    int converted = 0;
    int failed = 0;
    int skipped = 0; // items the run left without converting them (stopped before their turn)

    bool operator==(const RunCounts&) const = default;
};

// The org.freedesktop.Notifications.Notify call for the end of a run: translated summary and counts,
// the default action (a click on the notification) and a button that open the output folder.
QDBusMessage finishNotification(const RunCounts& counts);

// The org.freedesktop.login1.Manager.Inhibit call that keeps the system from sleeping, in "block"
// mode, for as long as the returned descriptor stays open.
QDBusMessage sleepInhibition(const QString& reason);

// The task-bar entry's progress, as docks and panels read it (KDE's task manager, GNOME's and other
// docks): a signal naming the program's menu entry, with the fraction done and whether to show it.
QDBusMessage launcherEntryUpdate(double fraction, bool visible);

// Shows a run's progress on the program's task-bar entry; nothing happens without a session bus or
// a dock that listens.
class LauncherProgress {
public:
    LauncherProgress();
    explicit LauncherProgress(const QDBusConnection& bus);
    ~LauncherProgress(); // the entry shows no progress afterwards

    LauncherProgress(const LauncherProgress&) = delete;
    LauncherProgress& operator=(const LauncherProgress&) = delete;

    // `fraction` from 0 to 1; sent only when it moved by a visible step.
    void show(double fraction);
    void clear();

private:
    QDBusConnection m_bus;
    double m_shown = -1;
};

class FinishNotifier : public QObject {
    Q_OBJECT
public:
    // The user's session bus.
    explicit FinishNotifier(QObject* parent = nullptr);
    // Another bus (tests start a private one).
    FinishNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Called with the run's output folder when the user clicks the notification.
    void setOpenFolder(std::function<void(const QString& folder)> open) { m_openFolder = std::move(open); }

    // Sends the notification without waiting for the service. False when there is no bus.
    bool notify(const RunCounts& counts, const QString& outputFolder);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void listen();

    QDBusConnection m_bus;
    std::function<void(const QString&)> m_openFolder;
    QHash<uint, QString> m_folders; // notification id -> output folder, until it closes
};

class SleepInhibitor {
public:
    // The system bus, where logind lives.
    SleepInhibitor();
    explicit SleepInhibitor(const QDBusConnection& bus);
    ~SleepInhibitor(); // releases

    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the inhibitor unless held. Waits at most a second for logind; false when it is not there or
    // refuses (the run goes on regardless).
    bool acquire(const QString& reason);
    // Closes the descriptor, which ends the inhibition.
    void release();
    bool held() const { return m_lock.isValid(); }

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace wavelorn
