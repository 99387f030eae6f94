#pragma once

#include "engine/engine.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo {

class AssistantPanelHost;
class CapturePanelsHost;
class MainHostWindow;

// The one UI engine of the process: made once, with every plug-in registered in a fixed order and
// the two panel hosts installed, then bound to the desk window, whose content becomes the
// engine's first view. Main thread only.
class DeskRuntime {
public:
    struct Registration {
        QString key;
        std::function<void(uiengine::PluginRegistrar&)> registerWith;
    };
    struct Setup {
        // In registration order.
        std::vector<Registration> plugins;
        AssistantPanelHost& assistantPanel;
        CapturePanelsHost& capturePanels;
        QString modulePath;
    };

    explicit DeskRuntime(Setup setup);
    ~DeskRuntime();

    // Makes the engine, registers the plug-ins and installs the panel hosts; later calls do nothing.
    void start();
    // Binds the engine to `window` and answers the desk view; the UI layer starts on the first call.
    uiengine::ViewId attach(MainHostWindow& window);

    bool started() const { return _started; }
    uiengine::Engine* engine() const { return _engine.get(); }
    uiengine::ViewId controller() const { return _controller; }
    // Why the UI layer could not start, or empty.
    const QString& entryError() const { return _entryError; }

private:
    Setup _setup;
    bool _started = false;
    std::unique_ptr<uiengine::Engine> _engine;
    uiengine::ViewId _controller = 0;
    QString _entryError;
};

}  // namespace tamvo
