#include "desktop_appearance_sync.h"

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
    _engine->setAnimationsDisabled(preferences.reducedMotion);
    _engine->setPlatformBrightness(preferences.dark ? uiengine::Brightness::Dark : uiengine::Brightness::Light);
}

}  // namespace tamvo
