#pragma once

#include "app_shell.h"
#include "close_services.h"
#include "completer.h"
#include "panorel_multi_window.h"
#include "views_manager.h"

#include "engine/engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace panorel {

class NativeChannel;

// The running framework of one engine: it owns the views manager and the shared look's registry,
// registers the main window at start, follows the engine's views as they come and go, and puts
// each registered view's content into its engine view. One per engine; deleting it disposes it.
class PanorelRootState : public QObject {
    Q_OBJECT
public:
    PanorelRootState(uiengine::Engine& engine, ViewBuilder mainBuilder, MultiAppConfig config, bool mainWindowExists);
    ~PanorelRootState() override;

    // Becomes the engine's root state, makes the manager (which takes the "panorel" handler) and
    // starts registering the main view.
    void initState();

    uiengine::Engine& engine() const { return *_engine; }
    ViewsManagerImpl& viewsManager() const;
    AppShellRegistry& appShellRegistry() { return _registry; }
    bool mainWindowExists() const { return _mainWindowExists; }
    // Completes (with true when a main view was registered) once the start registration ended;
    // completes with its error when it failed.
    const Completer& mainViewInitialized() const { return _mainViewInitialized; }

    void addWindowView(int64_t realId, ViewBuilder builder);
    void addDialogView(int64_t dialogId, ViewBuilder builder, Completer result, QWidget* parentContext,
                       int64_t parentId);
    // Puts the content of every registered view whose engine view exists and is not yet built.
    void rebuild();
    bool isBuilt(int64_t realId) const { return _built.count(realId) > 0; }

    // The root state whose engine holds `widget` in one of its views.
    static PanorelRootState* forWidget(const QWidget* widget);
    static PanorelRootState* forEngine(const uiengine::Engine& engine);

private:
    QCoro::Task<void> _initMainView();
    void _onMetricsChanged();
    void _onLifecycleChanged(uiengine::AppLifecycleState state);
    void _buildView(int64_t realId);
    void _pushBrightness(int64_t realId);

    QPointer<uiengine::Engine> _engine;
    ViewBuilder _mainBuilder;
    MultiAppConfig _config;
    bool _mainWindowExists;
    CascadeCloseService _cascade;
    WindowCommunicatorImpl _communicator;
    AppShellRegistry _registry;
    std::unique_ptr<ViewsManagerImpl> _viewsManagerImpl;
    std::set<int64_t> _built;
    std::map<int64_t, QPointer<ViewShellBrightnessSync>> _syncs;
    Completer _mainViewInitialized;
};

// The single root state; throws the root-missing error when none runs.
PanorelRootState& globalRootState();

// Asks the window host whether the main window (view 1) exists (no answer counts as yes) and,
// when it does, resets it to the window defaults. Answers the flag; throws OwnerDisposed when the
// engine closed while the check was out.
QCoro::Task<bool> createPanorelRoot(uiengine::Engine& engine);
// The thirteen calls that put view 1 back to its defaults, issued together, all awaited.
QCoro::Task<void> resetWindowToDefaults(NativeChannel& native);

// Disposes the root state of `engine`, when it has one.
void disposeMultiApp(uiengine::Engine& engine);

// The view the widget belongs to, for the content's own use.
struct ViewScope {
    // The real id of the view that holds `context`; throws when it is in none.
    static int64_t of(const QWidget* context);
    static std::optional<int64_t> maybeOf(const QWidget* context);
};

// The child dialogs (public ids) of the view that holds `context`, or none.
struct DialogScope {
    static DialogListNotifier* of(const QWidget* context);
};

// The widget from which the view that holds `context` was opened (none for windows).
struct ParentWindowScope {
    static QWidget* of(const QWidget* context);
};

}  // namespace panorel
