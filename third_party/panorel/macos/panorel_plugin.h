#pragma once

namespace uiengine {
class PluginRegistrar;
}

namespace panorel {

// Entry point the native host calls to register the plug-in with the engine.
class PanorelPlugin {
public:
    static void registerWithRegistrar(uiengine::PluginRegistrar* registrar);
};

}  // namespace panorel
