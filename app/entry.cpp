#include "core/mirevo.h"
#include "engine/engine.h"
#include "native/native_channels.h"
#include "theme/canvas.h"
#include "widgets/desk/checkable_button_accessible.h"
#include "widgets/desk/focus_ring.h"
#include "widgets/lightning_mark.h"
#include "windows/start_product.h"
#include "windows/view_mount.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace {

// How long the fonts of the first screen wait for the desk's first frame at most.
constexpr tamvo::Millis kFirstScreenFontsLimit{3000};

// Start-up's objects live until the process ends; nothing tears them down. They stay reachable
// from here rather than lost (one set per engine run; tests run several in one process), so a
// leak check at exit does not count them.
std::vector<tamvo::StartedProduct*>& startedProducts() {
    static auto* list = new std::vector<tamvo::StartedProduct*>;
    return *list;
}

// The main thread loads the fonts the first screen draws in while the start waits for the stored
// sign-in: the read goes out on the turn after the desk's first frame (nothing of the UI's
// content is drawn before its answer), and the keyring answers over the session bus meanwhile.
// Loaded before that frame, they would only hold the frame back. A desk that stays hidden loads
// them when it first draws them.
void loadFirstScreenFontsWhileWaiting(uiengine::Engine& engine) {
    const std::vector<uiengine::ViewId> views = engine.viewIds();
    QWidget* root = views.empty() ? nullptr : engine.viewWidget(views.front());
    if (!root || root->window() == root) {
        QMetaObject::invokeMethod(qApp, &tamvo::Canvas::loadFirstScreenFonts, Qt::QueuedConnection);
        return;
    }
    const QPointer<QWidget> desk(root->window());
    tamvo::afterWindowOnScreen(root, kFirstScreenFontsLimit, [desk] {
        const QWindow* window = desk ? desk->windowHandle() : nullptr;
        if (!window || !window->isExposed()) return;
        // The read is set off on this same turn; the fonts come after it, while it is under way.
        QMetaObject::invokeMethod(qApp, &tamvo::Canvas::loadFirstScreenFonts, Qt::QueuedConnection);
    });
}

QCoro::Task<void> runOnce(uiengine::Engine* engine) {
    std::unique_ptr<tamvo::StartedProduct> product = co_await tamvo::runProduct(*engine);
    if (product) startedProducts().push_back(product.release());
}

}  // namespace

// Run beside the start, on a thread of its own, once the toolkit runs: what the first screens
// read of process-wide caches. The sign-in screen's mark asks for a serif family that is rarely
// installed; the font configuration's search for what stands in for it is made here, once, and
// kept for every thread.
extern "C" Q_DECL_EXPORT void tamvo_app_prepare() {
    tamvo::Canvas::prepareFonts();
    QFontMetrics(tamvo::LightningMark::letterFont()).horizontalAdvance(tamvo::LightningMark::initial());
}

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
    // The update package's native side answers on the "mirevo" channel of the same messenger.
    tamvo::update::MirevoPlatform::bindMessenger(engine.uiMessenger());
    loadFirstScreenFontsWhileWaiting(engine);
    runOnce(&engine);
}
