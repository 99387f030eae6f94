#include "os/linux/portal_desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace tamvo::os {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

}  // namespace

PortalDesktopAppearance::PortalDesktopAppearance(QDBusConnection bus) : _bus(std::move(bus)) {
    if (!_bus.isConnected()) return;
    // The bus connects a slot only to types it knows by then; without this the change signal
    // would never arrive and the desktop would be read once only.
    qRegisterMetaType<QDBusVariant>();
    _bus.connect(kService, kPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // GNOME's first, so that the freedesktop answers, when they come, have the last word.
    read(kGnome, QStringLiteral("enable-animations"));
    read(kGnome, QStringLiteral("color-scheme"));
    read(kAppearance, QStringLiteral("color-scheme"));
    read(kAppearance, QStringLiteral("reduced-motion"));
}

PortalDesktopAppearance::~PortalDesktopAppearance() = default;

void PortalDesktopAppearance::read(const QString& settingsNamespace, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kSettingsInterface, QStringLiteral("Read"));
    call << settingsNamespace << key;
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, settingsNamespace, key](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                // No portal, or a key it does not know: the preference keeps what it has.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
                apply(settingsNamespace, key, reply.arguments().constFirst());
            });
}

void PortalDesktopAppearance::settingChanged(const QString& settingsNamespace, const QString& key,
                                             const QDBusVariant& value) {
    apply(settingsNamespace, key, QVariant::fromValue(value));
}

void PortalDesktopAppearance::apply(const QString& settingsNamespace, const QString& key, const QVariant& value) {
    const bool scheme = key == QLatin1String("color-scheme");
    const bool motion = (settingsNamespace == kAppearance && key == QLatin1String("reduced-motion")) ||
                        (settingsNamespace == kGnome && key == QLatin1String("enable-animations"));
    if (!scheme && !motion) return;
    if (settingsNamespace == kGnome && (scheme ? _portalScheme : _portalMotion)) return;
    AppearancePreferences next = _preferences;
    const bool differs = applyAppearanceSetting(next, settingsNamespace, key, value);
    // The freedesktop key has answered, even when with what we had: it decides from now on.
    if (settingsNamespace == kAppearance) (scheme ? _portalScheme : _portalMotion) = true;
    if (!differs) return;
    _preferences = next;
    emit changed();
}

}  // namespace tamvo::os
