#include "capture_log.h"
#include "desktop_appearance_sync.h"

#include "engine/engine.h"
#include "os/desktop_appearance.h"
#include "os/fake/fake_desktop_appearance.h"
#include "os/linux/portal_desktop_appearance.h"

#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using tamvo::os::AppearancePreferences;

namespace test_desktop_appearance {

struct SettingCase {
    const char* what;
    AppearancePreferences before;
    const char* settingsNamespace;
    const char* key;
    QVariant value;
    bool applied;
    AppearancePreferences after;
};

QVariant wrapped(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }
QVariant twiceWrapped(const QVariant& value) { return wrapped(wrapped(value)); }

const char* const kPortal = "org.freedesktop.appearance";
const char* const kGnome = "org.gnome.desktop.interface";

// How many lines of the log say the desktop's appearance is `fields`.
qsizetype appearanceLines(const char* fields) {
    tamvo::CaptureLog::waitUntilWritten();
    QFile log(tamvo::CaptureLog::filePath());
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return log.readAll().count(QByteArray("I appearance desktop ") + fields + '\n');
}

}  // namespace test_desktop_appearance
using namespace test_desktop_appearance;

TEST(DesktopAppearance, SettingsOfThePortalAndOfGnomeFoldIn) {
    const AppearancePreferences none{};
    const AppearancePreferences dark{.reducedMotion = false, .dark = true};
    const AppearancePreferences still{.reducedMotion = true, .dark = false};
    const SettingCase cases[] = {
        {"portal dark", none, kPortal, "color-scheme", wrapped(1u), true, dark},
        {"portal dark, as Read answers", none, kPortal, "color-scheme", twiceWrapped(1u), true, dark},
        {"portal light", dark, kPortal, "color-scheme", wrapped(2u), true, none},
        {"portal no preference", dark, kPortal, "color-scheme", wrapped(0u), true, none},
        {"portal dark again", dark, kPortal, "color-scheme", wrapped(1u), false, dark},
        {"portal reduced motion", none, kPortal, "reduced-motion", wrapped(1u), true, still},
        {"portal motion", still, kPortal, "reduced-motion", wrapped(0u), true, none},
        {"portal scheme as text", none, kPortal, "color-scheme", wrapped(QStringLiteral("1")), false, none},
        {"portal negative", none, kPortal, "color-scheme", wrapped(-1), false, none},
        {"portal other key", none, kPortal, "accent-color", wrapped(1u), false, none},
        {"gnome prefer-dark", none, kGnome, "color-scheme", wrapped(QStringLiteral("prefer-dark")), true, dark},
        {"gnome default", dark, kGnome, "color-scheme", wrapped(QStringLiteral("default")), true, none},
        {"gnome scheme as number", none, kGnome, "color-scheme", wrapped(1u), false, none},
        {"gnome animations off", none, kGnome, "enable-animations", wrapped(false), true, still},
        {"gnome animations on", still, kGnome, "enable-animations", twiceWrapped(true), true, none},
        {"gnome animations as text", none, kGnome, "enable-animations", wrapped(QStringLiteral("false")), false, none},
        {"another namespace", none, "org.kde.kdeglobals.General", "ColorScheme", wrapped(QStringLiteral("BreezeDark")),
         false, none},
        {"empty value", none, kPortal, "color-scheme", QVariant(), false, none},
    };
    for (const SettingCase& c : cases) {
        AppearancePreferences preferences = c.before;
        EXPECT_EQ(tamvo::os::applyAppearanceSetting(preferences, QString::fromLatin1(c.settingsNamespace),
                                                    QString::fromLatin1(c.key), c.value),
                  c.applied)
            << c.what;
        EXPECT_EQ(preferences, c.after) << c.what;
    }
}

TEST(DesktopAppearance, TheEngineFollowsTheDesktopWhileTheSyncLives) {
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::os::FakeDesktopAppearance appearance(AppearancePreferences{.reducedMotion = true, .dark = true});
    QSignalSpy motion(&engine, &uiengine::Engine::animationsDisabledChanged);
    const qsizetype darkStill = appearanceLines("dark=y reducedMotion=y");
    const qsizetype darkMoving = appearanceLines("dark=y reducedMotion=n");
    const qsizetype light = appearanceLines("dark=n reducedMotion=n");
    auto sync = std::make_unique<tamvo::DesktopAppearanceSync>(engine, appearance);
    EXPECT_TRUE(engine.animationsDisabled()) << "read at start";
    EXPECT_EQ(engine.platformBrightness(), uiengine::Brightness::Dark);
    appearance.setPreferences({.reducedMotion = false, .dark = true});
    EXPECT_FALSE(engine.animationsDisabled()) << "followed live";
    EXPECT_EQ(engine.platformBrightness(), uiengine::Brightness::Dark);
    appearance.setPreferences({.reducedMotion = false, .dark = false});
    EXPECT_EQ(engine.platformBrightness(), uiengine::Brightness::Light);
    EXPECT_EQ(motion.count(), 2);
    // The log says what was read at the start and each change, once.
    appearance.setPreferences({.reducedMotion = false, .dark = false});
    EXPECT_EQ(appearanceLines("dark=y reducedMotion=y"), darkStill + 1);
    EXPECT_EQ(appearanceLines("dark=y reducedMotion=n"), darkMoving + 1);
    EXPECT_EQ(appearanceLines("dark=n reducedMotion=n"), light + 1);
    sync.reset();
    appearance.setPreferences({.reducedMotion = true, .dark = true});
    EXPECT_FALSE(engine.animationsDisabled()) << "no longer followed";
}

TEST(DesktopAppearance, WithoutABusThePreferencesStayTheDefaults) {
    tamvo::os::PortalDesktopAppearance appearance(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_EQ(appearance.preferences(), AppearancePreferences{});
}
