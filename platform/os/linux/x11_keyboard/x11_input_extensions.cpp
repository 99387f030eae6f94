#include "os/linux/x11_keyboard/x11_input_extensions.h"

#include "os/linux/loadable_module.h"

namespace tamvo::os::x11 {

namespace {

struct LoadedExtensions {
    X11InputExtensions functions{};
    bool loaded = false;
    QString error;
};

// Each library is loaded for good: the functions are kept for the life of the process.
template <typename Function>
bool bind(const char* library, const char* name, Function& function, QString& error) {
    function = reinterpret_cast<Function>(loadModuleEntry(QString::fromLatin1(library), name, error));
    return function != nullptr;
}

LoadedExtensions load() {
    LoadedExtensions loaded;
    X11InputExtensions& f = loaded.functions;
    const char* xi = "libXi.so.6";
    const char* xtst = "libXtst.so.6";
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
