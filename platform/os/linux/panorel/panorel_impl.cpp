#include "panorel_impl.h"

#include "host_application.h"
#include "qt_host_window.h"
#include "screen_retriever.h"

#include "engine/engine.h"
#include "os/linux/qt_screens.h"

#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace panorel {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kEventName = QStringLiteral("eventName");
const QString kViewId = QStringLiteral("viewId");
const QString kOnEvent = QStringLiteral("onEvent");

// Secondary windows: titled, closable, miniaturizable, resizable; dialogs lack miniaturize.
constexpr uint64_t kWindowMask = style::titled | style::closable | style::miniaturizable | style::resizable;
constexpr uint64_t kDialogMask = style::titled | style::closable | style::resizable;
constexpr uint64_t kPanelMask = kDialogMask | style::nonactivatingPanel;

// The "position" argument: a map whose "x" and "y" are both numbers.
std::optional<QPointF> positionArgument(const EncodableMap& arguments) {
    const EncodableValue* position = arguments.find(QStringLiteral("position"));
    if (!position || !position->isMap()) return std::nullopt;
    const std::optional<double> x = PanorelImpl::cgFloat(position->toMap().find(QStringLiteral("x")));
    const std::optional<double> y = PanorelImpl::cgFloat(position->toMap().find(QStringLiteral("y")));
    if (!x || !y) return std::nullopt;
    return QPointF(*x, *y);
}

// The hidden title-bar treatment of both creation methods.
void applyHiddenTitleBar(HostWindow& window) {
    window.setTitleHidden(true);
    window.setTitlebarTransparent(true);
    window.setStyleMask(window.styleMask() | style::fullSizeContentView);
}

std::shared_ptr<HostWindow> qtWindow(const PanorelImpl::Platform& platform, uiengine::Engine& engine, ViewId view,
                                     HostWindow::Kind kind, uint64_t styleMask) {
    auto* widget = new QWidget(nullptr, kind == HostWindow::Kind::AssistantPanel ? Qt::Tool : Qt::Window);
    widget->setObjectName(QStringLiteral("panorel-window-%1").arg(view));
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (QWidget* root = engine.viewWidget(view)) layout->addWidget(root);
    return std::make_shared<QtHostWindow>(widget, kind, styleMask, *platform.screens, *platform.application, true);
}

}  // namespace

PanorelImpl::PanorelImpl(Platform platform, QObject* parent) : QObject(parent), _platform(std::move(platform)) {}

PanorelImpl::~PanorelImpl() {
    if (channel) channel->clearMethodCallHandler();
    for (auto& [id, window] : windows) {
        if (window && window->delegate() == this) window->setDelegate(nullptr);
    }
}

namespace {
// Set once the shared host is made.
PanorelImpl* sharedInstance = nullptr;
}  // namespace

PanorelImpl& PanorelImpl::shared() {
    // Never released: windows and their views may be asked about until the process ends.
    static PanorelImpl* const instance = [] {
        auto* screens = new tamvo::os::QtScreens();
        auto* application = new QtHostApplication();
        return new PanorelImpl(Platform{screens, application, {}});
    }();
    sharedInstance = instance;
    return *instance;
}

std::shared_ptr<HostWindow> PanorelImpl::sharedWindowOf(const QWidget* widget) {
    if (!sharedInstance || !widget) return nullptr;
    for (const auto& [id, window] : sharedInstance->windows) {
        if (window && window->widget() == widget) return window;
    }
    return nullptr;
}

// ---- registry ----

void PanorelImpl::setup(uiengine::BinaryMessenger* messenger) {
    if (channel) channel->clearMethodCallHandler();
    channel.emplace(messenger, channelName);
    QPointer<PanorelImpl> self(this);
    channel->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, result);
    });
}

void PanorelImpl::registerWindow(const std::shared_ptr<HostWindow>& window, ViewId viewId) {
    windows[viewId] = window;
    windowStates[viewId] = std::make_shared<WindowState>();
    window->setDelegate(this);
}

void PanorelImpl::registerMain(const std::shared_ptr<HostWindow>& window, ViewId viewId) {
    registerWindow(window, viewId);
    mainViewId = viewId;
}

std::optional<ViewId> PanorelImpl::viewIdForWindow(const HostWindow* window) const {
    for (const auto& [id, registered] : windows) {
        if (registered.get() == window) return id;
    }
    return std::nullopt;
}

bool PanorelImpl::isRegistered(const HostWindow* window) const { return viewIdForWindow(window).has_value(); }

std::vector<std::shared_ptr<HostWindow>> PanorelImpl::hiddenWindows() const {
    std::vector<std::shared_ptr<HostWindow>> hidden;
    for (const auto& [id, window] : windows) {
        if (!window->isVisible()) hidden.push_back(window);
    }
    return hidden;
}

std::shared_ptr<HostWindow> PanorelImpl::window(ViewId viewId) const {
    const auto it = windows.find(viewId);
    return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<PanorelImpl::WindowState> PanorelImpl::stateFor(ViewId viewId) const {
    const auto it = windowStates.find(viewId);
    return it == windowStates.end() ? std::make_shared<WindowState>() : it->second;
}

// ---- argument readers ----

int64_t PanorelImpl::int64(const EncodableMap& arguments, const QString& key) {
    return intValue(arguments.find(key)).value_or(-1);
}

std::optional<double> PanorelImpl::cgFloat(const EncodableValue* value) {
    if (!value || !value->isNumber()) return std::nullopt;
    return value->toNumber();
}

std::optional<int64_t> PanorelImpl::intValue(const EncodableValue* value) {
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble()) {
        const double real = value->toDouble();
        // Outside the 64-bit range (or not a number) there is no integer to truncate to.
        if (!std::isfinite(real) || real >= 9.2233720368547758e18 || real < -9.2233720368547758e18) return std::nullopt;
        return static_cast<int64_t>(std::trunc(real));
    }
    return std::nullopt;
}

EncodableMap PanorelImpl::argumentMap(const EncodableValue& arguments) {
    if (arguments.isMap() && arguments.toMap().hasOnlyStringKeys()) return arguments.toMap();
    return {};
}

std::optional<bool> PanorelImpl::boolArgument(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (value && value->isBool()) return value->toBool();
    return std::nullopt;
}

std::optional<QString> PanorelImpl::stringArgument(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (value && value->isString()) return value->toString();
    return std::nullopt;
}

// ---- the channel ----

void PanorelImpl::handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result) {
    const EncodableMap arguments = argumentMap(call.arguments);
    static const QStringList applicationMethods{
        QStringLiteral("checkExistViewId"),
        QStringLiteral("createWindow"),
        QStringLiteral("createModalDialog"),
        QStringLiteral("applicationShouldTerminateResponse"),
        QStringLiteral("setTerminateAfterLastWindowClosed"),
        QStringLiteral("setHasTaskbarCallback"),
        QStringLiteral("setAnchorViewId"),
        QStringLiteral("isHideAppFromTaskbar"),
        QStringLiteral("hideAppFromTaskbar"),
        QStringLiteral("setProgressBar"),
        QStringLiteral("setTaskbarMenu"),
    };
    if (applicationMethods.contains(call.method)) {
        handleApplicationMethod(call.method, arguments, result);
        return;
    }
    const ViewId viewId = int64(arguments, kViewId);
    const std::shared_ptr<HostWindow> target = window(viewId);
    if (!target) {
        result.error(QStringLiteral("NO_WINDOW"), QStringLiteral("No window for viewId %1").arg(viewId));
        return;
    }
    handleViewMethod(call, result, target, viewId);
}

void PanorelImpl::handleApplicationMethod(const QString& method, const EncodableMap& arguments,
                                          const uiengine::MethodResult& result) {
    if (method == QLatin1String("checkExistViewId")) {
        result.success(windows.count(int64(arguments, kViewId)) > 0);
    } else if (method == QLatin1String("createWindow")) {
        createSecondaryWindow(arguments, result);
    } else if (method == QLatin1String("createModalDialog")) {
        createModalDialogWindow(arguments, result);
    } else if (method == QLatin1String("applicationShouldTerminateResponse")) {
        isConfirmTerminate = boolArgument(arguments, QStringLiteral("terminate")).value_or(false);
        const QPointer<PanorelImpl> self(this);
        emit terminateAnswered(isConfirmTerminate);
        if (self && isConfirmTerminate && _platform.application) _platform.application->terminate();
        result.success();
    } else if (method == QLatin1String("setTerminateAfterLastWindowClosed")) {
        terminateAfterLastWindowClosed =
            boolArgument(arguments, QStringLiteral("terminateAfterLastWindowClosed")).value_or(true);
        result.success();
    } else if (method == QLatin1String("setHasTaskbarCallback")) {
        hasTaskbarCallback = boolArgument(arguments, QStringLiteral("hasTaskbarCallback")).value_or(false);
        result.success();
    } else if (method == QLatin1String("setAnchorViewId")) {
        mainViewId = int64(arguments, kViewId);
        result.success();
    } else if (method == QLatin1String("isHideAppFromTaskbar")) {
        result.success(_platform.application &&
                       _platform.application->activationPolicy() == HostApplication::ActivationPolicy::Accessory);
    } else if (method == QLatin1String("hideAppFromTaskbar")) {
        const bool hide = boolArgument(arguments, QStringLiteral("isHideAppFromTaskbar")).value_or(false);
        if (_platform.application)
            _platform.application->setActivationPolicy(hide ? HostApplication::ActivationPolicy::Accessory
                                                            : HostApplication::ActivationPolicy::Regular);
        result.success();
    } else if (method == QLatin1String("setProgressBar")) {
        setProgressBar(cgFloat(arguments.find(QStringLiteral("progress"))).value_or(0));
        result.success();
    } else if (method == QLatin1String("setTaskbarMenu")) {
        setTaskbarMenu(arguments);
        result.success();
    }
}

// Linux has no Dock tile: its bar is kept as the application's record of it.
void PanorelImpl::setProgressBar(double progress) {
    if (!_platform.application) return;
    HostApplication::DockTile& tile = _platform.application->dockTile();
    if (!tile.hasContent) {
        tile.hasContent = true;
        tile.barVisible = true;
        tile.indeterminate = false;
        tile.barValue = 0;
    }
    if (progress < 0) {
        tile.barVisible = false;
    } else if (progress <= 1) {
        tile.barVisible = true;
        tile.barValue = progress;
    } else {
        // Once indeterminate, the bar stays so.
        tile.barVisible = true;
        tile.indeterminate = true;
        tile.barValue = 1;
    }
}

void PanorelImpl::setTaskbarMenu(const EncodableMap& arguments) {
    std::vector<TaskbarMenuEntry> entries;
    const EncodableValue* items = arguments.find(QStringLiteral("items"));
    bool listOfMaps = items && items->isList();
    if (listOfMaps) {
        for (const EncodableValue& item : items->toList()) {
            if (!item.isMap() || !item.toMap().hasOnlyStringKeys()) listOfMaps = false;
        }
    }
    if (listOfMaps) {
        for (const EncodableValue& item : items->toList()) {
            const EncodableMap& map = item.toMap();
            const std::optional<int64_t> id = intValue(map.find(QStringLiteral("id")));
            const std::optional<QString> title = stringArgument(map, QStringLiteral("title"));
            if (!id || !title) continue;
            TaskbarMenuEntry entry{*id, *title, {}};
            if (const std::optional<QString> icon = stringArgument(map, QStringLiteral("icon"))) {
                const QByteArray::FromBase64Result decoded =
                    QByteArray::fromBase64Encoding(icon->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (decoded && !icon->contains(QLatin1Char('\n')) && !icon->contains(QLatin1Char('\r')))
                    entry.image.loadFromData(*decoded);
            }
            entries.push_back(std::move(entry));
        }
    }
    taskbarMenuEntries = std::move(entries);
}

// ---- window creation ----

std::shared_ptr<HostWindow> PanorelImpl::makeWindow(uiengine::Engine& source, ViewId view, HostWindow::Kind kind,
                                                    uint64_t styleMask) {
    if (_platform.makeWindow) return _platform.makeWindow(source, view, kind, styleMask);
    return qtWindow(_platform, source, view, kind, styleMask);
}

void PanorelImpl::finishWindow(HostWindow& window, const EncodableMap& arguments, double width, double height) {
    window.setContentSize(QSizeF(width, height));
    window.setTitle(stringArgument(arguments, QStringLiteral("title")).value_or(QString()));
    if (stringArgument(arguments, QStringLiteral("titleBarStyle")) == QStringLiteral("hidden"))
        applyHiddenTitleBar(window);
}

void PanorelImpl::createSecondaryWindow(const EncodableMap& arguments, const uiengine::MethodResult& result) {
    const QPointer<uiengine::Engine> source = engine;
    if (!source) {
        result.error(QStringLiteral("NO_ENGINE"), QStringLiteral("Engine not available"));
        return;
    }
    const int64_t token = intValue(arguments.find(QStringLiteral("token"))).value_or(0);
    const double width = cgFloat(arguments.find(QStringLiteral("width"))).value_or(800);
    const double height = cgFloat(arguments.find(QStringLiteral("height"))).value_or(600);
    const bool buttonsVisible = boolArgument(arguments, QStringLiteral("windowButtonVisibility")).value_or(true);

    const ViewId view = source->createView();
    const std::shared_ptr<HostWindow> created = makeWindow(*source, view, HostWindow::Kind::Secondary, kWindowMask);
    finishWindow(*created, arguments, width, height);
    for (const WindowButton button : {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom}) {
        if (created->hasButton(button)) created->setButtonHidden(button, !buttonsVisible);
    }
    if (const std::optional<QPointF> position = positionArgument(arguments)) {
        created->setFrameOrigin(withTopLeft(created->frame(), *position, *_platform.screens).topLeft());
    } else {
        created->center();
    }
    registerWindow(created, view);
    if (_platform.application) _platform.application->activateIgnoringOtherApps();
    created->makeKeyAndOrderFront();
    post([this, view, token] {
        sendEvent(EncodableMap{{kEventName, QStringLiteral("viewCreated")}, {kViewId, view}, {QStringLiteral("token"), token}});
    });
    result.success();
}

void PanorelImpl::createModalDialogWindow(const EncodableMap& arguments, const uiengine::MethodResult& result) {
    const QPointer<uiengine::Engine> source = engine;
    if (!source) {
        result.error(QStringLiteral("NO_ENGINE"), QStringLiteral("Engine not available"));
        return;
    }
    const int64_t token = intValue(arguments.find(QStringLiteral("token"))).value_or(0);
    const ViewId parentId = int64(arguments, QStringLiteral("parentId"));
    const std::shared_ptr<HostWindow> parent = window(parentId);
    if (!parent) {
        result.error(QStringLiteral("NO_PARENT"), QStringLiteral("No parent window for viewId %1").arg(parentId));
        return;
    }
    const double width = cgFloat(arguments.find(QStringLiteral("width"))).value_or(400);
    const double height = cgFloat(arguments.find(QStringLiteral("height"))).value_or(300);
    const QString title = stringArgument(arguments, QStringLiteral("title")).value_or(QString());
    const bool modal = boolArgument(arguments, QStringLiteral("modal")).value_or(false);
    const bool closeVisible = boolArgument(arguments, QStringLiteral("windowButtonVisibility")).value_or(true);

    const ViewId view = source->createView();
    const bool panel = !modal && title == assistantPanelTitle;
    const std::shared_ptr<HostWindow> created =
        makeWindow(*source, view, panel ? HostWindow::Kind::AssistantPanel : HostWindow::Kind::Secondary,
                   panel ? kPanelMask : kDialogMask);
    finishWindow(*created, arguments, width, height);
    if (created->hasButton(WindowButton::Close)) created->setButtonHidden(WindowButton::Close, !closeVisible);
    for (const WindowButton button : {WindowButton::Miniaturize, WindowButton::Zoom}) {
        if (created->hasButton(button)) created->setButtonHidden(button, true);
    }
    registerWindow(created, view);
    if (!modal) {
        // A free dialog stays hidden until the UI layer shows it, but exists from now on.
        if (QWidget* widget = created->widget()) widget->winId();
        if (const std::optional<QPointF> position = positionArgument(arguments)) {
            created->setFrameOrigin(withTopLeft(created->frame(), *position, *_platform.screens).topLeft());
        } else {
            created->center();
        }
    } else {
        parent->beginSheet(*created);
        sheetParents[view] = parent;
    }
    post([this, view, token] {
        sendEvent(EncodableMap{{kEventName, QStringLiteral("viewCreated")}, {kViewId, view}, {QStringLiteral("token"), token}});
    });
    result.success();
}

// ---- soft close and window events ----

void PanorelImpl::sendEvent(EncodableMap arguments) {
    if (!channel) return;
    channel->invokeMethod(kOnEvent, EncodableValue(std::move(arguments)), nullptr);
}

void PanorelImpl::post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void PanorelImpl::emitEvent(const QString& eventName, ViewId viewId) {
    sendEvent(EncodableMap{{kEventName, eventName}, {kViewId, viewId}});
}

bool PanorelImpl::advanceSoftClose(ViewId viewId) {
    const std::shared_ptr<WindowState> state = stateFor(viewId);
    if (!state->isPreConfirm) {
        emitEvent(QStringLiteral("preconfirm-close"), viewId);
        return false;
    }
    if (state->isPreventClose) {
        emitEvent(QStringLiteral("close"), viewId);
        return false;
    }
    if (state->isConfirmClose) return true;
    emitEvent(QStringLiteral("confirm-close"), viewId);
    return false;
}

void PanorelImpl::requestSoftClose(ViewId viewId, HostWindow& target) {
    // With a sheet attached the window system would refuse the close: only the message goes out.
    if (target.attachedSheet()) {
        advanceSoftClose(viewId);
        return;
    }
    target.performClose();
}

void PanorelImpl::closeSheetWindow(HostWindow& target, ViewId viewId) {
    const auto it = sheetParents.find(viewId);
    if (it != sheetParents.end()) {
        const std::shared_ptr<HostWindow> parent = it->second;
        sheetParents.erase(it);
        if (parent) parent->endSheet(target);
    }
    target.close();
}

bool PanorelImpl::windowShouldClose(HostWindow& target) {
    const std::optional<ViewId> viewId = viewIdForWindow(&target);
    if (!viewId) return true;
    return advanceSoftClose(*viewId);
}

void PanorelImpl::windowWillClose(HostWindow& target) {
    const std::optional<ViewId> viewId = viewIdForWindow(&target);
    if (!viewId) return;
    if (windows.size() <= 1) isClosingLastWindow = true;
    const auto sheet = sheetParents.find(*viewId);
    if (sheet != sheetParents.end()) {
        const std::shared_ptr<HostWindow> parent = sheet->second;
        sheetParents.erase(sheet);
        if (parent) parent->endSheet(target);
    }
    // The window is inside its own close: it is released only after that returns.
    std::shared_ptr<HostWindow> keep = windows[*viewId];
    windows.erase(*viewId);
    windowStates.erase(*viewId);
    target.setDelegate(nullptr);
    QTimer::singleShot(0, [keep = std::move(keep)]() mutable { keep.reset(); });
}

bool PanorelImpl::windowShouldZoom(HostWindow& target) {
    if (const std::optional<ViewId> viewId = viewIdForWindow(&target)) emitEvent(QStringLiteral("maximize"), *viewId);
    return true;
}

void PanorelImpl::windowEvent(HostWindow& target, WindowEvent event) {
    const std::optional<ViewId> viewId = viewIdForWindow(&target);
    if (!viewId) return;
    switch (event) {
    case WindowEvent::DidResize: {
        const auto it = windowStates.find(*viewId);
        if (it == windowStates.end()) return;
        const std::shared_ptr<WindowState> state = it->second;
        emitEvent(QStringLiteral("resize"), *viewId);
        const bool zoomed = target.isZoomed();
        if (!state->isMaximized && zoomed) {
            state->isMaximized = true;
            emitEvent(QStringLiteral("maximize"), *viewId);
        } else if (state->isMaximized && !zoomed) {
            state->isMaximized = false;
            emitEvent(QStringLiteral("unmaximize"), *viewId);
        }
        return;
    }
    case WindowEvent::DidEndLiveResize: emitEvent(QStringLiteral("resized"), *viewId); return;
    case WindowEvent::WillMove: emitEvent(QStringLiteral("move"), *viewId); return;
    case WindowEvent::DidMove: emitEvent(QStringLiteral("moved"), *viewId); return;
    case WindowEvent::DidBecomeKey: emitEvent(QStringLiteral("focus"), *viewId); return;
    case WindowEvent::DidResignKey: emitEvent(QStringLiteral("blur"), *viewId); return;
    case WindowEvent::DidMiniaturize: emitEvent(QStringLiteral("minimize"), *viewId); return;
    case WindowEvent::DidDeminiaturize: emitEvent(QStringLiteral("restore"), *viewId); return;
    case WindowEvent::DidEnterFullScreen: emitEvent(QStringLiteral("enter-full-screen"), *viewId); return;
    case WindowEvent::DidExitFullScreen: emitEvent(QStringLiteral("leave-full-screen"), *viewId); return;
    }
}

// ---- application hooks ----

void PanorelImpl::installLifecycleObservers() {
    if (activationObserverInstalled || !_platform.application) return;
    activationObserverInstalled = true;
    connect(_platform.application, &HostApplication::didBecomeActive, this, [this] {
        if (restoreHiddenWindowsOnActivation) showHiddenWindowsIfNeeded();
    });
}

bool PanorelImpl::showHiddenWindowsIfNeeded() {
    if (windows.empty()) return false;
    for (const auto& [id, registered] : windows) {
        if (registered->isVisible()) return false;
    }
    if (hiddenWindows().empty()) return false;

    std::shared_ptr<HostWindow> chosen;
    ViewId chosenId = 0;
    if (mainViewId) {
        const std::shared_ptr<HostWindow> anchor = window(*mainViewId);
        if (anchor && !anchor->isVisible()) {
            chosen = anchor;
            chosenId = *mainViewId;
        }
    }
    if (!chosen) {
        for (const auto& [id, registered] : windows) {
            if (!registered->isVisible()) {
                chosen = registered;
                chosenId = id;
                break;
            }
        }
        mainViewId = chosenId;
    }
    if (const auto it = windowStates.find(chosenId); it != windowStates.end()) it->second->isPreConfirm = false;
    if (chosen->isMiniaturized()) chosen->deminiaturize();
    chosen->makeKeyAndOrderFront();
    if (_platform.application) _platform.application->activateIgnoringOtherApps();
    return true;
}

bool PanorelImpl::handleApplicationReopen(bool hasVisibleWindows) {
    if (hasTaskbarCallback) {
        post([this] { sendEvent(EncodableMap{{kEventName, QStringLiteral("taskbar-callback")}}); });
        if (hiddenWindows().empty()) return true;
        return hasVisibleWindows ? false : showHiddenWindowsIfNeeded();
    }
    return hasVisibleWindows ? false : showHiddenWindowsIfNeeded();
}

PanorelImpl::TerminateReply PanorelImpl::handleApplicationShouldTerminate(bool mayAsk) {
    if (isConfirmTerminate) {
        isConfirmTerminate = false;
        return TerminateReply::Now;
    }
    const bool lastWindowClosed = isClosingLastWindow;
    isClosingLastWindow = false;
    if (lastWindowClosed && terminateAfterLastWindowClosed) return TerminateReply::Now;
    post([this, mayAsk] {
        EncodableMap event{{kEventName, QStringLiteral("applicationShouldTerminateRequest")}};
        if (!mayAsk) event.set(QStringLiteral("mayAsk"), false);
        if (!channel) {
            emit terminateRequestUnheard();
            return;
        }
        const QPointer<PanorelImpl> self(this);
        channel->invokeMethod(kOnEvent, EncodableValue(std::move(event)),
                              [self](const uiengine::MethodResponse&, bool handlerMissing) {
                                  if (self && handlerMissing) emit self->terminateRequestUnheard();
                              });
    });
    return TerminateReply::Cancel;
}

std::unique_ptr<QMenu> PanorelImpl::applicationDockMenu() {
    if (taskbarMenuEntries.empty()) return nullptr;
    auto menu = std::make_unique<QMenu>();
    QPointer<PanorelImpl> self(this);
    for (const TaskbarMenuEntry& entry : taskbarMenuEntries) {
        QAction* action = menu->addAction(entry.title);
        if (!entry.image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(entry.image)));
        action->setData(QVariant::fromValue<qint64>(entry.id));
        const int64_t id = entry.id;
        QObject::connect(action, &QAction::triggered, this, [self, id] {
            if (self) self->onTaskbarMenuItemSelected(id);
        });
    }
    return menu;
}

void PanorelImpl::onTaskbarMenuItemSelected(int64_t id) {
    sendEvent(EncodableMap{{kEventName, QStringLiteral("taskbarMenuItemSelected")}, {QStringLiteral("id"), id}});
}

}  // namespace panorel
