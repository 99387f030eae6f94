// A small stand-in for what a desktop session does, for the idle bench (a window manager's close
// is sent by the end-to-end walks' closer, tamvo-wm-close):
//
//   bench_idle_helper portal [--reduced-motion 0|1]
//       Owns org.freedesktop.portal.Desktop on the session bus and answers the Settings
//       interface's Read and ReadOne for org.freedesktop.appearance "reduced-motion" (1 unless
//       told otherwise); every other key is unknown to it, as to a portal without that setting.
//       Writes "ready" on standard output once the name is owned and runs until ended.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

class SettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsPortal(uint reducedMotion) : _reducedMotion(reducedMotion) {}

public slots:
    // The older call: the value comes wrapped in a second variant.
    QDBusVariant Read(const QString& settingsNamespace, const QString& key) {
        if (!known(settingsNamespace, key)) return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(_reducedMotion)));
    }
    QDBusVariant ReadOne(const QString& settingsNamespace, const QString& key) {
        if (!known(settingsNamespace, key)) return {};
        return QDBusVariant(_reducedMotion);
    }

signals:
    void SettingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    bool known(const QString& settingsNamespace, const QString& key) {
        if (settingsNamespace == kAppearance && key == QLatin1String("reduced-motion")) return true;
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return false;
    }

    uint _reducedMotion;
};

int runPortal(int argc, char** argv) {
    uint reducedMotion = 1;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--reduced-motion") == 0) reducedMotion = std::strcmp(argv[i + 1], "0") == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    SettingsPortal portal(reducedMotion);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "could not own the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "portal") == 0) return runPortal(argc, argv);
    std::fprintf(stderr, "usage: bench_idle_helper portal [--reduced-motion 0|1]\n");
    return 2;
}

#include "idle_helper.moc"
