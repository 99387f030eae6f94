#include "panorel_multi_window.h"

#include "completer.h"
#include "panorel_errors.h"
#include "panorel_root.h"

#include "engine/engine.h"

#include <QPointer>

namespace panorel {

MultiAppConfig::MultiAppConfig() {
    defaultWindowOptions.minimumSize = QSizeF(960, 640);
    defaultWindowOptions.backgroundColor = QColor(0, 0, 0, 0);
    defaultWindowOptions.titleBarStyle = TitleBarStyle::hidden;
    defaultWindowOptions.windowButtonVisibility = true;
    defaultWindowOptions.title = QString::fromUtf8("Tamvo Assistant");
}

QCoro::Task<void> runMultiApp(uiengine::Engine& engine, MultiAppConfig config, ViewBuilder mainBuilder) {
    const QPointer<uiengine::Engine> alive(&engine);
    bool mainWindowExists = true;
    try {
        mainWindowExists = co_await createPanorelRoot(engine);
    } catch (const OwnerDisposed&) {
        co_return;
    }
    if (!alive) co_return;
    // A new root replaces the one that ran before on this engine.
    disposeMultiApp(engine);
    auto* state = new PanorelRootState(engine, std::move(mainBuilder), std::move(config), mainWindowExists);
    state->initState();
}

namespace {

QCoro::Task<void> done() { co_return; }

}  // namespace

QCoro::Task<uiengine::EncodableValue> Panorel::addDialog(ViewBuilder builder, DialogOptions options, QWidget* context) {
    PanorelRootState* state = PanorelRootState::forWidget(context);
    if (!state) {
        // No root at all is the root-missing error; a root that does not hold the context is a
        // context outside every view.
        globalRootState();
        ViewScope::of(context);
    }
    const int64_t parentId = ViewScope::of(context);
    const QPointer<PanorelRootState> root(state);
    const QPointer<QWidget> parentContext(context);
    const Completer result;
    // Built before the wait: GCC 12 may destroy a temporary of a co_await expression twice.
    ViewsManagerImpl::DialogCreated onCreated = [root, builder, result, parentContext, parentId](int64_t dialogId) {
        if (!root) throw OwnerDisposed();
        root->addDialogView(dialogId, builder, result, parentContext.data(), parentId);
        return done();
    };
    co_await state->viewsManager().createDialog(std::move(options), std::move(onCreated), parentId);
    uiengine::EncodableValue value = co_await result.future();
    co_return value;
}

std::optional<int64_t> viewIdOf(const QWidget* widget) {
    const PanorelRootState* state = PanorelRootState::forWidget(widget);
    if (!state) return std::nullopt;
    return state->engine().viewForWidget(widget);
}

}  // namespace panorel
