#include "conversion/system_shutdown.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace wavelorn {

bool requestPowerOff(QString* error)
{
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!manager.isValid()) {
        if (error)
            *error = manager.lastError().message();
        return false;
    }
    // Not interactive: a conversion that ends at night must not wait for a password prompt.
    const QDBusReply<void> reply = manager.call(QStringLiteral("PowerOff"), false);
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return false;
    }
    return true;
}

} // namespace wavelorn
