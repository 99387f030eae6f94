#include "os/linux/x11_keyboard/x11_input_extensions.h"

#include <dlfcn.h>

namespace tamvo::os::x11 {

namespace {

struct LoadedExtensions {
    X11InputExtensions functions{};
    bool loaded = false;
    QString error;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function, QString& error) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) error = QStringLiteral("%1 is missing").arg(QLatin1String(name));
    return function != nullptr;
}

LoadedExtensions load() {
    LoadedExtensions loaded;
    // Loaded for good: the functions are kept for the life of the process.
    void* xi = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!xi || !xtst) {
        loaded.error = QStringLiteral("the XInput or XTest library could not be loaded: %1")
                           .arg(QString::fromLocal8Bit(dlerror()));
        return loaded;
    }
    X11InputExtensions& f = loaded.functions;
    loaded.loaded = bind(xi, "XIQueryVersion", f.xiQueryVersion, loaded.error) &&
                    bind(xi, "XIQueryDevice", f.xiQueryDevice, loaded.error) &&
                    bind(xi, "XIFreeDeviceInfo", f.xiFreeDeviceInfo, loaded.error) &&
                    bind(xi, "XISelectEvents", f.xiSelectEvents, loaded.error) &&
                    bind(xtst, "XTestQueryExtension", f.xTestQueryExtension, loaded.error) &&
                    bind(xtst, "XTestFakeKeyEvent", f.xTestFakeKeyEvent, loaded.error);
    return loaded;
}

}  // namespace

const X11InputExtensions* x11InputExtensions(QString* error) {
    static const LoadedExtensions loaded = load();
    if (!loaded.loaded && error) *error = loaded.error;
    return loaded.loaded ? &loaded.functions : nullptr;
}

}  // namespace tamvo::os::x11
