#include "keltrig_plugin.h"

#include "engine/engine.h"

namespace keltrig {

void KeltrigPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
    // Channels are bound here as the plug-in's facilities arrive; the registrar keeps the key.
    (void)registrar;
}

}  // namespace keltrig
