#pragma once

#include "os/desktop_appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace tamvo::os {

// The desktop's appearance over the session bus: the settings portal
// (org.freedesktop.portal.Settings) where one runs. Its freedesktop keys win over GNOME's interface
// settings, which the portal serves too; without a portal the defaults stay. Every call is
// asynchronous: the start never waits for the bus.
class PortalDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    explicit PortalDesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalDesktopAppearance() override;

    AppearancePreferences preferences() const override { return _preferences; }

private slots:
    void settingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& settingsNamespace, const QString& key);
    void apply(const QString& settingsNamespace, const QString& key, const QVariant& value);

    QDBusConnection _bus;
    AppearancePreferences _preferences;
    // Whether a freedesktop key has answered: GNOME's then no longer decides that preference.
    bool _portalScheme = false;
    bool _portalMotion = false;
};

}  // namespace tamvo::os
