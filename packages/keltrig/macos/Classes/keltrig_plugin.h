#pragma once

namespace uiengine {
class PluginRegistrar;
}

namespace keltrig {

// Entry point the native host calls to register the plug-in with the engine.
class KeltrigPlugin {
public:
    static void registerWithRegistrar(uiengine::PluginRegistrar* registrar);
};

}  // namespace keltrig
