#pragma once

#include "os/status_item.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace tamvo::os {
class Permissions;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {

class AppHotkeysSettings;
class AuthPlugin;
class CaptureHost;
class ReminderNotifier;

// The tray icon and its menu: a template icon while the assistant is idle and a beige one while a
// session runs, and a menu rebuilt as a whole on every refresh with the rows that fit the
// moment. Which rows exist is decided here; what they do is the capture coordinator's. Main
// thread only.
class StatusItemController {
public:
    struct Sources {
        os::StatusItem& item;
        AuthPlugin& auth;
        os::Permissions& system;
        ReminderNotifier& reminders;
        AppHotkeysSettings& hotkeys;
        os::UserDefaults& defaults;
    };

    static inline const QColor activeBeige{212, 176, 106};
    static constexpr int iconPointSize = 18;
    static inline const QString toolTip = QStringLiteral("Tamvo Assistant");

    StatusItemController(CaptureHost& host, Sources sources);

    bool isInstalled() const { return _installed; }
    void install();
    void refresh(bool signedIn, const QString& status);
    void applyAppearance();
    os::Menu buildMenu(bool signedIn, const QString& status) const;
    QString statusLine(const QString& status) const;

    // The icon as the tray shows it while the assistant is idle; a null image when there is none.
    static QImage templateIcon();
    // The application's own tray image; none is shipped, so the drawn symbol stands in.
    static QImage statusBarBaseImage();
    // A "T" in a rounded square, drawn at the icon size.
    static QImage fallbackSymbol(bool isTemplate);
    // The source's shape filled with `colour`.
    static QImage tinted(const QImage& source, const QColor& colour);

private:
    void addUpdaterRows(os::Menu& menu) const;
    void addSetupIfNeeded(os::Menu& menu) const;
    // "mandatory" and "blockedSupport" keep new captures from starting.
    bool updateBlocks() const;
    static QString displayName();

    CaptureHost& _host;
    Sources _sources;
    bool _installed = false;
};

}  // namespace tamvo
