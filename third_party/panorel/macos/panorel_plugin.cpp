#include "panorel_plugin.h"

#include "engine/engine.h"

namespace panorel {

void PanorelPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
    // Channels are bound here as the plug-in's facilities arrive; the registrar keeps the key.
    (void)registrar;
}

}  // namespace panorel
