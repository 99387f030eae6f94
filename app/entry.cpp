#include "core/mirevo.h"
#include "engine/engine.h"
#include "native/native_channels.h"
#include "theme/canvas.h"
#include "widgets/desk/checkable_button_accessible.h"
#include "widgets/desk/field_names.h"
#include "widgets/desk/focus_ring.h"
#include "windows/start_product.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QIcon>

#include <memory>
#include <vector>

namespace {

// Start-up's objects live until the process ends; nothing tears them down. They stay reachable
// from here rather than lost (one set per engine run; tests run several in one process), so a
// leak check at exit does not count them.
std::vector<tamvo::StartedProduct*>& startedProducts() {
    static auto* list = new std::vector<tamvo::StartedProduct*>;
    return *list;
}

QCoro::Task<void> runOnce(uiengine::Engine* engine) {
    std::unique_ptr<tamvo::StartedProduct> product = co_await tamvo::runProduct(*engine);
    if (product) startedProducts().push_back(product.release());
}

}  // namespace

// Run beside the start, on a thread of its own, once the toolkit runs: what the first screens
// read of process-wide caches.
extern "C" Q_DECL_EXPORT void tamvo_app_prepare() { tamvo::Canvas::prepareFonts(); }

// The UI layer's entry point, run by the engine once the module is loaded.
extern "C" Q_DECL_EXPORT void tamvo_app_main(uiengine::Engine& engine) {
    tamvo::NativeChannels::bind(engine.uiMessenger());
    // The icons are the app's own (built in as an icon theme), whatever theme the desktop has.
    QIcon::setThemeSearchPaths(QStringList{QStringLiteral(":/icons")} + QIcon::themeSearchPaths());
    QIcon::setThemeName(QStringLiteral("tamvo"));
    // Every control shows where the keyboard is.
    tamvo::FocusRing::installForApplication();
    // Toggles do from a screen reader what a click does.
    tamvo::CheckableButtonAccessible::install();
    // Text fields are named by what their placeholder asks for, unless named already.
    tamvo::FieldNames::installForApplication();
    // The update package's native side answers on the "mirevo" channel of the same messenger.
    tamvo::update::MirevoPlatform::bindMessenger(engine.uiMessenger());
    // While the start waits for the stored sign-in (the keyring answers over the session bus),
    // the main thread loads the fonts the first screen draws in.
    QMetaObject::invokeMethod(qApp, &tamvo::Canvas::loadFirstScreenFonts, Qt::QueuedConnection);
    runOnce(&engine);
}
