#include "assistant_panel_host.h"

#include "assistant_input_coordinator.h"

#include "bubble_position_store.h"
#include "capture_log.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "panel_background.h"
#include "reply_bidi.h"
#include "voice_recorder.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/screen_edges.h"
#include "os/screens.h"
#include "os/user_defaults.h"
#include "os/workspace.h"
#include "panorel_impl.h"

#include <QGuiApplication>
#include <QMenu>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kAssistantArea = QStringLiteral("assistant-panel");
// Both frames of the panel's screen when there is no screen at all.
const QRectF kAssistantNoScreen(0, 0, 1440, 900);
// Limits of the size a panel may ask for.
constexpr double kAssistantMinWidth = 120;
constexpr double kAssistantMaxWidth = 392;
constexpr double kAssistantMinHeight = 40;
// The room a card ending short of a desk's title needs for a reply; with less it goes past it.
constexpr double kRoomShortOfDeskTitle = 240;
// Distance the dock keeps from the screen's edges.
constexpr double kDockEdgeMargin = 8;
// The default anchor sits this far inside the visible frame's top right corner.
constexpr double kDockAnchorInset = 20;
// How near the screen's top or bottom a dock keeps that edge's band (see reserveDockEdge): beside
// the desktop's own panel there, at its usual inset.
constexpr double kDockEdgeReach = 120;

std::optional<QString> assistantArgString(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

std::optional<int64_t> assistantArgInt(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isInt()) return std::nullopt;
    return value->toInt();
}

// A finite floating-point number; integers do not count.
std::optional<double> assistantArgDouble(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isDouble() || !std::isfinite(value->toDouble())) return std::nullopt;
    return value->toDouble();
}

// A view identifier: an integer, or a floating-point number that holds a whole one.
std::optional<uiengine::ViewId> assistantArgViewId(const EncodableMap& map) {
    const EncodableValue* value = map.find(QStringLiteral("viewId"));
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble()) {
        const double number = value->toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
            return static_cast<uiengine::ViewId>(number);
    }
    return std::nullopt;
}

QString assistantPanelPhase(const CaptureBubbleModel& model) {
    switch (model.phase.kind()) {
    case VoiceBubblePhase::Case::translating:
    case VoiceBubblePhase::Case::transcribing:
    case VoiceBubblePhase::Case::loading: return QStringLiteral("loading");
    case VoiceBubblePhase::Case::error: return QStringLiteral("error");
    case VoiceBubblePhase::Case::reply:
        return model.isRecordingTake ? QStringLiteral("recording") : QStringLiteral("reply");
    case VoiceBubblePhase::Case::listening:
    case VoiceBubblePhase::Case::armed:
    case VoiceBubblePhase::Case::success:
    case VoiceBubblePhase::Case::held: break;
    }
    return model.isRecordingTake ? QStringLiteral("recording") : QStringLiteral("armed");
}

const AssistantReply* assistantCurrentReply(const CaptureBubbleModel& model) {
    if (model.replyIndex < 0 || std::size_t(model.replyIndex) >= model.replies.size()) return nullptr;
    return &model.replies[std::size_t(model.replyIndex)];
}

EncodableMap assistantVerbMap(const QString& label, const QString& op) {
    return EncodableMap{{QStringLiteral("label"), label}, {QStringLiteral("op"), op}};
}

EncodableMap assistantSnoozeVerb(const QString& label, const QString& preset) {
    EncodableMap verb = assistantVerbMap(label, QStringLiteral("snooze"));
    verb.set(QStringLiteral("body"), EncodableMap{{QStringLiteral("preset"), preset}});
    return verb;
}

EncodableMap assistantItemMap(const BubbleItem& item) {
    EncodableMap map{{QStringLiteral("kind"), item.kindName()}, {QStringLiteral("id"), item.payloadId()}};
    if (const std::optional<BubbleVerb> verb = item.primaryVerb()) map.set(QStringLiteral("op"), verb->op);
    const QString title = QStringLiteral("title");
    const QString detail = QStringLiteral("detail");
    if (const BubbleTask* task = item.task()) {
        map.set(title, task->title);
        map.set(detail, BubbleDate::dueLine(task->dueAt).value_or(task->snippet.value_or(QString())));
        map.set(QStringLiteral("done"), task->status == QLatin1String("done"));
        map.set(QStringLiteral("status"), task->status);
    } else if (const BubbleReminder* reminder = item.reminder()) {
        const bool pending = reminder->status == QLatin1String("pending");
        map.set(title, reminder->message);
        map.set(detail, BubbleDate::remindWhen(reminder->remindAt).value_or(QString()));
        map.set(QStringLiteral("done"), !pending);
        EncodableList verbs;
        if (pending) {
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("10m"), QStringLiteral("10m")));
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("1h"), QStringLiteral("1h")));
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("Tomorrow"), QStringLiteral("tomorrow")));
        }
        map.set(QStringLiteral("verbs"), std::move(verbs));
    } else if (const BubbleEvent* event = item.event()) {
        map.set(title, event->title);
        map.set(detail, BubbleDate::eventRange(event->startsAt, event->endsAt, event->allDay));
        map.set(QStringLiteral("verbs"), EncodableList{assistantVerbMap(QStringLiteral("Delete"), QStringLiteral("delete"))});
    } else if (const BubblePage* page = item.page()) {
        map.set(title, page->title);
        map.set(detail, page->snippet.value_or(QString()));
    }
    return map;
}

bool isAssistantSessionAction(const QString& name) {
    return name == QLatin1String("voice") || name == QLatin1String("send") || name == QLatin1String("typing") ||
           name == QLatin1String("submitText") || name == QLatin1String("endSession");
}

// The default menu: a popup in the view. Items run after the menu's own signal has returned.
void popUpDockMenu(std::vector<DockMenuItem> items, QWidget& view, QPointF viewPoint) {
    auto* menu = new QMenu(&view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (DockMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* entry = menu->addAction(item.title);
        entry->setCheckable(item.checkable);
        entry->setChecked(item.checked);
        QObject::connect(entry, &QAction::triggered, menu, [run = std::move(item.run)] {
            if (run) QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
        });
    }
    menu->popup(view.mapToGlobal(viewPoint.toPoint()));
}

}  // namespace

AssistantPanelEngine::~AssistantPanelEngine() = default;

AssistantPanelHost::AssistantPanelHost(os::UserDefaults& defaults, QObject* parent)
    : QObject(parent), _defaults(defaults) {
    presentMenu = popUpDockMenu;
}

AssistantPanelHost::AssistantPanelHost(os::UserDefaults& defaults, os::EventTap& eventTap, os::Screens& screens,
                                       QObject* parent)
    : AssistantPanelHost(defaults, parent) {
    _eventTap = &eventTap;
    _screens = &screens;
}

AssistantPanelHost::~AssistantPanelHost() {
    stopBands();
    _keyboardWatchdog.reset();
    _keyboardTap.reset();
    if (_channel) _channel->clearMethodCallHandler();
}

void AssistantPanelHost::install(uiengine::Engine& engine) {
    QPointer<uiengine::Engine> source(&engine);
    findView = [source](uiengine::ViewId id) -> QWidget* {
        if (!source || !source->hasView(id)) return nullptr;
        return source->viewWidget(id);
    };
    installOn(engine.nativeMessenger());
}

void AssistantPanelHost::installOn(uiengine::BinaryMessenger* messenger) {
    if (_channel) _channel->clearMethodCallHandler();
    _channel = std::make_unique<uiengine::MethodChannel>(messenger, channelName);
    QPointer<AssistantPanelHost> self(this);
    _channel->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, result);
    });
}

bool AssistantPanelHost::isShown() const { return visible && window && window->isVisible(); }

void AssistantPanelHost::send(const QString& method, EncodableValue argument) {
    if (_channel) _channel->invokeMethod(method, argument, nullptr);
}

// ---- screens and frames ----

double AssistantPanelHost::flipLine() const {
    const QList<os::Screen> all = _screens ? _screens->screens() : QList<os::Screen>{};
    const QRectF first = all.isEmpty() ? kAssistantNoScreen : all.front().frame;
    return first.y() + first.height();
}

QRectF AssistantPanelHost::frameOf(const QWidget& panel) const {
    return os::flippedRect(QRectF(panel.geometry()), flipLine());
}

void AssistantPanelHost::setFrame(QWidget& panel, const QRectF& frame) const {
    panel.setGeometry(os::flippedRect(frame, flipLine()).toRect());
    panel.update();
}

QPointF AssistantPanelHost::mouseLocation() const { return _eventTap ? _eventTap->mouseLocation() : QPointF(); }

// The screen that holds most of the window, else the main one, else the first.
std::optional<os::Screen> AssistantPanelHost::panelScreen() const {
    if (!_screens) return std::nullopt;
    const QList<os::Screen> all = _screens->screens();
    if (window) {
        const QRectF frame = frameOf(*window);
        const os::Screen* best = nullptr;
        double bestArea = 0;
        for (const os::Screen& screen : all) {
            const QRectF overlap = screen.frame.intersected(frame);
            const double area = overlap.width() * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                best = &screen;
            }
        }
        if (best) return *best;
    }
    if (std::optional<os::Screen> main = _screens->mainScreen()) return main;
    if (!all.isEmpty()) return all.front();
    return std::nullopt;
}

// ---- publishing ----

EncodableMap AssistantPanelHost::sessionState(const CaptureBubbleModel& model, int64_t revision) const {
    const AssistantReply* reply = assistantCurrentReply(model);
    const QString phase = assistantPanelPhase(model);
    const QString confirmation = reply ? reply->confirmation : QString();
    const VoiceGestureModifier gesture = _engine ? _engine->gestureModifier() : VoiceGestureModifier::command;
    EncodableList items;
    if (reply) {
        for (const BubbleItem& item : reply->ui.items) items.emplace_back(assistantItemMap(item));
    }
    const std::optional<os::Screen> screen = panelScreen();
    const double cardWidth = std::clamp(screen ? screen->visibleFrame.width() * 0.25 : 360.0, 300.0, 336.0);
    const double maxHeight = screen ? screen->visibleFrame.height() - 40 : 780.0;
    return EncodableMap{
        {QStringLiteral("revision"), revision},
        {QStringLiteral("visible"), true},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("error"), model.phase.isError() ? model.phase.payload() : QString()},
        {QStringLiteral("soundOn"), AssistantPreferenceStore::soundOn(_defaults)},
        {QStringLiteral("inputMode"), assistantInputModeRawValue(model.inputMode)},
        {QStringLiteral("draft"), model.typedText},
        {QStringLiteral("headline"), model.progressHeadline},
        {QStringLiteral("reply"), confirmation},
        {QStringLiteral("displayReply"), reply ? ReplyBidi::strippingEmoji(confirmation) : QString()},
        {QStringLiteral("followUpHint"), QStringLiteral("Double ") + voiceGestureSymbol(gesture) + QStringLiteral(" to speak")},
        {QStringLiteral("replyIndex"), int64_t(model.replyIndex)},
        {QStringLiteral("replyCount"), int64_t(model.replies.size())},
        {QStringLiteral("selectionCount"), int64_t(model.selectionPartCount)},
        {QStringLiteral("actionsEnabled"), model.cardActionsEnabled},
        {QStringLiteral("canUndo"), reply != nullptr && reply->canUndo()},
        {QStringLiteral("items"), std::move(items)},
        {QStringLiteral("cardWidth"), cardWidth},
        {QStringLiteral("maxHeight"), maxHeight},
        {QStringLiteral("undone"), reply != nullptr && reply->undone},
        {QStringLiteral("notice"), model.notice},
        {QStringLiteral("canRetry"), static_cast<bool>(model.onRetry)},
        {QStringLiteral("draftRevision"), int64_t(model.draftRevision)},
    };
}

void AssistantPanelHost::publish() {
    if (!_model) return;
    ++_revision;
    send(QStringLiteral("state"), sessionState(*_model, _revision));
}

void AssistantPanelHost::showIdleDock() {
    ++_revision;
    visible = !dockHidden();
    if (!visible && window) window->hide();
    send(QStringLiteral("state"), EncodableMap{
                                      {QStringLiteral("visible"), visible},
                                      {QStringLiteral("revision"), _revision},
                                      {QStringLiteral("phase"), QStringLiteral("idle")},
                                      {QStringLiteral("inputMode"), QStringLiteral("voice")},
                                      {QStringLiteral("replyCount"), int64_t(0)},
                                      {QStringLiteral("soundOn"), AssistantPreferenceStore::soundOn(_defaults)},
                                      {QStringLiteral("cardWidth"), 336.0},
                                  });
}

void AssistantPanelHost::republish() {
    if (_model) publish();
    else showIdleDock();
}

void AssistantPanelHost::show(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) {
    if (!model) return;
    _model = std::move(model);
    visible = true;
    publish();
    if (!_model->isRecordingTake) stopBands();
    else if (!_bands) startBands(recorder);
    updateKeyboardTap();
}

void AssistantPanelHost::hide() {
    _typingFocused = false;
    _dragOrigin.reset();
    _dragMouse.reset();
    stopBands();
    _model.reset();
    showIdleDock();
    updateKeyboardTap();
    returnFocus();
}

// ---- band stream ----

void AssistantPanelHost::startBands(VoiceRecorder& recorder) {
    QPointer<VoiceRecorder> source(&recorder);
    _bands = connect(&recorder, &VoiceRecorder::audioBandsChanged, this, [this, source] {
        if (source) offerBands(source->audioBands());
    });
    offerBands(recorder.audioBands());
}

void AssistantPanelHost::stopBands() {
    if (_bands) disconnect(_bands);
    _bands = {};
    _bandTimer.reset();
    _pendingBands.reset();
}

// One value an interval at most, always the newest.
void AssistantPanelHost::offerBands(const std::array<float, 5>& bands) {
    if (_bandTimer && _bandTimer->isActive()) {
        _pendingBands = bands;
        return;
    }
    EncodableList levels;
    for (const float level : bands) levels.emplace_back(double(level));
    send(QStringLiteral("bands"), std::move(levels));
    QPointer<AssistantPanelHost> self(this);
    _bandTimer = clock().singleShot(bandInterval, [self] {
        if (self) self->endBandInterval();
    });
}

void AssistantPanelHost::endBandInterval() {
    if (!_pendingBands || !_bands) return;
    const std::array<float, 5> latest = *_pendingBands;
    _pendingBands.reset();
    offerBands(latest);
}

// ---- channel calls ----

void AssistantPanelHost::handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result) {
    static const EncodableMap noArguments;
    const EncodableMap& args = call.arguments.isMap() ? call.arguments.toMap() : noArguments;
    if (call.method == QLatin1String("attach")) {
        attach(args, result);
    } else if (call.method == QLatin1String("present")) {
        present(args);
        result.success();
    } else if (call.method == QLatin1String("action")) {
        action(args, result);
    } else if (call.method == QLatin1String("desk")) {
        deskCommand(args, result);
    } else {
        result.notImplemented();
    }
}

void AssistantPanelHost::attach(const EncodableMap& args, const uiengine::MethodResult& result) {
    const std::optional<uiengine::ViewId> viewId = assistantArgViewId(args);
    QWidget* view = viewId && findView ? findView(*viewId) : nullptr;
    QWidget* panel = view ? view->window() : nullptr;
    if (!panel || qobject_cast<MainHostWindow*>(panel)) {
        result.error(QStringLiteral("missing-view"), QStringLiteral("Assistant view missing"));
        return;
    }
    window = panel;
    _view = view;
    styleWindow(*panel);
    view->setAutoFillBackground(false);
    const MainHostWindow* desk = DeskChrome::hostWindow();
    CaptureLog::info(kAssistantArea, QStringLiteral("ready"),
                     {{QStringLiteral("viewId"), *viewId},
                      {QStringLiteral("panel"), true},
                      {QStringLiteral("nonactivating"), panel->testAttribute(Qt::WA_ShowWithoutActivating)},
                      {QStringLiteral("canBecomeKey"), !panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)},
                      {QStringLiteral("deskVisible"), desk != nullptr && desk->isVisible()},
                      {QStringLiteral("appActive"), QGuiApplication::applicationState() == Qt::ApplicationActive}});
    republish();
    result.success();
}

// X11 has no window levels or spaces: stay-on-top stands for the status level, and tool windows
// stay up when another application comes to front. The panel takes the keyboard only when typing
// asks for it (see updateTypingFocus).
void AssistantPanelHost::styleWindow(QWidget& panel) {
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setPanelBackground(panel);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    // The window host tells the window manager what this is: the status level's dock, on every
    // workspace, out of the task bar.
    if (const std::shared_ptr<panorel::HostWindow> host = panorel::PanorelImpl::sharedWindowOf(&panel)) {
        host->setStyleMask(panorel::style::nonactivatingPanel);
        host->setLevel(panorel::level::status);
        host->setCollectionBehavior(panorel::collection::canJoinAllSpaces | panorel::collection::fullScreenAuxiliary |
                                    panorel::collection::stationary);
    }
}

void AssistantPanelHost::present(const EncodableMap& args) {
    QWidget* panel = window;
    if (!visible || assistantArgInt(args, QStringLiteral("revision")) != _revision || !panel) return;
    const std::optional<double> width = assistantArgDouble(args, QStringLiteral("width"));
    const std::optional<double> height = assistantArgDouble(args, QStringLiteral("height"));
    if (!width || !height) return;
    place(*panel, *width, *height);
    panel->show();
    panel->raise();
    reserveDockEdge(*panel);
    updateTypingFocus(*panel);
}

void AssistantPanelHost::updateTypingFocus(QWidget& panel) {
    const bool typing = _model && _model->inputMode == AssistantInputMode::typing &&
                        _model->phase.kind() != VoiceBubblePhase::Case::reply &&
                        _model->phase.kind() != VoiceBubblePhase::Case::loading && !_model->phase.isError();
    if (!typing) {
        _typingFocused = false;
        returnFocus();
        return;
    }
    if (!_typingFocused) {
        if (_workspace) {
            const std::optional<os::RunningApplication> front = _workspace->frontmostApplication();
            const qint64 self = _workspace->currentApplication().pid;
            if (front && front->pid > 0 && front->pid != self) {
                _focusReturnPid = front->pid;
            } else if (const std::optional<qint64> before = lastForeignApp ? lastForeignApp() : std::nullopt;
                       before && *before > 0 && *before != self) {
                // A click on the dock can hand our window the keyboard before the composer opens:
                // the keyboard goes back to the application the user was in before that.
                _focusReturnPid = *before;
            }
        }
        panel.activateWindow();
        panel.raise();
        // The composer's field already holds the focus it keeps when the window becomes active;
        // only a panel without one takes it itself.
        QWidget* const inside = panel.focusWidget();
        if (!inside || (inside != &panel && !panel.isAncestorOf(inside))) panel.setFocus(Qt::OtherFocusReason);
        CaptureLog::info(kAssistantArea, QStringLiteral("typing-focus"),
                         {{QStringLiteral("appActive"), QGuiApplication::applicationState() == Qt::ApplicationActive},
                          {QStringLiteral("key"), panel.isActiveWindow()}});
    }
    _typingFocused = panel.isActiveWindow();
}

void AssistantPanelHost::action(const EncodableMap& args, const uiengine::MethodResult& result) {
    const std::optional<int64_t> clientRevision = assistantArgInt(args, QStringLiteral("revision"));
    const std::optional<QString> name = assistantArgString(args, QStringLiteral("action"));
    if (!visible || clientRevision != _revision) {
        CaptureLog::warn(kAssistantArea, QStringLiteral("ignored-action"),
                         {{QStringLiteral("name"), name.value_or(QStringLiteral("?"))},
                          {QStringLiteral("clientRevision"), clientRevision.value_or(-1)},
                          {QStringLiteral("hostRevision"), _revision}});
        result.success();
        return;
    }
    if (!name) {
        result.notImplemented();
        return;
    }
    if (isAssistantSessionAction(*name)) {
        CaptureLog::info(kAssistantArea, QStringLiteral("action"),
                         {{QStringLiteral("name"), *name}, {QStringLiteral("hasSession"), _model != nullptr}});
    }
    // Answered before the work, which may outlast this call; an unknown action does nothing.
    if (!dispatch(*name, args, result)) result.notImplemented();
}

bool AssistantPanelHost::dispatch(const QString& name, const EncodableMap& args, const uiengine::MethodResult& result) {
    static const QStringList known{
        QStringLiteral("typing"),      QStringLiteral("voice"),       QStringLiteral("endSession"),
        QStringLiteral("draft"),       QStringLiteral("submitText"),  QStringLiteral("send"),
        QStringLiteral("dismiss"),     QStringLiteral("previous"),    QStringLiteral("next"),
        QStringLiteral("workspace"),   QStringLiteral("undo"),        QStringLiteral("hideDock"),
        QStringLiteral("contextMenu"), QStringLiteral("toggleSound"), QStringLiteral("dragStart"),
        QStringLiteral("dragUpdate"),  QStringLiteral("dragEnd"),     QStringLiteral("retry")};
    if (!known.contains(name)) return false;
    result.success();
    // Copies: a callback may show the bubble again, which replaces the model's actions, or end the
    // session, which drops the model.
    const std::shared_ptr<CaptureBubbleModel> model = _model;
    AssistantPanelEngine* engine = _engine;
    if (name == QLatin1String("typing")) {
        if (engine) engine->typeFromDock();
    } else if (name == QLatin1String("voice")) {
        if (engine) engine->voiceFromDock();
    } else if (name == QLatin1String("endSession")) {
        if (engine) engine->endSession();
    } else if (name == QLatin1String("draft")) {
        // Typed in a composer that still showed an earlier draft of the engine's, it is late: the
        // engine's newer one (a failed request put back) stays.
        const std::optional<int64_t> basedOn = assistantArgInt(args, QStringLiteral("draftRevision"));
        if (model && model->inputMode == AssistantInputMode::typing && basedOn &&
            !model->takeTyped(assistantArgString(args, QStringLiteral("text")).value_or(QString()), *basedOn))
            CaptureLog::warn(kAssistantArea, QStringLiteral("late-draft"),
                             {{QStringLiteral("basedOn"), *basedOn}, {QStringLiteral("draftRevision"), int64_t(model->draftRevision)}});
    } else if (name == QLatin1String("submitText")) {
        const std::optional<QString> text = assistantArgString(args, QStringLiteral("text"));
        if (model && model->inputMode == AssistantInputMode::typing &&
            model->phase.kind() != VoiceBubblePhase::Case::loading && text && !text->trimmed().isEmpty()) {
            const auto sendText = model->onSendText;
            if (sendText) sendText(*text);
        }
    } else if (name == QLatin1String("send")) {
        const auto tap = model ? model->onTap : CaptureBubbleContent::Action();
        if (tap) tap();
    } else if (name == QLatin1String("dismiss")) {
        const auto dismiss = model ? model->onCancelTyping : CaptureBubbleContent::Action();
        if (dismiss) dismiss();
    } else if (name == QLatin1String("retry")) {
        const auto retry = model ? model->onRetry : CaptureBubbleContent::Action();
        if (retry) retry();
    } else if (name == QLatin1String("previous")) {
        const auto previous = model ? model->onPrevReply : CaptureBubbleContent::Action();
        if (previous) previous();
    } else if (name == QLatin1String("next")) {
        const auto next = model ? model->onNextReply : CaptureBubbleContent::Action();
        if (next) next();
    } else if (name == QLatin1String("workspace")) {
        if (!model || !model->cardActionsEnabled) return true;
        const std::optional<QString> kind = assistantArgString(args, QStringLiteral("kind"));
        const std::optional<QString> id = assistantArgString(args, QStringLiteral("id"));
        const std::optional<QString> op = assistantArgString(args, QStringLiteral("op"));
        if (!kind || !id || !op) return true;
        const EncodableValue* bodyValue = args.find(QStringLiteral("body"));
        std::optional<EncodableMap> body;
        if (bodyValue && bodyValue->isMap()) {
            const EncodableMap& map = bodyValue->toMap();
            const bool textKeys = std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.first.isString(); });
            if (textKeys) body = map;
        }
        const auto workspace = model->onWorkspaceAction;
        if (workspace) workspace(*kind, *id, *op, body);
    } else if (name == QLatin1String("undo")) {
        const AssistantReply* reply = model ? assistantCurrentReply(*model) : nullptr;
        if (!model || !model->cardActionsEnabled || !reply || !reply->canUndo()) return true;
        const auto undo = model->onUndo;
        if (undo) undo();
    } else if (name == QLatin1String("hideDock")) {
        setDockHidden(true);
    } else if (name == QLatin1String("contextMenu")) {
        const std::optional<double> x = assistantArgDouble(args, QStringLiteral("anchorX"));
        const std::optional<double> y = assistantArgDouble(args, QStringLiteral("anchorY"));
        showContextMenu(x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt);
    } else if (name == QLatin1String("toggleSound")) {
        toggleSound();
    } else if (name == QLatin1String("dragStart")) {
        dragStart();
    } else if (name == QLatin1String("dragUpdate")) {
        dragUpdate();
    } else if (name == QLatin1String("dragEnd")) {
        dragEnd();
    }
    return true;
}

// The desk window's own commands, for its window bar while the desk runs beside the panels. X11
// zooms by maximising; a window drag needs the mouse button that started it still down.
void AssistantPanelHost::deskCommand(const EncodableMap& args, const uiengine::MethodResult& result) {
    MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk) {
        result.error(QStringLiteral("missing-desk"), QStringLiteral("Desk window missing"));
        return;
    }
    const std::optional<QString> command = assistantArgString(args, QStringLiteral("command"));
    if (!command) {
        result.notImplemented();
        return;
    }
    const QString& name = *command;
    if (name == QLatin1String("isMinimized")) {
        result.success(desk->isMinimized());
    } else if (name == QLatin1String("isMaximized")) {
        result.success(desk->isMaximized());
    } else if (name == QLatin1String("minimize")) {
        desk->showMinimized();
        result.success();
    } else if (name == QLatin1String("restore")) {
        if (desk->isMinimized()) desk->setWindowState(desk->windowState() & ~Qt::WindowMinimized);
        result.success();
    } else if (name == QLatin1String("maximize")) {
        if (!desk->isMaximized()) desk->setWindowState(desk->windowState() | Qt::WindowMaximized);
        result.success();
    } else if (name == QLatin1String("unmaximize")) {
        if (desk->isMaximized()) desk->setWindowState(desk->windowState() & ~Qt::WindowMaximized);
        result.success();
    } else if (name == QLatin1String("close")) {
        DeskChrome::hideDesk();
        result.success();
    } else if (name == QLatin1String("drag")) {
        if (QGuiApplication::mouseButtons() != Qt::NoButton && desk->windowHandle()) desk->windowHandle()->startSystemMove();
        result.success();
    } else if (name == QLatin1String("opacity")) {
        if (const std::optional<double> opacity = assistantArgDouble(args, QStringLiteral("opacity")))
            desk->setWindowOpacity(std::clamp(*opacity, 0.1, 1.0));
        result.success();
    } else {
        result.notImplemented();
    }
}

// ---- placement ----

QRectF AssistantPanelHost::placementFrame(const QRectF& visible) const {
    // The band the dock keeps at the top of the screen is out of the visible frame the window
    // manager reports: the dock's own band never pushes it down.
    if (_dockEdge != os::ScreenEdge::top || _visibleTopBeforeBand <= visible.y() + visible.height()) return visible;
    return QRectF(visible.x(), visible.y(), visible.width(), _visibleTopBeforeBand - visible.y());
}

QPointF AssistantPanelHost::anchorWithin(const QRectF& full, const QRectF& usable) const {
    const double fullMaxX = full.x() + full.width();
    const double usableMaxX = usable.x() + usable.width();
    const double usableMaxY = usable.y() + usable.height();
    QPointF anchor;
    if (_dockAnchor) anchor = *_dockAnchor;
    else if (const std::optional<QPointF> stored = BubblePositionStore::loadDockAnchor(_defaults)) anchor = *stored;
    else anchor = QPointF(usableMaxX - kDockAnchorInset, usableMaxY - kDockAnchorInset);
    // The lower bounds and the right bound keep to the whole frame, the top bound to the visible one.
    const double ax = std::min(fullMaxX - kDockEdgeMargin, std::max(anchor.x(), full.x() + dockWidth + kDockEdgeMargin));
    const double ay = std::min(usableMaxY - kDockEdgeMargin, std::max(anchor.y(), full.y() + dockHeight + kDockEdgeMargin));
    return QPointF(ax, ay);
}

std::optional<QRectF> AssistantPanelHost::dockFrame() const {
    if (dockHidden() && !_model) return std::nullopt;
    const std::optional<os::Screen> screen = panelScreen();
    const QPointF anchor = anchorWithin(screen ? screen->frame : kAssistantNoScreen,
                                        placementFrame(screen ? screen->visibleFrame : kAssistantNoScreen));
    return QRectF(anchor.x() - dockWidth, anchor.y() - dockHeight, dockWidth, dockHeight);
}

void AssistantPanelHost::place(QWidget& panel, double width, double height) {
    const std::optional<os::Screen> screen = panelScreen();
    const QRectF full = screen ? screen->frame : kAssistantNoScreen;
    const QRectF usable = placementFrame(screen ? screen->visibleFrame : kAssistantNoScreen);
    const double fullMaxX = full.x() + full.width();
    const double usableMaxX = usable.x() + usable.width();
    const double usableMaxY = usable.y() + usable.height();

    const double w = std::clamp(width, kAssistantMinWidth, kAssistantMaxWidth);
    const double h = std::min(std::max(height, kAssistantMinHeight), full.height() - 16);

    _dockAnchor = anchorWithin(full, usable);
    const double ax = _dockAnchor->x();
    const double ay = _dockAnchor->y();

    const double below = std::max(ay - dockHeight - full.y() - kDockEdgeMargin, 0.0);
    const double above = std::max(usableMaxY - ay - kDockEdgeMargin, 0.0);
    _panelAbove = below < h - dockHeight && below < above;
    _dockOnLeft = ax - w < full.x() + kDockEdgeMargin;
    const double x = _dockOnLeft ? ax - std::min(w, dockWidth) : ax - w;
    double room = _panelAbove ? above : below;
    _cardGap = 0;
    keepClearOfDeskTitle(x, w, ay, room);
    const double maxHeight = h > dockHeight ? dockHeight + room : full.height() - 16;
    send(QStringLiteral("placement"), EncodableMap{{QStringLiteral("panelAbove"), _panelAbove},
                                                   {QStringLiteral("dockOnLeft"), _dockOnLeft},
                                                   {QStringLiteral("maxHeight"), maxHeight},
                                                   {QStringLiteral("cardGap"), _cardGap}});

    // What the panel measured holds the gap it was given, once it has a card to put past it.
    const double frameHeight = std::min(dockHeight + room, h);
    const double y = _panelAbove ? ay - dockHeight : ay - frameHeight;
    setFrame(panel, QRectF(x, y, w, frameHeight));
    if (panel.isVisible()) reserveDockEdge(panel);
}

std::optional<QRectF> AssistantPanelHost::deskTitleBand() const {
    const MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk || !desk->isVisible() || desk->isMinimized() || desk->isMaximized() || desk->isFullScreen()) return std::nullopt;
    // From the top of the window manager's frame (its title and buttons) to the end of the desk's
    // own bar under it.
    const QRect frame = desk->frameGeometry();
    const int end = desk->geometry().top() + kDeskTitleBarHeight;
    return os::flippedRect(QRectF(frame.left(), frame.top(), frame.width(), end - frame.top()), flipLine());
}

// The card keeps clear of an un-maximised desk's title and its buttons where it would lie over
// them: it ends short of them when that leaves it room enough for a reply (or more room than
// beyond them), else it goes past them, the dock staying where it is. Decided by the room alone,
// not by what the panel holds now, so that a card growing later (the dock alone becoming a reply)
// still has its room. `room` is the panel's room beyond the dock, and may shrink; the gap past
// the title goes to _cardGap.
void AssistantPanelHost::keepClearOfDeskTitle(double x, double w, double ay, double& room) {
    const std::optional<QRectF> band = deskTitleBand();
    if (!band || band->right() <= x || band->left() >= x + w) return;
    const double low = band->top();      // the band's lower edge: y grows upwards here
    const double high = band->bottom();  // and its upper edge, the frame's top
    // The card grows upwards from the dock's top, or hangs down from its bottom.
    const double edge = _panelAbove ? ay : ay - dockHeight;
    const double shortRoom = std::max(0.0, _panelAbove ? low - edge : edge - high);
    const double past = std::max(0.0, _panelAbove ? high - edge : edge - low);
    const bool over = _panelAbove ? high > edge && low < edge + room : low < edge && high > edge - room;
    if (!over) return;
    if (shortRoom >= kRoomShortOfDeskTitle || room - past <= shortRoom) {
        room = shortRoom;
    } else {
        _cardGap = past;
    }
}

// A dock at the top or bottom of the screen keeps its band there, as panels of the desktop do:
// a maximised window (the desk) then lies beside it, and its title bar and buttons are never
// under the dock. Anywhere else it keeps nothing.
void AssistantPanelHost::reserveDockEdge(QWidget& panel) {
    if (!_dockAnchor || !panel.windowHandle()) return;
    const std::optional<os::Screen> screen = panelScreen();
    const QRectF full = screen ? screen->frame : kAssistantNoScreen;
    const QRectF dock(_dockAnchor->x() - dockWidth, _dockAnchor->y() - dockHeight, dockWidth, dockHeight);
    // Measured from the screen's own edges: the visible frame already leaves out the band.
    os::ScreenEdge edge = os::ScreenEdge::none;
    if (full.y() + full.height() - _dockAnchor->y() <= kDockEdgeReach) edge = os::ScreenEdge::top;
    else if (dock.y() - full.y() <= kDockEdgeReach) edge = os::ScreenEdge::bottom;
    // The visible frame's top as it is before the band is kept: the top bound of the placement.
    if (edge == os::ScreenEdge::top && _dockEdge != os::ScreenEdge::top) {
        const QRectF usable = screen ? screen->visibleFrame : kAssistantNoScreen;
        _visibleTopBeforeBand = usable.y() + usable.height();
    }
    _dockEdge = edge;
    os::screenEdges().reserve(*panel.windowHandle(), edge, os::flippedRect(dock, flipLine()).toRect());
}

// ---- dragging ----

void AssistantPanelHost::dragStart() {
    _dragOrigin = window ? std::optional<QPointF>(frameOf(*window).topLeft()) : std::nullopt;
    _dragMouse = _eventTap ? std::optional<QPointF>(mouseLocation()) : std::nullopt;
}

void AssistantPanelHost::dragUpdate() {
    QWidget* panel = window;
    if (!panel || !_dragOrigin || !_dragMouse) return;
    const QRectF current = frameOf(*panel);
    setFrame(*panel, QRectF(*_dragOrigin + (mouseLocation() - *_dragMouse), current.size()));
}

void AssistantPanelHost::dragEnd() {
    if (QWidget* panel = window) {
        const QRectF frame = frameOf(*panel);
        // QRectF's top is the smaller y, which in screen coordinates is the bottom edge.
        const double minX = frame.left();
        const double minY = frame.top();
        const QPointF anchor(_dockOnLeft ? minX + std::min(frame.width(), dockWidth) : minX + frame.width(),
                             _panelAbove ? minY + dockHeight : minY + frame.height());
        _dockAnchor = anchor;
        BubblePositionStore::saveDockAnchor(_defaults, anchor);
        place(*panel, frame.width(), frame.height());
    }
    _dragOrigin.reset();
    _dragMouse.reset();
}

// ---- dock switches and the menu ----

bool AssistantPanelHost::dockHidden() const { return _defaults.boolValue(dockHiddenKey).value_or(false); }

void AssistantPanelHost::setDockHidden(bool hidden) {
    _defaults.set(dockHiddenKey, hidden);
    if (hidden) {
        visible = false;
        ++_revision;
        if (window) window->hide();
        send(QStringLiteral("state"), EncodableMap{{QStringLiteral("visible"), false}, {QStringLiteral("revision"), _revision}});
    } else if (_model) {
        visible = true;
        publish();
    } else {
        showIdleDock();
    }
    if (_refreshDockMenu) _refreshDockMenu();
}

void AssistantPanelHost::toggleSound() {
    const bool on = !AssistantPreferenceStore::soundOn(_defaults);
    _defaults.set(AssistantPreferenceStore::soundOnKey, on);
    if (!on && stopReplySpeech) stopReplySpeech();
    republish();
}

void AssistantPanelHost::showContextMenu(std::optional<QPointF> anchor) {
    QWidget* view = _view;
    if (!window || !view || !presentMenu) return;
    QPointer<AssistantPanelHost> self(this);
    std::vector<DockMenuItem> items;
    items.push_back(DockMenuItem{QStringLiteral("Spoken replies"), false, true, AssistantPreferenceStore::soundOn(_defaults),
                                [self] {
                                    if (self) self->toggleSound();
                                }});
    if (_engine && _engine->sessionState() != QLatin1String("idle")) {
        items.push_back(DockMenuItem{QStringLiteral("End Tamvo session"), false, false, false, [self] {
                                         if (self && self->_engine) self->_engine->hardCancel();
                                     }});
    }
    items.push_back(DockMenuItem{{}, true, false, false, nullptr});
    items.push_back(DockMenuItem{QStringLiteral("Hide Dock"), false, false, false, [self] {
                                     if (self) self->setDockHidden(true);
                                 }});
    // At the button that asked for it, else (a secondary click) at the pointer.
    if (anchor && (window == view || window->isAncestorOf(view))) {
        presentMenu(std::move(items), *view, QPointF(view->mapFrom(window.data(), anchor->toPoint())));
        return;
    }
    const QPointF global = os::flippedPoint(mouseLocation(), flipLine());
    presentMenu(std::move(items), *view, QPointF(view->mapFromGlobal(global.toPoint())));
}

// ---- the keyboard tap ----

bool AssistantPanelHost::sessionWantsKeys() const {
    return visible && _model && _model->isRecordingTake && captureGates && captureGates();
}

// The tap sees every key of the session, so it lives only while a take wants the keys: on X11 it
// holds the whole keyboard, which nobody else may have meanwhile. A watchdog on the clock gives
// the keys back should a path that ends the take not come through here.
void AssistantPanelHost::updateKeyboardTap() {
    if (!sessionWantsKeys()) {
        _keyboardTapAttempted = false;
        releaseKeyboardTap(QStringLiteral("take-over"));
        return;
    }
    if (_keyboardTap || _keyboardTapAttempted) return;
    _keyboardTapAttempted = true;
    if (_eventTap) {
        QPointer<AssistantPanelHost> self(this);
        const auto rule = [self](const os::InputEvent& event) {
            return self ? self->handleTapEvent(event) : os::TapVerdict::pass;
        };
        const os::EventMask mask = os::eventMaskOf(os::InputEventType::keyDown);
        for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session}) {
            os::TapCreation created = _eventTap->createTap(location, mask, false, rule);
            if (created.tap) {
                _keyboardTap = std::move(created.tap);
                break;
            }
        }
    }
    if (!_keyboardTap) {
        // The engine's key monitors do the work instead.
        CaptureLog::warn(kAssistantArea, QStringLiteral("keyboard-tap-unavailable"));
        return;
    }
    _keyboardTap->setEnabled(true);
    CaptureLog::info(kAssistantArea, QStringLiteral("keyboard-tap-ready"));
    QPointer<AssistantPanelHost> self(this);
    _keyboardWatchdog = clock().periodic(keyboardWatchdogInterval, [self] {
        if (self && !self->sessionWantsKeys()) self->releaseKeyboardTap(QStringLiteral("watchdog"));
    });
}

void AssistantPanelHost::releaseKeyboardTap(const QString& reason) {
    _keyboardWatchdog.reset();
    if (!_keyboardTap) return;
    _keyboardTap.reset();
    CaptureLog::info(kAssistantArea, QStringLiteral("keyboard-tap-released"), {{QStringLiteral("reason"), reason}});
}

// A typed session took the keyboard from the application the user was in: it goes back there,
// unless the user went elsewhere meanwhile.
void AssistantPanelHost::returnFocus() {
    const std::optional<qint64> pid = std::exchange(_focusReturnPid, std::nullopt);
    if (!_workspace || !pid) return;
    const std::optional<os::RunningApplication> front = _workspace->frontmostApplication();
    if (front && front->pid != _workspace->currentApplication().pid) return;
    if (_workspace->isTerminated(*pid)) return;
    const bool asked = _workspace->activate(*pid, true);
    CaptureLog::info(kAssistantArea, QStringLiteral("focus-returned"), {{QStringLiteral("accepted"), asked}});
}

bool AssistantPanelHost::keyboardTapEnabled() const { return _keyboardTap && _keyboardTap->isEnabled(); }

os::TapVerdict AssistantPanelHost::handleTapEvent(const os::InputEvent& event) {
    if (event.type == os::InputEventType::tapDisabledByTimeout || event.type == os::InputEventType::tapDisabledByUserInput) {
        if (_keyboardTap && sessionWantsKeys()) _keyboardTap->setEnabled(true);
        return os::TapVerdict::pass;
    }
    if (event.type != os::InputEventType::keyDown || !visible || !_model) return os::TapVerdict::pass;
    if (event.keyCode == os::KeyCodes::escape) {
        if (!event.isRepeat && _engine) _engine->cancel();
        return os::TapVerdict::consume;
    }
    if (!_engine) return os::TapVerdict::pass;
    // Copies: switching to typing shows the bubble again, which replaces the model's actions.
    const std::function<void(const QString&)> switchToTyping = _model->onSwitchToTyping;
    AssistantPanelEngine* const engine = _engine;
    const bool switched = capture::AssistantInputCoordinator::interceptKey(
        event, [engine] { return engine->shouldInterceptKeys(); }, switchToTyping);
    return switched ? os::TapVerdict::consume : os::TapVerdict::pass;
}

}  // namespace tamvo
