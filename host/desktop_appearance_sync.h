#pragma once

#include "os/desktop_appearance.h"

#include <QObject>
#include <QPointer>

namespace uiengine {
class Engine;
}

namespace tamvo {

// Keeps the engine's reduced-motion flag and brightness in step with the desktop's appearance
// settings: set from them at once, and again at every change, for as long as this lives.
class DesktopAppearanceSync final : public QObject {
    Q_OBJECT
public:
    DesktopAppearanceSync(uiengine::Engine& engine, os::DesktopAppearance& appearance, QObject* parent = nullptr);
    ~DesktopAppearanceSync() override;

private:
    void apply();

    QPointer<uiengine::Engine> _engine;
    QPointer<os::DesktopAppearance> _appearance;
    // What was last written to the log.
    os::AppearancePreferences _last;
    bool _logged = false;
};

}  // namespace tamvo
