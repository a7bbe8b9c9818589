// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/system_shutdown.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace wavelorn {

Status requestPowerOff()
{
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid())
        return Failure{manager.lastError().message()};
    // Not interactive: a conversion that ends at night must not wait for a password prompt.
    const QDBusReply<void> reply = manager.call(QStringLiteral("PowerOff"), false);
    if (!reply.isValid())
        return Failure{reply.error().message()};
    return {};
}

} // namespace wavelorn
