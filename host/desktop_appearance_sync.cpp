#include "desktop_appearance_sync.h"

#include "capture_log.h"

#include "engine/engine.h"
#include "os/desktop_appearance.h"

namespace tamvo {

DesktopAppearanceSync::DesktopAppearanceSync(uiengine::Engine& engine, os::DesktopAppearance& appearance,
                                             QObject* parent)
    : QObject(parent), _engine(&engine), _appearance(&appearance) {
    connect(&appearance, &os::DesktopAppearance::changed, this, &DesktopAppearanceSync::apply);
    apply();
}

DesktopAppearanceSync::~DesktopAppearanceSync() = default;

void DesktopAppearanceSync::apply() {
    if (!_engine || !_appearance) return;
    const os::AppearancePreferences preferences = _appearance->preferences();
    // Said once at the start and at every change the desktop makes, so a support log shows why
    // the app looks or moves as it does.
    if (!_logged || preferences != _last) {
        CaptureLog::info(QStringLiteral("appearance"), QStringLiteral("desktop"),
                         {{QStringLiteral("dark"), preferences.dark},
                          {QStringLiteral("reducedMotion"), preferences.reducedMotion}});
        _logged = true;
        _last = preferences;
    }
    _engine->setAnimationsDisabled(preferences.reducedMotion);
    _engine->setPlatformBrightness(preferences.dark ? uiengine::Brightness::Dark : uiengine::Brightness::Light);
}

}  // namespace tamvo
