#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace tamvo::test {

// Whether a Secret Service (a keyring) answers on the session bus.
inline bool secretServiceOnBus() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

}  // namespace tamvo::test
