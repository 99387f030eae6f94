#pragma once

#include "close_services.h"
#include "completer.h"
#include "native_channel.h"
#include "panorel_multi_window.h"
#include "value_notifiers.h"

#include "engine/engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace panorel {

class PanorelRootState;

// What both kinds of view keep: how to build the content and where it was opened from.
struct ViewEntry {
    ViewBuilder builder;
    // The widget from which the view was opened (dialogs; none for windows).
    QPointer<QWidget> parentContext;
    std::unique_ptr<ShellOverridesNotifier> shellOverrides = std::make_unique<ShellOverridesNotifier>();
    // Lets the overrides notifier go once the current event is done with it.
    void disposeEntryResources();
};

struct WindowEntry : ViewEntry {};

struct DialogEntry : ViewEntry {
    int64_t parentId = 0;
    bool isModal = false;
    // Completes with the dialog's result when the dialog is removed.
    Completer result;
};

// The failure codes of a creation; each differs from every view id.
enum class CreateViewError : int64_t { timeout = -1, forceClose = -2, unhandled = -3 };
std::optional<CreateViewError> createViewErrorOf(int64_t code);
QString createViewErrorMessage(CreateViewError error, int64_t token);

// The registry of every view of the engine: windows and dialogs by real id, their public ids,
// the anchor window, the creation handshake with the window host, and the close cascade (the
// handler of the host's "onEvent").
class ViewsManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ViewsManager() override;

    virtual std::vector<int64_t> allRealWindowIds() const = 0;
    virtual std::vector<int64_t> allShiftedWindowIds() const = 0;
    virtual IdListNotifier* windowIds() = 0;
    virtual IdListNotifier* dialogIds() = 0;
};

class ViewsManagerImpl final : public ViewsManager {
    Q_OBJECT
public:
    // One outstanding creation.
    struct CreateCompleter {
        Completer completer;
        bool isDialog = false;
        std::optional<int64_t> parentId;
        static CreateCompleter window();
        static CreateCompleter dialog(int64_t parentId);
    };
    // Called with the new dialog's real id once its window exists and its options are applied.
    using DialogCreated = std::function<QCoro::Task<void>(int64_t realId)>;

    ViewsManagerImpl(uiengine::Engine& engine, PanorelRootState* root, CascadeCloseService& cascade,
                     WindowCommunicatorImpl& communicator, MultiAppConfig config, bool mainWindowExists);
    ~ViewsManagerImpl() override;

    std::vector<int64_t> allRealWindowIds() const override;
    std::vector<int64_t> allShiftedWindowIds() const override;
    IdListNotifier* windowIds() override { return &_windowIds; }
    IdListNotifier* dialogIds() override { return &_dialogIds; }
    const std::map<int64_t, std::unique_ptr<WindowEntry>>& windowEntries() const { return _windows; }
    const std::map<int64_t, std::unique_ptr<DialogEntry>>& dialogEntries() const { return _dialogs; }

    // ---- registry ----
    QCoro::Task<void> registerInitialWindow(ViewBuilder builder, int64_t firstViewId);
    void registerWindow(int64_t realId, ViewBuilder builder);
    // Throws the "Parent error" argument error when the parent is not a registered window.
    void registerDialog(int64_t dialogId, ViewBuilder builder, Completer result, QWidget* parentContext,
                        int64_t parentId);
    QCoro::Task<int64_t> createDialog(DialogOptions options, DialogCreated onCreated, int64_t parentId);
    QCoro::Task<void> applyOptions(int64_t realId);
    void reconcileAnchor();
    QCoro::Task<void> setBrightness(int64_t realId, uiengine::Brightness brightness);
    // What a view's DialogScope carries: its child dialogs as public ids; made on first request.
    MappedValueNotifier* getDialogModalPublicIdsFromRealParentIdNotifier(int64_t parentId);
    // The widget a view was opened from (its ParentWindowScope); none for windows.
    QWidget* parentContextOf(int64_t realId) const;
    ShellOverridesNotifier* shellOverridesOf(int64_t realId) const;
    // Applies the startup flags: no termination after the last window, no taskbar callback.
    QCoro::Task<void> applyNativeLifecyclePolicy();

    int64_t _realToShifted(int64_t realId) const;
    std::optional<int64_t> anchor() const { return _anchor; }
    int64_t mainViewId() const { return _mainViewId; }
    int64_t idShift() const { return _idShift; }
    bool isWindow(int64_t realId) const { return _windows.count(realId) > 0; }
    bool isDialog(int64_t realId) const { return _dialogs.count(realId) > 0; }
    ModalStateService& modalState() { return _modalState; }
    CloseMode closeMode() const { return _closeMode; }
    const std::map<int64_t, CreateCompleter>& createCompleters() const { return _createCompleters; }

    // The value a dialog's completer receives at its removal.
    void setDialogResult(int64_t realId, uiengine::EncodableValue result);
    // The callbacks of the taskbar menu's items, by index.
    void setTaskbarMenuCallbacks(std::vector<std::function<void()>> callbacks);
    // Listeners of a view's window events ("close", "resize", "focus", ...).
    using ViewListener = std::function<void(const QString& eventName, const uiengine::EncodableMap& arguments)>;
    void addViewListener(int64_t realId, ViewListener listener);

    // ---- close cascade ----
    QCoro::Task<void> _disposeView(int64_t realId);

private:
    QCoro::Task<uiengine::EncodableValue> _onStaticCall(uiengine::MethodCall call);
    QCoro::Task<void> _createComplete(int64_t viewId, int64_t token);
    QCoro::Task<void> _handlePreConfirmClose(int64_t viewId);
    QCoro::Task<void> _onConfirmClose(int64_t viewId);
    QCoro::Task<void> _preConfirmCloseCallable(int64_t viewId);
    QCoro::Task<void> _macosOnShouldAppTerminate(bool mayAsk);
    void _dispatchViewEvent(int64_t viewId, const QString& eventName, const uiengine::EncodableMap& arguments);
    std::vector<int64_t> _directDialogChildIds(int64_t parentId) const;

    void _updateHotRestartShiftBySecondary(int64_t realId);
    QCoro::Task<int64_t> _createNextMainWindowAfterRestart();
    QCoro::Task<void> _applyOptionsToInitialAnchor();
    QCoro::Task<void> _applyDialogOptions(int64_t realId, DialogOptions options);
    DialogOptions _compareDialogGlobalAndNewOpts(const DialogOptions& request) const;
    QCoro::Task<std::optional<int64_t>> _waitCompleter(int64_t token);
    QCoro::Task<void> _waitAllCreatingViews(std::set<int64_t> excludeTokens);
    int64_t _takeToken() { return _tokenCounter++; }
    void _releaseToken(int64_t token);

    QCoro::Task<void> _setAnchor(std::optional<int64_t> realId, bool force = false);
    std::vector<int64_t> _anchorCandidates(std::optional<int64_t> excluded) const;
    QCoro::Task<void> _promoteAnchor();
    bool _hasLiveEngineView(int64_t realId) const;
    // Runs `action` only for a registered view whose engine view exists; the host's "NO_WINDOW"
    // (the view vanished meanwhile) is swallowed.
    QCoro::Task<void> _viewExistChecker(int64_t realId, std::function<QCoro::Task<void>()> action,
                                        bool dialogSupports = false);
    void _removeDialog(int64_t realId);
    void _removeWindow(int64_t realId);
    void _publishWindowIds();
    void _publishDialogIds();
    void _startDetached(const QString& context, QCoro::Task<void> task);

    QPointer<uiengine::Engine> _engine;
    PanorelRootState* _root;
    NativeChannel& _native;
    CascadeCloseService& _cascade;
    WindowCommunicatorImpl& _communicator;
    MultiAppConfig _config;
    bool _mainWindowExists;
    ModalStateService _modalState;
    CloseMode _closeMode;
    bool _saveLastWindowToReopen = false;
    std::vector<std::function<void()>> _taskbarMenuCallbacks;
    int64_t _tokenCounter = 0;
    int64_t _idShift = 0;
    std::map<int64_t, MappedValueNotifier*> _dialogScopeNotifiers;
    std::map<int64_t, uiengine::EncodableValue> _dialogResults;
    std::map<int64_t, CreateCompleter> _createCompleters;
    std::map<int64_t, int64_t> _tokenParents;
    std::map<int64_t, std::vector<ViewListener>> _viewListeners;
    std::optional<int64_t> _anchor;
    int64_t _mainViewId = 1;
    bool _shiftSettled = false;
    std::map<int64_t, std::unique_ptr<WindowEntry>> _windows;
    std::map<int64_t, std::unique_ptr<DialogEntry>> _dialogs;
    IdListNotifier _windowIds;
    IdListNotifier _dialogIds;
};

}  // namespace panorel
