// A desktop settings portal for the walks: owns org.freedesktop.portal.Desktop on the session bus
// and serves org.freedesktop.portal.Settings with the two org.freedesktop.appearance keys the app
// reads ("color-scheme", "reduced-motion"), starting from the values given as arguments:
//   tamvo-fake-settings-portal color-scheme=1 reduced-motion=1
// The walk changes a key while the app runs by calling org.tamvo.test.SettingsControl.Set
// (namespace, key, uint32) on the same object, which stores the value and sends SettingChanged,
// as a desktop does when the user flips the setting. Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

class Settings : public QObject {
    Q_OBJECT
public:
    QMap<QString, uint> values;
};

class SettingsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsAdaptor(Settings* settings) : QDBusAbstractAdaptor(settings), _settings(settings) {}

    Q_PROPERTY(uint version READ version)
    uint version() const { return 2; }

public slots:
    // As the portal answers: the value wrapped in one more variant.
    QDBusVariant Read(const QString& settingsNamespace, const QString& key, const QDBusMessage& message) {
        const std::optional<QVariant> value = lookUp(settingsNamespace, key, message);
        return value ? QDBusVariant(QVariant::fromValue(QDBusVariant(*value))) : QDBusVariant();
    }
    QDBusVariant ReadOne(const QString& settingsNamespace, const QString& key, const QDBusMessage& message) {
        const std::optional<QVariant> value = lookUp(settingsNamespace, key, message);
        return value ? QDBusVariant(*value) : QDBusVariant();
    }

private:
    Settings* _settings;

    // The setting's value, or nothing after answering the call with the portal's "not found".
    std::optional<QVariant> lookUp(const QString& settingsNamespace, const QString& key, const QDBusMessage& message) {
        const QString name = settingsNamespace + QLatin1Char('/') + key;
        if (_settings->values.contains(name)) return _settings->values.value(name);
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
        return std::nullopt;
    }
};

class ControlAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tamvo.test.SettingsControl")
public:
    explicit ControlAdaptor(Settings* settings) : QDBusAbstractAdaptor(settings), _settings(settings) {}

public slots:
    void Set(const QString& settingsNamespace, const QString& key, uint value) {
        _settings->values[settingsNamespace + QLatin1Char('/') + key] = value;
        std::printf("set %s %s %u\n", qPrintable(settingsNamespace), qPrintable(key), value);
        std::fflush(stdout);
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                          QStringLiteral("org.freedesktop.portal.Settings"),
                                                          QStringLiteral("SettingChanged"));
        changed << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(changed);
    }

private:
    Settings* _settings;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Settings settings;
    for (const QString& argument : application.arguments().mid(1)) {
        const QStringList pair = argument.split(QLatin1Char('='));
        if (pair.size() == 2) settings.values[kAppearance + QLatin1Char('/') + pair[0]] = pair[1].toUInt();
    }
    new SettingsAdaptor(&settings);
    new ControlAdaptor(&settings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings)) {
        std::fprintf(stderr, "cannot register the portal's object\n");
        return 1;
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.portal.Desktop: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "fake_settings_portal.moc"
