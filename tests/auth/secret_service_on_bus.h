#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>
#include <sys/types.h>

namespace tamvo::test {

// Whether a Secret Service (a keyring) answers on the session bus.
inline bool secretServiceOnBus() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

// The keyring's process, stopped for as long as this lives: nothing it is asked is answered.
class HeldKeyring {
public:
    HeldKeyring() {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.interface()) _pid = pid_t(bus.interface()->servicePid(QStringLiteral("org.freedesktop.secrets")).value());
        _held = _pid > 0 && ::kill(_pid, SIGSTOP) == 0;
    }
    ~HeldKeyring() {
        if (_held) ::kill(_pid, SIGCONT);
    }
    HeldKeyring(const HeldKeyring&) = delete;
    HeldKeyring& operator=(const HeldKeyring&) = delete;
    bool held() const { return _held; }

private:
    pid_t _pid = 0;
    bool _held = false;
};

}  // namespace tamvo::test
