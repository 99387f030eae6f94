#include "windows/launch_capture_windows.h"

#include "engine/engine.h"
#include "os/linux/memory_release.h"
#include "native/capture_channel.h"
#include "platform/uncaught_errors.h"
#include "screens/desk_shell/desk_window.h"
#include "updater/desk_save_coordinator.h"
#include "windows/assistant_panel_bubble.h"
#include "windows/capture_panel_window.h"
#include "windows/panel_windows.h"
#include "windows/tamvo_app.h"
#include "windows/view_mount.h"

#include <QPointer>

#include <memory>

namespace tamvo {

namespace {

const QString kAssistantTitle = QStringLiteral("Tamvo Assistant");
const QString kAssistantCreationLabel = QStringLiteral("Assistant window creation");
const QString kCaptureWindowLabel = QStringLiteral("Capture window ");
const QString kCaptureAttachmentLabel = QStringLiteral("Capture attachment ");
// How long the panels wait for the desk's window to be on screen.
constexpr Millis kDeskFirstShowLimit{1000};

QString panelName(const QString& kind) { return QStringLiteral("The %1 panel").arg(kind); }

PanelWindowsFramework& panelFramework() {
    static PanelWindowsFramework* const installed = new PanelWindowsFramework;
    return *installed;
}

QCoro::Task<void> runRoot(uiengine::Engine& engine, panorel::MultiAppConfig config, panorel::ViewBuilder builder) {
    if (panelFramework().runMultiApp) return panelFramework().runMultiApp(engine, std::move(config), std::move(builder));
    return panorel::runMultiApp(engine, std::move(config), std::move(builder));
}

QCoro::Task<uiengine::EncodableValue> openDialog(panorel::ViewBuilder builder, panorel::DialogOptions options,
                                                QWidget* context) {
    if (panelFramework().addDialog) return panelFramework().addDialog(std::move(builder), std::move(options), context);
    return panorel::Panorel::addDialog(std::move(builder), std::move(options), context);
}

// The engine view a builder's context belongs to.
int64_t viewOf(const uiengine::Engine& engine, const QWidget* context) {
    if (const uiengine::ViewId view = engine.viewForWidget(context)) return view;
    return panorel::viewIdOf(context).value_or(0);
}

panorel::DialogOptions panelOptions(QSizeF size, QString title) {
    panorel::DialogOptions options;
    options.size = size;
    options.title = std::move(title);
    options.modal = false;
    options.titleBarStyle = panorel::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.alwaysOnTop = true;
    options.show = false;
    return options;
}

// Opens one capture panel's window. The returned future completes only when the dialog goes away,
// so nobody awaits it; a failure fails the kind's attachment when that still waits.
QCoro::Task<void> openCapturePanel(QPointer<uiengine::Engine> engine, QPointer<QWidget> desk, QString kind,
                                   PendingAttachment pending) {
    if (!engine) co_return;
    panorel::ViewBuilder builder = [engine, kind](QWidget* context, int64_t) -> QWidget* {
        if (!engine) return new QWidget;
        return new CapturePanelWindow(*engine, viewOf(*engine, context), kind);
    };
    try {
        co_await openDialog(std::move(builder), capturePanelOptions(kind), desk.data());
    } catch (const ClockGone&) {
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!pending.isCompleted()) pending.fail(error);
        if (engine) engine->reportError(kCaptureWindowLabel + kind, error);
    }
}

// The capture panels, strictly one at a time, all dialogs of the desk: a kind's window is asked
// for only after the one before has attached. A kind that does not attach in time ends the chain.
QCoro::Task<void> openCaptureWindows(QPointer<uiengine::Engine> engine, QPointer<QWidget> desk, int64_t deskView) {
    const QStringList kinds = captureWindowStates().kinds();
    for (const QString& kind : kinds) {
        if (!engine || !isMountedInView(*engine, deskView, desk)) co_return;
        const PendingAttachment pending = CaptureAttachments::begin(kind);
        keepPanelTask(openCapturePanel(engine, desk, kind, pending));
        std::exception_ptr failure;
        try {
            failure = (co_await pending.wait(kCaptureAttachLimit, panelName(kind))).failure;
        } catch (const ClockGone&) {
            co_return;
        }
        CaptureAttachments::remove(kind);
        if (failure) {
            if (engine) engine->reportError(kCaptureAttachmentLabel + kind, failure);
            co_return;
        }
    }
    // The last panel is the start's last step: what building them allocated and freed, and the
    // stack their layouts dirtied, go back to the system.
    os::releaseUnusedMemory();
}

QCoro::Task<void> openAssistantPanel(QPointer<uiengine::Engine> engine, QPointer<QWidget> desk, int64_t deskView) {
    if (!engine) co_return;
    // The capture chain starts once, whatever the framework does with the panel's content.
    auto chainStarted = std::make_shared<bool>(false);
    panorel::ViewBuilder builder = [engine, desk, deskView, chainStarted](QWidget* context, int64_t) -> QWidget* {
        if (!engine) return new QWidget;
        return new AssistantPanelBubble(*engine, viewOf(*engine, context), [engine, desk, deskView, chainStarted] {
            if (*chainStarted) return;
            *chainStarted = true;
            keepPanelTask(openCaptureWindows(engine, desk, deskView));
        });
    };
    try {
        co_await openDialog(std::move(builder), assistantPanelOptions(), desk.data());
    } catch (const ClockGone&) {
    } catch (...) {
        if (engine) engine->reportError(kAssistantCreationLabel, std::current_exception());
    }
}

// The desk's state: rides along with the desk's root, which the main window shows unchanged.
// When the root first sits in its view it is mounted; at the end of that first frame, if the root
// is still there, the assistant panel opens.
class AssistantDeskState : public QObject {
public:
    AssistantDeskState(uiengine::Engine& engine, int64_t view, QWidget* app, std::function<void(int64_t)> onMounted)
        : QObject(app), _engine(&engine), _view(view), _app(app), _onMounted(std::move(onMounted)) {
        onFirstBuildInView(engine, view, app, [this] { _initState(); });
    }

private:
    void _initState() {
        if (_onMounted) _onMounted(_view);
        if (!_engine) return;
        QPointer<AssistantDeskState> self(this);
        _engine->addPostFrameCallback(_view, [self](uiengine::ViewId) {
            if (!self || !self->_engine || !isMountedInView(*self->_engine, self->_view, self->_app)) return;
            // The panels come after the desk is on screen, so its first frame waits for none of
            // them; a desk that stays hidden holds them back only a moment.
            afterWindowOnScreen(self->_app, kDeskFirstShowLimit, [self] {
                if (!self || !self->_engine || !isMountedInView(*self->_engine, self->_view, self->_app)) return;
                keepPanelTask(openAssistantPanel(self->_engine, self->_app, self->_view));
            });
        });
    }

    QPointer<uiengine::Engine> _engine;
    int64_t _view;
    QPointer<QWidget> _app;
    std::function<void(int64_t)> _onMounted;
};

// Before the app ends, the desk's editors save what they hold; what cannot be saved is asked
// about in the desk, brought forward first, unless nobody is there to answer.
QCoro::Task<bool> settleDeskBeforeQuit(QPointer<DeskSaveCoordinator> saves, bool mayAsk) {
    if (!saves) co_return true;
    const DeskSaveDisposition disposition =
        co_await saves->flushForQuit(mayAsk, [] { return CaptureChannel::openDesk(); });
    co_return disposition == DeskSaveDisposition::ready;
}

QCoro::Task<void> runDesk(QPointer<uiengine::Engine> engine, QPointer<QWidget> app,
                          std::function<void(int64_t)> onMounted) {
    auto built = std::make_shared<bool>(false);
    panorel::ViewBuilder builder = [engine, app, onMounted, built](QWidget* context, int64_t) -> QWidget* {
        if (!engine || !app || *built) return new QWidget;
        *built = true;
        new AssistantDeskState(*engine, viewOf(*engine, context), app, onMounted);
        return app.data();
    };
    try {
        panorel::MultiAppConfig config;
        config.onShouldTerminate = [saves = QPointer<DeskSaveCoordinator>(DeskSaveCoordinator::maybeOf(app))](
                                       bool mayAsk) { return settleDeskBeforeQuit(saves, mayAsk); };
        co_await runRoot(*engine, std::move(config), std::move(builder));
    } catch (const ClockGone&) {
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

}  // namespace

panorel::DialogOptions assistantPanelOptions() { return panelOptions(QSizeF(420, 560), kAssistantTitle); }

panorel::DialogOptions capturePanelOptions(const QString& kind) {
    const QSizeF size = kind == CaptureWindowKind::refine ? QSizeF(520, 360) : QSizeF(600, 360);
    return panelOptions(size, QStringLiteral("Tamvo ") + kind);
}

void launchCaptureWindows(uiengine::Engine& engine, TamvoApp* app) {
    if (panelWindowsEnabled() || !app) return;
    enablePanelWindows();
    DeskWindow::panelWindows = [] { return panelWindowsEnabled(); };
    uiengine::Engine* const host = &engine;
    QPointer<TamvoApp> root(app);
    launchAssistantPanel(engine, app, [host, root](int64_t view) {
        if (!root) return;
        root->mount([host, view](std::function<void()> callback) {
            host->addPostFrameCallback(view, [callback = std::move(callback)](uiengine::ViewId) { callback(); });
        });
    });
}

void launchAssistantPanel(uiengine::Engine& engine, QWidget* app, std::function<void(int64_t view)> onMounted) {
    bindCaptureWindows(engine.uiMessenger());
    bindAssistantPanel(engine.uiMessenger());
    keepPanelTask(runDesk(&engine, app, std::move(onMounted)));
}

bool captureWindowsLaunched() { return panelWindowsEnabled(); }

void setPanelWindowsFrameworkForTesting(PanelWindowsFramework replacement) { panelFramework() = std::move(replacement); }

void resetCaptureWindowsForTesting() { resetPanelWindowsForTesting(); }

}  // namespace tamvo
