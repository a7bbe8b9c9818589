// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/desktop_session.h"

#include "support/translation.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace wavelorn {

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");

// Bound on the blocking login-manager call in acquire, so a missing or hung service holds the
// caller for at most a second.
constexpr int kLogindTimeoutMs = 1000;

} // namespace

// Arguments follow the desktop notification call: application name, replaces-id 0 for a new
// notification, icon, summary, body, actions, hints, and -1 so the server picks how long it stays.
QDBusMessage finishNotification(const RunCounts& counts)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService, QStringLiteral("Notify"));
    const QString body = Translate(QStringLiteral("Converted: %1, failed: %2, skipped: %3"))
                             .arg(counts.converted)
                             .arg(counts.failed)
                             .arg(counts.skipped);
    // "default" is the click on the notification itself; the named action shows as a button where the
    // server draws them.
    const QStringList actions{QStringLiteral("default"), Translate(QStringLiteral("Open Output Folder"))};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.wavelorn.wavelorn"));
    // Any failure marks the notification as an error; otherwise it is a completed transfer.
    hints.insert(QStringLiteral("category"),
                 counts.failed > 0 ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
    call << QStringLiteral("Wavelorn") << 0u << QStringLiteral("wavelorn")
         << Translate(QStringLiteral("Conversion finished")) << body << actions << hints << -1;
    return call;
}

QDBusMessage launcherEntryUpdate(double fraction, bool visible)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/io/github/wavelorn/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    // The fraction is clamped, so 1.3 is sent as 1 and -0.2 as 0.
    properties.insert(QStringLiteral("progress"), std::clamp(fraction, 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QStringLiteral("application://io.github.wavelorn.wavelorn.desktop") << properties;
    return signal;
}

LauncherProgress::LauncherProgress() : m_bus(QDBusConnection::sessionBus()) {}

LauncherProgress::LauncherProgress(const QDBusConnection& bus) : m_bus(bus) {}

// The destructor hides the dock's bar if one was shown, so it does not outlive the object.
LauncherProgress::~LauncherProgress()
{
    clear();
}

void LauncherProgress::show(double fraction)
{
    // A step of a thousandth is finer than any dock draws; fewer signals keep the bus quiet.
    if (!m_bus.isConnected() || (m_shown >= 0 && std::abs(fraction - m_shown) < 0.001))
        return;
    m_shown = fraction;
    m_bus.send(launcherEntryUpdate(fraction, true));
}

void LauncherProgress::clear()
{
    // With nothing shown there is no bar to hide, and no signal is sent.
    if (m_shown < 0)
        return;
    // The state resets even when the bus is gone, so the next show() sends again.
    m_shown = -1;
    if (m_bus.isConnected())
        m_bus.send(launcherEntryUpdate(0, false));
}

QDBusMessage sleepInhibition(const QString& reason)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLoginService, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // Arguments are what to block, who, why and the mode. The reply is a file descriptor, and the
    // block lasts while it stays open.
    call << QStringLiteral("sleep") << QStringLiteral("Wavelorn") << reason << QStringLiteral("block");
    return call;
}

FinishNotifier::FinishNotifier(QObject* parent) : FinishNotifier(QDBusConnection::sessionBus(), parent) {}

FinishNotifier::FinishNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    // Listening starts at construction, before any notification is sent.
    listen();
}

void FinishNotifier::listen()
{
    if (!m_bus.isConnected())
        return;
    // An empty service name matches any sender, which is why actionInvoked filters by id.
    m_bus.connect(QString(), kNotifyPath, kNotifyService, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(QString(), kNotifyPath, kNotifyService, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

// True means the call was sent, not that a notification appeared.
bool FinishNotifier::notify(const RunCounts& counts, const QString& outputFolder)
{
    if (!m_bus.isConnected())
        return false;
    // Not waited for: a slow or absent notification server must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(finishNotification(counts)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, outputFolder] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid())
            m_folders.insert(reply.value(), outputFolder);
        watcher->deleteLater();
    });
    return true;
}

void FinishNotifier::actionInvoked(uint id, const QString& action)
{
    const auto it = m_folders.constFind(id);
    // Signals of other programs' notifications reach every listener: only ours are answered.
    if (it == m_folders.constEnd() || action.isEmpty())
        return;
    const QString folder = *it;
    // Without an open-folder handler, a click is accepted and does nothing.
    if (m_openFolder)
        m_openFolder(folder);
}

void FinishNotifier::notificationClosed(uint id, uint reason)
{
    (void)reason;
    // A closed notification's id is forgotten, so later signals with that id are ignored.
    m_folders.remove(id);
}

SleepInhibitor::SleepInhibitor() : SleepInhibitor(QDBusConnection::systemBus()) {}

SleepInhibitor::SleepInhibitor(const QDBusConnection& bus) : m_bus(bus) {}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

// A lock already held is kept and counts as success. Otherwise the call blocks for up to
// kLogindTimeoutMs.
bool SleepInhibitor::acquire(const QString& reason)
{
    if (held())
        return true;
    if (!m_bus.isConnected())
        return false;
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        m_bus.call(sleepInhibition(reason), QDBus::Block, kLogindTimeoutMs);
    // Both the reply and the descriptor it carries must be valid before the lock counts as held.
    if (!reply.isValid() || !reply.value().isValid())
        return false;
    m_lock = reply.value();
    return true;
}

// Runs from the destructor too; repeated calls just assign an empty descriptor again.
void SleepInhibitor::release()
{
    // The descriptor object owns its own copy; dropping it closes the last one this process holds.
    m_lock = QDBusUnixFileDescriptor();
}

} // namespace wavelorn
