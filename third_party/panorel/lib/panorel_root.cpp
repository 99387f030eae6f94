#include "panorel_root.h"

#include "native_channel.h"
#include "panorel_errors.h"

#include "engine/binary_messenger.h"

#include <algorithm>
#include <vector>

namespace panorel {

namespace {

// Every running root state, the newest last.
std::vector<PanorelRootState*>& rootStates() {
    static std::vector<PanorelRootState*> states;
    return states;
}

}  // namespace

PanorelRootState::PanorelRootState(uiengine::Engine& engine, ViewBuilder mainBuilder, MultiAppConfig config,
                                   bool mainWindowExists)
    : QObject(&engine),
      _engine(&engine),
      _mainBuilder(std::move(mainBuilder)),
      _config(std::move(config)),
      _mainWindowExists(mainWindowExists),
      _cascade(std::map<int64_t, Completer>{}) {}

PanorelRootState::~PanorelRootState() {
    auto& states = rootStates();
    states.erase(std::remove(states.begin(), states.end(), this), states.end());
    // The syncs live with the views' contents, which the engine owns.
    for (auto& [id, sync] : _syncs) {
        if (sync) sync->deleteLater();
    }
    _viewsManagerImpl.reset();
}

ViewsManagerImpl& PanorelRootState::viewsManager() const {
    if (!_viewsManagerImpl) throw rootMissingError();
    return *_viewsManagerImpl;
}

void PanorelRootState::initState() {
    rootStates().push_back(this);
    if (_viewsManagerImpl) throw PanorelException(QString::fromUtf8("The views manager is already set"));
    _viewsManagerImpl =
        std::make_unique<ViewsManagerImpl>(*_engine, this, _cascade, _communicator, _config, _mainWindowExists);
    connect(_engine, &uiengine::Engine::metricsChanged, this, &PanorelRootState::_onMetricsChanged);
    connect(_engine, &uiengine::Engine::lifecycleStateChanged, this, &PanorelRootState::_onLifecycleChanged);
    startDetached(_engine, QString::fromUtf8("panorel: main view"), _initMainView());
}

QCoro::Task<void> PanorelRootState::_initMainView() {
    const Completer initialized = _mainViewInitialized;
    try {
        std::vector<uiengine::ViewId> ids = _engine->viewIds();
        ids.erase(std::remove(ids.begin(), ids.end(), uiengine::ViewId(0)), ids.end());
        std::sort(ids.begin(), ids.end());
        if (ids.empty()) {
            initialized.complete(false);
            co_return;
        }
        const ViewBuilder mainBuilder = _mainBuilder;
        ViewBuilder publicOne = [mainBuilder](QWidget* context, int64_t) { return mainBuilder(context, 1); };
        co_await guarded(this, viewsManager().registerInitialWindow(std::move(publicOne), ids.front()));
        startDetached(_engine, QString::fromUtf8("panorel: lifecycle policy"), viewsManager().applyNativeLifecyclePolicy());
        initialized.complete(true);
    } catch (const OwnerDisposed&) {
        initialized.complete(false);
    } catch (...) {
        initialized.completeError(std::current_exception());
        throw;
    }
}

void PanorelRootState::addWindowView(int64_t realId, ViewBuilder builder) {
    viewsManager().registerWindow(realId, std::move(builder));
    rebuild();
    _pushBrightness(realId);
}

void PanorelRootState::addDialogView(int64_t dialogId, ViewBuilder builder, Completer result, QWidget* parentContext,
                                     int64_t parentId) {
    viewsManager().registerDialog(dialogId, std::move(builder), std::move(result), parentContext, parentId);
    rebuild();
    _pushBrightness(dialogId);
}

void PanorelRootState::_pushBrightness(int64_t realId) {
    if (const auto it = _syncs.find(realId); it != _syncs.end() && it->second) {
        // The view's own sync passes it on, so the same brightness is not sent twice.
        it->second->_syncBrightness();
        return;
    }
    if (const std::optional<uiengine::Brightness> brightness = resolveViewShellBrightness(_registry, *_engine))
        startDetached(_engine, QString::fromUtf8("panorel: brightness"), viewsManager().setBrightness(realId, *brightness));
}

void PanorelRootState::rebuild() {
    if (!_viewsManagerImpl || !_engine) return;
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _viewsManagerImpl->windowEntries()) ids.push_back(id);
    for (const auto& [id, entry] : _viewsManagerImpl->dialogEntries()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const int64_t id : ids) {
        // A view whose engine view does not exist yet is built on a later rebuild.
        if (!_built.count(id) && _engine->hasView(id)) _buildView(id);
    }
}

void PanorelRootState::_buildView(int64_t realId) {
    _built.insert(realId);
    ViewsManagerImpl& manager = *_viewsManagerImpl;
    // The view's DialogScope is made with its first build and kept by the manager.
    manager.getDialogModalPublicIdsFromRealParentIdNotifier(realId);
    ViewBuilder builder;
    if (const auto it = manager.windowEntries().find(realId); it != manager.windowEntries().end())
        builder = it->second->builder;
    else if (const auto it = manager.dialogEntries().find(realId); it != manager.dialogEntries().end())
        builder = it->second->builder;
    QWidget* content = nullptr;
    try {
        if (builder) content = builder(_engine->viewWidget(realId), manager._realToShifted(realId));
    } catch (...) {
        _engine->reportError(QString::fromUtf8("panorel: build of view %1").arg(realId), std::current_exception());
    }
    if (!content) content = new QWidget();

    if (realId == manager.mainViewId()) {
        new MainAppShellCapture(_registry, *_engine, realId, content);
        _engine->setViewContent(realId, content);
        return;
    }
    ShellOverridesNotifier* overrides = manager.shellOverridesOf(realId);
    auto* shared = new SharedEntryApp(_registry, overrides, content);
    const QPointer<PanorelRootState> self(this);
    auto* sync = new ViewShellBrightnessSync(
        _registry, overrides, *_engine, realId,
        [self, realId](uiengine::Brightness brightness) {
            if (!self || !self->_viewsManagerImpl) return;
            startDetached(self->_engine, QString::fromUtf8("panorel: brightness"),
                          self->_viewsManagerImpl->setBrightness(realId, brightness));
        },
        shared);
    _syncs[realId] = sync;
    _engine->setViewContent(realId, shared);
}

void PanorelRootState::_onMetricsChanged() {
    if (!_viewsManagerImpl || !_engine) return;
    ViewsManagerImpl& manager = *_viewsManagerImpl;
    manager.reconcileAnchor();
    std::vector<int64_t> gone;
    for (const auto& [id, entry] : manager.windowEntries()) {
        if (!_engine->hasView(id)) gone.push_back(id);
    }
    rebuild();
    for (const int64_t id : gone) {
        startDetached(_engine, QString::fromUtf8("panorel: dispose view"), manager._disposeView(id));
        rebuild();
    }
}

void PanorelRootState::_onLifecycleChanged(uiengine::AppLifecycleState state) {
    if (state != uiengine::AppLifecycleState::Hidden || !_viewsManagerImpl ||
        _viewsManagerImpl->windowEntries().empty())
        return;
    // While a window is registered the application is never left hidden.
    const QPointer<uiengine::Engine> engine = _engine;
    uiengine::postToMainLoop([engine] {
        if (engine && engine->lifecycleState() == uiengine::AppLifecycleState::Hidden)
            engine->setLifecycleState(uiengine::AppLifecycleState::Inactive);
    });
}

PanorelRootState* PanorelRootState::forWidget(const QWidget* widget) {
    if (!widget) return nullptr;
    const auto& states = rootStates();
    for (auto it = states.rbegin(); it != states.rend(); ++it) {
        if ((*it)->_engine && (*it)->_engine->viewForWidget(widget) != 0) return *it;
    }
    return nullptr;
}

PanorelRootState* PanorelRootState::forEngine(const uiengine::Engine& engine) {
    const auto& states = rootStates();
    for (auto it = states.rbegin(); it != states.rend(); ++it) {
        if ((*it)->_engine == &engine) return *it;
    }
    return nullptr;
}

PanorelRootState& globalRootState() {
    const auto& states = rootStates();
    if (states.empty()) throw rootMissingError();
    return *states.back();
}

QCoro::Task<bool> createPanorelRoot(uiengine::Engine& engine) {
    // The channel goes with its engine, which may close while the check is out (the app ending
    // during start-up): the answer then finds neither, and the start ends with OwnerDisposed.
    const std::optional<bool> exists = co_await guarded(&engine, NativeChannel::of(engine).checkWindowExist());
    const bool mainWindowExists = exists.value_or(true);
    if (mainWindowExists) co_await resetWindowToDefaults(NativeChannel::of(engine));
    co_return mainWindowExists;
}

QCoro::Task<void> resetWindowToDefaults(NativeChannel& native) {
    constexpr int64_t view = 1;
    // All thirteen go out at once; each is awaited afterwards.
    std::vector<QCoro::Task<void>> calls;
    calls.push_back(native.setPreventClose(view));
    calls.push_back(native.setPreConfirmClose(view, false));
    calls.push_back(native.setConfirmClose(view, false));
    calls.push_back(native.setResizable(view));
    calls.push_back(native.setMovable(view));
    calls.push_back(native.setMinimizable(view));
    calls.push_back(native.setMaximizable(view));
    calls.push_back(native.setClosable(view));
    calls.push_back(native.setAlwaysOnTop(view, false));
    calls.push_back(native.setOpacity(view));
    calls.push_back(native.setAspectRatio(view));
    calls.push_back(native.setIgnoreMouseEvents(view));
    calls.push_back(native.setTitleBarStyle(view, TitleBarStyle::hidden, true, true, true));
    for (QCoro::Task<void>& call : calls) co_await call;
}

void disposeMultiApp(uiengine::Engine& engine) {
    while (PanorelRootState* state = PanorelRootState::forEngine(engine)) delete state;
}

int64_t ViewScope::of(const QWidget* context) {
    if (const std::optional<int64_t> id = maybeOf(context)) return *id;
    throw PanorelException(QString::fromUtf8("ViewScope.of() called with a context that is not inside a view"));
}

std::optional<int64_t> ViewScope::maybeOf(const QWidget* context) {
    const PanorelRootState* state = PanorelRootState::forWidget(context);
    if (!state) return std::nullopt;
    return state->engine().viewForWidget(context);
}

DialogListNotifier* DialogScope::of(const QWidget* context) {
    PanorelRootState* state = PanorelRootState::forWidget(context);
    if (!state) return nullptr;
    return state->viewsManager().getDialogModalPublicIdsFromRealParentIdNotifier(state->engine().viewForWidget(context));
}

QWidget* ParentWindowScope::of(const QWidget* context) {
    PanorelRootState* state = PanorelRootState::forWidget(context);
    if (!state) return nullptr;
    return state->viewsManager().parentContextOf(state->engine().viewForWidget(context));
}

}  // namespace panorel
