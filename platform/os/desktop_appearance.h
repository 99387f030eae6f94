#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace tamvo::os {

// What the desktop asks of applications' looks: less motion, and a light or dark scheme.
struct AppearancePreferences {
    bool reducedMotion = false;
    bool dark = false;

    bool operator==(const AppearancePreferences&) const = default;
};

// The desktop's appearance settings, read at start and followed while they change.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    ~DesktopAppearance() override;

    // What is known so far; the defaults (motion, light) until the desktop has answered.
    virtual AppearancePreferences preferences() const = 0;

signals:
    void changed();
};

// Folds one setting as the desktop's settings service names it into `preferences`; true when it
// was one of ours and changed something. The service's own keys (org.freedesktop.appearance:
// "color-scheme" 1 = dark, "reduced-motion" 1 = reduce) and GNOME's interface settings
// (org.gnome.desktop.interface: "color-scheme" "prefer-dark", "enable-animations" false) are both
// read; a value of another type than expected changes nothing.
bool applyAppearanceSetting(AppearancePreferences& preferences, const QString& settingsNamespace, const QString& key,
                            const QVariant& value);

}  // namespace tamvo::os
