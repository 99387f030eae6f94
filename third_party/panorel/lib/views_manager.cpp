#include "views_manager.h"

#include "display_placement.h"
#include "panorel_errors.h"
#include "panorel_root.h"

#include "engine/method_channel.h"

#include <algorithm>

namespace panorel {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

constexpr tamvo::Millis kCreateTimeout{10000};
constexpr tamvo::Millis kModalSettle{35};
constexpr double kDefaultDialogWidth = 400;
constexpr double kDefaultDialogHeight = 300;

std::optional<int64_t> optionalInt(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (!value || !value->isInt()) return std::nullopt;
    return value->toInt();
}

ArgumentError parentError(int64_t parentId) {
    return ArgumentError(QString::fromUtf8("Parent error"), QString::fromUtf8("Parent window is not registered"),
                         QString::number(parentId));
}

}  // namespace

std::optional<CreateViewError> createViewErrorOf(int64_t code) {
    switch (code) {
    case int64_t(CreateViewError::timeout): return CreateViewError::timeout;
    case int64_t(CreateViewError::forceClose): return CreateViewError::forceClose;
    case int64_t(CreateViewError::unhandled): return CreateViewError::unhandled;
    default: return std::nullopt;
    }
}

QString createViewErrorMessage(CreateViewError error, int64_t token) {
    const QString start = QString::fromUtf8("Failed to create dialog window, tokenId: %1").arg(token);
    switch (error) {
    case CreateViewError::timeout: return start + QString::fromUtf8(". Error: timeout");
    case CreateViewError::forceClose: return start + QString::fromUtf8(". Error: force close");
    case CreateViewError::unhandled: break;
    }
    return start + QString::fromUtf8(". Unhandled error");
}

void ViewEntry::disposeEntryResources() {
    if (shellOverrides) shellOverrides.release()->deleteLater();
}

ViewsManager::~ViewsManager() = default;

ViewsManagerImpl::CreateCompleter ViewsManagerImpl::CreateCompleter::window() { return CreateCompleter{Completer(), false, {}}; }

ViewsManagerImpl::CreateCompleter ViewsManagerImpl::CreateCompleter::dialog(int64_t parentId) {
    return CreateCompleter{Completer(), true, parentId};
}

ViewsManagerImpl::ViewsManagerImpl(uiengine::Engine& engine, PanorelRootState* root, CascadeCloseService& cascade,
                                   WindowCommunicatorImpl& communicator, MultiAppConfig config, bool mainWindowExists)
    : _engine(&engine),
      _root(root),
      _native(NativeChannel::of(engine)),
      _cascade(cascade),
      _communicator(communicator),
      _config(std::move(config)),
      _mainWindowExists(mainWindowExists),
      _closeMode(CloseMode::softCascade) {
    uiengine::MethodChannel(engine.uiMessenger(), NativeChannel::channelName)
        .setAsyncMethodCallHandler([this](uiengine::MethodCall call) { return _onStaticCall(std::move(call)); });
}

ViewsManagerImpl::~ViewsManagerImpl() {
    if (_engine) uiengine::MethodChannel(_engine->uiMessenger(), NativeChannel::channelName).clearMethodCallHandler();
    for (auto& [id, notifier] : _dialogScopeNotifiers) delete notifier;
    // Whoever still waits for a dialog to be made or to close learns that it never will: its
    // wait ends (on a later turn) with OwnerDisposed instead of hanging on for good.
    const std::exception_ptr gone = std::make_exception_ptr(OwnerDisposed());
    for (auto& [token, entry] : _createCompleters) entry.completer.completeError(gone);
    for (auto& [id, entry] : _dialogs) entry->result.completeError(gone);
}

void ViewsManagerImpl::_startDetached(const QString& context, QCoro::Task<void> task) {
    startDetached(_engine, context, std::move(task));
}

// ---- ids ----

std::vector<int64_t> ViewsManagerImpl::allRealWindowIds() const {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _windows) ids.push_back(id);
    return ids;
}

std::vector<int64_t> ViewsManagerImpl::allShiftedWindowIds() const {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _windows) ids.push_back(_realToShifted(id));
    return ids;
}

int64_t ViewsManagerImpl::_realToShifted(int64_t realId) const {
    if (_windows.count(1) && realId == _mainViewId) return 1;
    return realId - _idShift;
}

void ViewsManagerImpl::_updateHotRestartShiftBySecondary(int64_t realId) {
    if (realId == 2) _shiftSettled = true;
    // After a restart of the UI layer the engine's ids no longer start at 2: the first secondary
    // view gets public id 2 and later ones follow on.
    if (!_shiftSettled && _windows.size() == 1 && _realToShifted(_windows.begin()->first) == 1 && realId > 2) {
        _idShift = realId - 2;
        _shiftSettled = true;
    }
}

void ViewsManagerImpl::_publishWindowIds() {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _windows) ids.push_back(_realToShifted(id));
    std::sort(ids.begin(), ids.end());
    _windowIds.setValue(std::move(ids));
}

void ViewsManagerImpl::_publishDialogIds() {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _dialogs) ids.push_back(_realToShifted(id));
    std::sort(ids.begin(), ids.end());
    _dialogIds.setValue(std::move(ids));
}

// ---- registration ----

QCoro::Task<void> ViewsManagerImpl::registerInitialWindow(ViewBuilder builder, int64_t firstViewId) {
    _idShift = 0;
    int64_t realId = firstViewId;
    if (!_mainWindowExists) realId = co_await _createNextMainWindowAfterRestart();
    _idShift = realId - 1;
    _mainViewId = realId;
    _startDetached(QString::fromUtf8("panorel: anchor"), _setAnchor(realId, true));
    co_await guarded(this, _applyOptionsToInitialAnchor());
    if (!_root) throw rootMissingError();
    _root->addWindowView(realId, std::move(builder));
}

QCoro::Task<int64_t> ViewsManagerImpl::_createNextMainWindowAfterRestart() {
    const int64_t token = _takeToken();
    _createCompleters.emplace(token, CreateCompleter::window());
    try {
        co_await guarded(this, _native.createWindowRequest(token, 800, 600, QString::fromUtf8("Tamvo Assistant"), std::nullopt,
                                                           TitleBarStyle::hidden));
    } catch (const OwnerDisposed&) {
        throw;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        _releaseToken(token);
        throw PanorelException(QString::fromUtf8("Failed to create new window, tokenId: %1. Error: %2, stack: %3")
                                   .arg(token)
                                   .arg(error, QString::fromUtf8("ViewsManager.createWindow")));
    }
    const std::optional<int64_t> result = co_await guarded(this, _waitCompleter(token));
    _createCompleters.erase(token);
    if (!result) throw PanorelException(createViewErrorMessage(CreateViewError::unhandled, token));
    if (const std::optional<CreateViewError> error = createViewErrorOf(*result))
        throw PanorelException(createViewErrorMessage(*error, token));
    co_return *result;
}

QCoro::Task<void> ViewsManagerImpl::_applyOptionsToInitialAnchor() {
    if (!_anchor) co_return;
    co_await applyOptions(*_anchor);
}

QCoro::Task<void> ViewsManagerImpl::applyOptions(int64_t realId) {
    const WindowOptions options = _config.defaultWindowOptions;
    if (options.backgroundColor) co_await guarded(this, _native.setBackgroundColor(realId, *options.backgroundColor));
    if (options.minimumSize) co_await guarded(this, _native.setMinSize(realId, *options.minimumSize));
    if (options.title) co_await guarded(this, _native.setTitle(realId, *options.title));
    if (options.titleBarStyle) {
        const bool buttons = options.windowButtonVisibility.value_or(true);
        co_await guarded(this, _native.setTitleBarStyle(realId, *options.titleBarStyle, buttons, buttons, buttons));
    }
}

QCoro::Task<void> ViewsManagerImpl::applyNativeLifecyclePolicy() {
    co_await guarded(this, _native.setTerminateAfterLastWindowClosed());
    co_await guarded(this, _native.setHasTaskbarCallback());
}

void ViewsManagerImpl::registerWindow(int64_t realId, ViewBuilder builder) {
    _updateHotRestartShiftBySecondary(realId);
    auto entry = std::make_unique<WindowEntry>();
    entry->builder = std::move(builder);
    _windows[realId] = std::move(entry);
    _publishWindowIds();
    if (!_anchor) _startDetached(QString::fromUtf8("panorel: anchor"), _setAnchor(realId));
}

void ViewsManagerImpl::registerDialog(int64_t dialogId, ViewBuilder builder, Completer result, QWidget* parentContext,
                                      int64_t parentId) {
    if (!_windows.count(parentId)) throw parentError(parentId);
    _updateHotRestartShiftBySecondary(dialogId);
    auto entry = std::make_unique<DialogEntry>();
    entry->builder = std::move(builder);
    entry->parentContext = parentContext;
    entry->parentId = parentId;
    entry->isModal = false;
    entry->result = std::move(result);
    _dialogs[dialogId] = std::move(entry);
    _publishDialogIds();
}

QWidget* ViewsManagerImpl::parentContextOf(int64_t realId) const {
    const auto it = _dialogs.find(realId);
    return it == _dialogs.end() ? nullptr : it->second->parentContext.data();
}

ShellOverridesNotifier* ViewsManagerImpl::shellOverridesOf(int64_t realId) const {
    if (const auto it = _windows.find(realId); it != _windows.end()) return it->second->shellOverrides.get();
    if (const auto it = _dialogs.find(realId); it != _dialogs.end()) return it->second->shellOverrides.get();
    return nullptr;
}

MappedValueNotifier* ViewsManagerImpl::getDialogModalPublicIdsFromRealParentIdNotifier(int64_t parentId) {
    const auto it = _dialogScopeNotifiers.find(parentId);
    if (it != _dialogScopeNotifiers.end()) return it->second;
    const QPointer<ViewsManagerImpl> self(this);
    auto* notifier = new MappedValueNotifier(_modalState.getNotifier(parentId), [self](const DialogModalEntries& entries) {
        DialogModalEntries shifted;
        for (const DialogModalEntry& entry : entries)
            shifted.push_back(DialogModalEntry{self ? self->_realToShifted(entry.id) : entry.id, entry.isModal});
        return shifted;
    });
    _dialogScopeNotifiers.emplace(parentId, notifier);
    return notifier;
}

void ViewsManagerImpl::setDialogResult(int64_t realId, EncodableValue result) { _dialogResults[realId] = std::move(result); }

void ViewsManagerImpl::setTaskbarMenuCallbacks(std::vector<std::function<void()>> callbacks) {
    _taskbarMenuCallbacks = std::move(callbacks);
}

void ViewsManagerImpl::addViewListener(int64_t realId, ViewListener listener) {
    _viewListeners[realId].push_back(std::move(listener));
}

// ---- anchor ----

QCoro::Task<void> ViewsManagerImpl::_setAnchor(std::optional<int64_t> realId, bool /*force*/) {
    _anchor = realId;
    if (realId) co_await guarded(this, _native.setAnchorViewId(*realId));
}

bool ViewsManagerImpl::_hasLiveEngineView(int64_t realId) const { return _engine && _engine->hasView(realId); }

std::vector<int64_t> ViewsManagerImpl::_anchorCandidates(std::optional<int64_t> excluded) const {
    std::vector<int64_t> candidates;
    for (const auto& [id, entry] : _windows) {
        if (id != excluded && _hasLiveEngineView(id)) candidates.push_back(id);
    }
    return candidates;
}

QCoro::Task<void> ViewsManagerImpl::_promoteAnchor() {
    const std::vector<int64_t> candidates = _anchorCandidates(std::nullopt);
    std::optional<int64_t> next;
    if (!candidates.empty()) next = candidates.front();
    co_await _setAnchor(next);
}

void ViewsManagerImpl::reconcileAnchor() {
    if (!_anchor || _hasLiveEngineView(*_anchor)) return;
    _anchor.reset();
    _startDetached(QString::fromUtf8("panorel: anchor"), _promoteAnchor());
}

// ---- creation ----

void ViewsManagerImpl::_releaseToken(int64_t token) {
    const auto it = _createCompleters.find(token);
    if (it == _createCompleters.end()) return;
    it->second.completer.complete();
    _createCompleters.erase(it);
}

QCoro::Task<std::optional<int64_t>> ViewsManagerImpl::_waitCompleter(int64_t token) {
    const auto it = _createCompleters.find(token);
    if (it == _createCompleters.end()) co_return std::nullopt;
    const Completer completer = it->second.completer;
    const std::optional<EncodableValue> result = co_await guarded(this, completer.waitFor(kCreateTimeout));
    if (!result) {
        completer.complete(int64_t(CreateViewError::timeout));
        co_return int64_t(CreateViewError::timeout);
    }
    if (!result->isInt()) co_return std::nullopt;
    co_return result->toInt();
}

QCoro::Task<void> ViewsManagerImpl::_waitAllCreatingViews(std::set<int64_t> excludeTokens) {
    const bool anyOpen = std::any_of(_createCompleters.begin(), _createCompleters.end(),
                                     [](const auto& entry) { return !entry.second.completer.isCompleted(); });
    if (!anyOpen) co_return;
    std::vector<Completer> open;
    for (const auto& [token, entry] : _createCompleters) {
        if (excludeTokens.count(token) || entry.completer.isCompleted()) continue;
        open.push_back(entry.completer);
    }
    try {
        for (const Completer& completer : open) co_await guarded(this, completer.future());
    } catch (const OwnerDisposed&) {
        throw;
    } catch (...) {
        // A failed creation ends the wait, not the waiter.
    }
}

DialogOptions ViewsManagerImpl::_compareDialogGlobalAndNewOpts(const DialogOptions& request) const {
    const DialogOptions& fallback = _config.defaultDialogOptions;
    DialogOptions merged;
    merged.size = request.size ? request.size : fallback.size;
    merged.backgroundColor = request.backgroundColor ? request.backgroundColor : fallback.backgroundColor;
    merged.titleBarStyle = request.titleBarStyle ? request.titleBarStyle : fallback.titleBarStyle;
    merged.modal = request.modal ? request.modal : fallback.modal;
    merged.windowButtonVisibility = request.windowButtonVisibility ? request.windowButtonVisibility
                                                                   : fallback.windowButtonVisibility;
    merged.title = request.title ? request.title : fallback.title;
    merged.alwaysOnTop = request.alwaysOnTop ? request.alwaysOnTop : fallback.alwaysOnTop;
    merged.show = request.show ? request.show : fallback.show;
    return merged;
}

QCoro::Task<int64_t> ViewsManagerImpl::createDialog(DialogOptions options, DialogCreated onCreated, int64_t parentId) {
    if (!_windows.count(parentId)) throw parentError(parentId);
    for (const auto& [token, entry] : _createCompleters) {
        if (entry.isDialog && entry.parentId == parentId && !entry.completer.isCompleted())
            throw PanorelException(QString::fromUtf8(
                "Create error: \"Create dialog\" was called while another dialog is creating in the same window"));
    }
    const DialogOptions merged = _compareDialogGlobalAndNewOpts(options);
    // The creation token is answered by the host; the settled token stays open until the dialog
    // is fully set up, so that other creations and closes wait for it.
    const int64_t token = _takeToken();
    const int64_t settled = _takeToken();
    _createCompleters.emplace(token, CreateCompleter::dialog(parentId));
    _createCompleters.emplace(settled, CreateCompleter::dialog(parentId));

    std::set<int64_t> ownTokens;
    ownTokens.insert(token);
    ownTokens.insert(settled);
    co_await guarded(this, _waitAllCreatingViews(std::move(ownTokens)));
    _tokenParents[token] = parentId;

    const QSizeF requested = merged.size.value_or(QSizeF());
    const QSizeF size(requested.width() >= 0 ? requested.width() : kDefaultDialogWidth,
                      requested.height() >= 0 ? requested.height() : kDefaultDialogHeight);
    const bool modal = merged.modal.value_or(false);
    try {
        std::optional<QPointF> position;
        if (!modal) {
            const QRectF parentFrame = co_await guarded(this, _native.getBounds(parentId));
            if (!_engine) throw OwnerDisposed();
            position = co_await guarded(this, calcWindowPositionByParent(ScreenRetriever::instance(*_engine), parentFrame, size));
        }
        co_await guarded(this, _native.createModalDialogRequest(
                                   token, size.width(), size.height(), merged.title.value_or(QString()), position, modal,
                                   merged.titleBarStyle.value_or(TitleBarStyle::normal),
                                   merged.windowButtonVisibility.value_or(true), parentId));
    } catch (const OwnerDisposed&) {
        throw;
    } catch (...) {
        const QString error = describeException(std::current_exception());
        _releaseToken(token);
        _releaseToken(settled);
        _tokenParents.erase(token);
        throw PanorelException(QString::fromUtf8("Failed to create dialog window, tokenId: %1. Error: %2, stack: %3")
                                   .arg(token)
                                   .arg(error, QString::fromUtf8("ViewsManager.createDialog")));
    }

    const std::optional<int64_t> result = co_await guarded(this, _waitCompleter(token));
    _createCompleters.erase(token);
    _tokenParents.erase(token);
    const std::optional<CreateViewError> failure =
        result ? createViewErrorOf(*result) : std::optional<CreateViewError>(CreateViewError::unhandled);
    if (failure) {
        _releaseToken(settled);
        throw PanorelException(createViewErrorMessage(*failure, token));
    }
    const int64_t dialogId = *result;

    try {
        _modalState.registerDialog(parentId, dialogId);
        co_await guarded(this, _applyDialogOptions(dialogId, merged));
        co_await guarded(this, onCreated(dialogId));
        if (merged.modal.value_or(false)) co_await guarded(this, tamvo::clock().sleepFor(kModalSettle));
    } catch (const OwnerDisposed&) {
        throw;
    } catch (...) {
        _releaseToken(settled);
        throw;
    }
    _releaseToken(settled);
    co_return dialogId;
}

QCoro::Task<void> ViewsManagerImpl::_applyDialogOptions(int64_t realId, DialogOptions options) {
    if (options.size) co_await guarded(this, _native.setSize(realId, *options.size));
    if (options.backgroundColor) co_await guarded(this, _native.setBackgroundColor(realId, *options.backgroundColor));
    if (options.show.value_or(true)) co_await guarded(this, _native.show(realId));
    if (options.title) co_await guarded(this, _native.setTitle(realId, *options.title));
    if (options.titleBarStyle)
        co_await guarded(this, _native.setTitleBarStyle(realId, *options.titleBarStyle,
                                                        options.windowButtonVisibility.value_or(true), false, false));
    if (options.alwaysOnTop) co_await guarded(this, _native.setAlwaysOnTop(realId, *options.alwaysOnTop));
}

// ---- brightness ----

QCoro::Task<void> ViewsManagerImpl::_viewExistChecker(int64_t realId, std::function<QCoro::Task<void>()> action,
                                                      bool dialogSupports) {
    const bool registered = _windows.count(realId) || (dialogSupports && _dialogs.count(realId));
    if (!registered || !_hasLiveEngineView(realId)) co_return;
    try {
        co_await guarded(this, action());
    } catch (const uiengine::PlatformException& e) {
        if (e.code != QLatin1String("NO_WINDOW")) throw;
    }
}

QCoro::Task<void> ViewsManagerImpl::setBrightness(int64_t realId, uiengine::Brightness brightness) {
    NativeChannel& native = _native;
    std::function<QCoro::Task<void>()> action = [&native, realId, brightness]() {
        return native.setBrightness(realId, brightness);
    };
    co_await _viewExistChecker(realId, std::move(action), true);
}

// ---- the host's events ----

QCoro::Task<EncodableValue> ViewsManagerImpl::_onStaticCall(uiengine::MethodCall call) {
    if (call.method != QLatin1String("onEvent")) co_return EncodableValue();
    const EncodableMap arguments = call.arguments.toMap();
    const QString eventName = arguments.getString(QString::fromUtf8("eventName"));
    const std::optional<int64_t> viewId = optionalInt(arguments, QString::fromUtf8("viewId"));
    const QPointer<uiengine::Engine> engine = _engine;
    try {
        if (eventName == QLatin1String("viewCreated")) {
            const std::optional<int64_t> token = optionalInt(arguments, QString::fromUtf8("token"));
            if (viewId && token) co_await _createComplete(*viewId, *token);
        } else if (eventName == QLatin1String("taskbar-callback")) {
            // No reopen callback is registered.
        } else if (eventName == QLatin1String("preconfirm-close")) {
            if (viewId) co_await _handlePreConfirmClose(*viewId);
        } else if (eventName == QLatin1String("confirm-close")) {
            if (viewId) co_await _onConfirmClose(*viewId);
        } else if (eventName == QLatin1String("applicationShouldTerminateRequest")) {
            const uiengine::EncodableValue* mayAsk = arguments.find(QString::fromUtf8("mayAsk"));
            co_await _macosOnShouldAppTerminate(!(mayAsk && mayAsk->isBool() && !mayAsk->toBool()));
        } else if (eventName == QLatin1String("taskbarMenuItemSelected")) {
            const std::optional<int64_t> id = optionalInt(arguments, QString::fromUtf8("id"));
            if (id && *id >= 0 && *id < int64_t(_taskbarMenuCallbacks.size()) && _taskbarMenuCallbacks[size_t(*id)])
                _taskbarMenuCallbacks[size_t(*id)]();
        } else if (viewId) {
            _dispatchViewEvent(*viewId, eventName, arguments);
        }
    } catch (const OwnerDisposed&) {
    } catch (const tamvo::ClockGone&) {
    } catch (...) {
        // A failed call ends this event's handling; the host expects no answer.
        if (engine) engine->reportError(QString::fromUtf8("panorel: ") + eventName, std::current_exception());
    }
    co_return EncodableValue();
}

QCoro::Task<void> ViewsManagerImpl::_createComplete(int64_t viewId, int64_t token) {
    if (const auto it = _createCompleters.find(token); it != _createCompleters.end()) it->second.completer.complete(viewId);
    // The parent record is taken now: the creator forgets it as soon as it resumes.
    std::optional<int64_t> parent;
    if (const auto it = _tokenParents.find(token); it != _tokenParents.end()) {
        parent = it->second;
        _tokenParents.erase(it);
    }
    co_await guarded(this, _native.setPreConfirmClose(viewId, false));
    if (parent) co_await guarded(this, _native.setPreConfirmClose(*parent, false));
}

QCoro::Task<void> ViewsManagerImpl::_handlePreConfirmClose(int64_t viewId) {
    // The soft cascade: no view is closed while a creation is outstanding.
    co_await guarded(this, _waitAllCreatingViews(std::set<int64_t>()));
    // Windows carry no parent window, so there are no descendant windows to close first.
    std::function<QCoro::Task<void>()> action = [this, viewId]() { return _preConfirmCloseCallable(viewId); };
    co_await _viewExistChecker(viewId, std::move(action), true);
}

QCoro::Task<void> ViewsManagerImpl::_preConfirmCloseCallable(int64_t viewId) {
    co_await guarded(this, _native.setPreConfirmClose(viewId, true));
    co_await guarded(this, _native.softCloseWindow(viewId));
}

std::vector<int64_t> ViewsManagerImpl::_directDialogChildIds(int64_t parentId) const {
    std::vector<int64_t> ids;
    for (const auto& [id, entry] : _dialogs) {
        if (entry->parentId == parentId) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QCoro::Task<void> ViewsManagerImpl::_onConfirmClose(int64_t viewId) {
    const auto dialog = _dialogs.find(viewId);
    const bool modalDialog = dialog != _dialogs.end() && dialog->second->isModal;
    const std::vector<int64_t> children = _directDialogChildIds(viewId);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        co_await guarded(this, _native.destroyModalDialog(*it));
        co_await guarded(this, _disposeView(*it));
    }
    co_await guarded(this, _disposeView(viewId));
    co_await guarded(this, _native.setConfirmClose(viewId, true));
    if (modalDialog) co_await guarded(this, _native.destroyModalDialog(viewId));
    else co_await guarded(this, _native.forceCloseView(viewId));
    _cascade.completeWindow(viewId);
}

QCoro::Task<void> ViewsManagerImpl::_macosOnShouldAppTerminate(bool mayAsk) {
    // The app settles what it holds first (unsaved edits); a handler that fails lets the app end.
    bool terminate = true;
    if (_config.onShouldTerminate) {
        std::exception_ptr failure;
        try {
            terminate = co_await guarded(this, _config.onShouldTerminate(mayAsk));
        } catch (const OwnerDisposed&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && _engine) _engine->reportError(QString::fromUtf8("panorel: onShouldTerminate"), failure);
    }
    co_await guarded(this, _native.replyToApplicationShouldTerminate(terminate));
}

void ViewsManagerImpl::_dispatchViewEvent(int64_t viewId, const QString& eventName, const EncodableMap& arguments) {
    const auto it = _viewListeners.find(viewId);
    if (it == _viewListeners.end()) return;
    const std::vector<ViewListener> listeners = it->second;
    for (const ViewListener& listener : listeners) listener(eventName, arguments);
}

// ---- removal ----

QCoro::Task<void> ViewsManagerImpl::_disposeView(int64_t realId) {
    const bool dialog = !_windows.count(realId) && _dialogs.count(realId);
    const int64_t publicId = _realToShifted(realId);
    if (dialog) _modalState.unregisterDialog(_dialogs.at(realId)->parentId, realId);
    _modalState.disposeView(realId);
    if (const auto it = _dialogScopeNotifiers.find(realId); it != _dialogScopeNotifiers.end()) {
        MappedValueNotifier* notifier = it->second;
        _dialogScopeNotifiers.erase(it);
        notifier->disconnect();
        notifier->deleteLater();
    }
    const bool wasAnchor = _anchor == realId && !dialog;
    if (wasAnchor) _anchor.reset();
    _viewListeners.erase(realId);
    if (dialog) _removeDialog(realId);
    else _removeWindow(realId);
    _startDetached(QString::fromUtf8("panorel: view streams"), _communicator.disposeViewByShiftedId(publicId));
    if (wasAnchor) co_await _promoteAnchor();
}

void ViewsManagerImpl::_removeDialog(int64_t realId) {
    const auto it = _dialogs.find(realId);
    if (it == _dialogs.end()) return;
    std::unique_ptr<DialogEntry> entry = std::move(it->second);
    _dialogs.erase(it);
    const auto stored = _dialogResults.find(realId);
    entry->result.complete(stored == _dialogResults.end() ? EncodableValue() : stored->second);
    if (stored != _dialogResults.end()) _dialogResults.erase(stored);
    entry->disposeEntryResources();
    _publishDialogIds();
}

void ViewsManagerImpl::_removeWindow(int64_t realId) {
    const auto it = _windows.find(realId);
    if (it == _windows.end()) return;
    std::unique_ptr<WindowEntry> entry = std::move(it->second);
    _windows.erase(it);
    entry->disposeEntryResources();
    _publishWindowIds();
}

}  // namespace panorel
