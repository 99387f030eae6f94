#include "panel_hosts.h"

#include "bubble_position_store.h"
#include "capture_bubble.h"
#include "capture_log.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "panel_background.h"
#include "refine_engine.h"
#include "voice_recorder.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/event_tap.h"
#include "os/screens.h"
#include "os/user_defaults.h"
#include "panorel_impl.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tamvo {

using uiengine::EncodableMap;

// ---- capture panels ----

namespace {

// The rectangle that stands in for the main screen's visible frame when there is no screen.
const QRectF kPanelsNoScreen(0, 0, 1440, 900);
// Limits of a dictate or meeting panel's reported size.
constexpr double kPanelMinWidth = 100;
constexpr double kPanelMaxWidth = 600;
constexpr double kPanelMinHeight = 40;
constexpr double kPanelMaxHeight = 600;
// The refine window hangs this far below the selection, or this far below the screen's top.
constexpr double kRefineBelowSelection = 12;
constexpr double kRefineBelowTop = 80;
// A selection rectangle must be larger than this in both directions to count.
constexpr double kRefineMinSelection = 8;

const QString kPanelsArea = QStringLiteral("capture-panels");
const QString kPanelKindKey = QStringLiteral("kind");
const QString kPanelVisibleKey = QStringLiteral("visible");
const QString kPanelRevisionKey = QStringLiteral("revision");

bool isPanelKind(const QString& kind) {
    return kind == CapturePanelsHost::dictateKind || kind == CapturePanelsHost::refineKind ||
           kind == CapturePanelsHost::meetingKind;
}

// A string value, or none for an absent value or one of another kind.
std::optional<QString> panelString(const EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

std::optional<bool> panelBool(const EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    if (!value || !value->isBool()) return std::nullopt;
    return value->toBool();
}

// An integer or a floating-point number.
std::optional<double> panelNumber(const EncodableMap& map, const QString& key) {
    const uiengine::EncodableValue* value = map.find(key);
    if (!value) return std::nullopt;
    if (value->isInt()) return double(value->toInt());
    if (value->isDouble()) return value->toDouble();
    return std::nullopt;
}

// A view identifier: an integer, or a floating-point number that holds a whole one.
std::optional<uiengine::ViewId> panelViewId(const EncodableMap& map) {
    const uiengine::EncodableValue* value = map.find(QStringLiteral("viewId"));
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble()) {
        const double number = value->toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
            return static_cast<uiengine::ViewId>(number);
    }
    return std::nullopt;
}

QString dictatePhase(const VoiceBubblePhase& phase) {
    switch (phase.kind()) {
    case VoiceBubblePhase::Case::translating: return QStringLiteral("translating");
    case VoiceBubblePhase::Case::error: return QStringLiteral("error");
    case VoiceBubblePhase::Case::transcribing:
    case VoiceBubblePhase::Case::loading: return QStringLiteral("loading");
    case VoiceBubblePhase::Case::success: return QStringLiteral("success");
    case VoiceBubblePhase::Case::held: return QStringLiteral("held");
    case VoiceBubblePhase::Case::listening:
    case VoiceBubblePhase::Case::armed:
    case VoiceBubblePhase::Case::reply: break;
    }
    return QStringLiteral("recording");
}

QString dictateMessage(const VoiceBubblePhase& phase) {
    if (phase.kind() == VoiceBubblePhase::Case::translating)
        return QStringLiteral("Translating to ") + phase.payload() + QStringLiteral("…");
    if (phase.kind() == VoiceBubblePhase::Case::error || phase.kind() == VoiceBubblePhase::Case::held) return phase.payload();
    return {};
}

QString trimmedPanelText(const QString& text) { return text.trimmed(); }

}  // namespace

CapturePanelsHost::CapturePanelsHost(os::EventTap& eventTap, os::Screens& screens, os::UserDefaults& defaults,
                                     QObject* parent)
    : QObject(parent), _eventTap(eventTap), _screens(screens), _defaults(defaults) {}

CapturePanelsHost::~CapturePanelsHost() {
    stopBands();
    _escapeMonitors.clear();
    if (_channel) _channel->clearMethodCallHandler();
    for (auto& [kind, window] : _windows) {
        if (window) window->removeEventFilter(this);
    }
}

void CapturePanelsHost::install(uiengine::Engine& engine) {
    QPointer<uiengine::Engine> source(&engine);
    findView = [source](uiengine::ViewId id) -> QWidget* {
        // The desk's view is never a panel.
        if (!source || !source->hasView(id) || id == source->mainView()) return nullptr;
        return source->viewWidget(id);
    };
    installOn(engine.nativeMessenger());
}

void CapturePanelsHost::installOn(uiengine::BinaryMessenger* messenger) {
    if (_channel) _channel->clearMethodCallHandler();
    _channel = std::make_unique<uiengine::MethodChannel>(messenger, channelName);
    QPointer<CapturePanelsHost> self(this);
    _channel->setMethodCallHandler([self](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (!self) {
            result.notImplemented();
            return;
        }
        self->handle(call, result);
    });
}

const EncodableMap* CapturePanelsHost::snapshot(const QString& kind) const {
    const auto it = _snapshots.find(kind);
    return it == _snapshots.end() ? nullptr : &it->second;
}

int64_t CapturePanelsHost::revision(const QString& kind) const {
    const auto it = _revisions.find(kind);
    return it == _revisions.end() ? 0 : it->second;
}

QWidget* CapturePanelsHost::window(const QString& kind) const {
    const auto it = _windows.find(kind);
    return it == _windows.end() ? nullptr : it->second.data();
}

// The one place where panel frames meet widget geometry: screen coordinates flip about the first
// screen's top edge (the stand-in frame's without a screen).
QRectF CapturePanelsHost::frameOf(const QWidget& window) const {
    const QList<os::Screen> all = _screens.screens();
    const QRectF first = all.isEmpty() ? kPanelsNoScreen : all.front().frame;
    return os::flippedRect(QRectF(window.geometry()), first.y() + first.height());
}

void CapturePanelsHost::setFrame(QWidget& window, const QRectF& frame) const {
    const QList<os::Screen> all = _screens.screens();
    const QRectF first = all.isEmpty() ? kPanelsNoScreen : all.front().frame;
    window.setGeometry(os::flippedRect(frame, first.y() + first.height()).toRect());
    window.update();
}

void CapturePanelsHost::orderFront(QWidget& window) {
    window.show();
    window.raise();
}

void CapturePanelsHost::send(const QString& method, uiengine::EncodableValue argument) {
    if (_channel) _channel->invokeMethod(method, argument, nullptr);
}

// ---- publishing ----

EncodableMap CapturePanelsHost::dictateState(const CaptureBubbleModel& model) {
    return EncodableMap{
        {QStringLiteral("phase"), dictatePhase(model.phase)},
        {QStringLiteral("label"), model.label},
        {QStringLiteral("message"), dictateMessage(model.phase)},
        {QStringLiteral("hold"), model.isHold},
        {QStringLiteral("latch"), model.latchOpen},
        {QStringLiteral("latchIndex"), int64_t(model.latchIndex)},
        {QStringLiteral("latchCount"), int64_t(model.latchCount)},
        {QStringLiteral("selectionCount"), int64_t(model.selectionPartCount)},
        {QStringLiteral("retry"), bool(model.onRetry)},
        {QStringLiteral("text"), model.heldText},
        {QStringLiteral("copy"), bool(model.onCopy)},
        {QStringLiteral("pasteHere"), bool(model.onPasteHere)},
    };
}

void CapturePanelsHost::showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) {
    _dictateModel = std::move(model);
    if (!_dictateModel) return;
    const EncodableMap state = dictateState(*_dictateModel);
    const bool recording = state.getString(QStringLiteral("phase")) == QLatin1String("recording");
    publish(dictateKind, state);
    if (recording && !_bands) startBands(recorder);
    else if (!recording) stopBands();
}

void CapturePanelsHost::publish(const QString& kind, EncodableMap state) {
    bool moves = true;
    if (kind == meetingKind) {
        // The meeting bar republishes its clock and levels many times a second; only a change of
        // status or pause moves the revision, so that an action drawn from the previous update
        // still counts.
        const EncodableMap* previous = snapshot(kind);
        if (previous && previous->getBool(kPanelVisibleKey) &&
            panelString(state, QStringLiteral("status")) == panelString(*previous, QStringLiteral("status")) &&
            panelBool(state, QStringLiteral("paused")) == panelBool(*previous, QStringLiteral("paused")))
            moves = false;
    }
    const int64_t next = revision(kind) + (moves ? 1 : 0);
    _revisions[kind] = next;
    state.set(kPanelKindKey, kind);
    state.set(kPanelVisibleKey, true);
    state.set(kPanelRevisionKey, next);
    _snapshots[kind] = state;
    updateEscapeMonitors();
    send(QStringLiteral("state"), std::move(state));
}

void CapturePanelsHost::hide(const QString& kind) {
    if (QWidget* shown = window(kind)) shown->hide();
    const int64_t next = revision(kind) + 1;
    _revisions[kind] = next;
    EncodableMap state{{kPanelKindKey, kind}, {kPanelVisibleKey, false}, {kPanelRevisionKey, next}};
    _snapshots[kind] = state;
    updateEscapeMonitors();
    send(QStringLiteral("state"), std::move(state));
    if (kind == dictateKind) {
        stopBands();
        _dictateModel.reset();
    }
}

// ---- band stream ----

void CapturePanelsHost::startBands(VoiceRecorder& recorder) {
    QPointer<VoiceRecorder> source(&recorder);
    _bands = connect(&recorder, &VoiceRecorder::audioBandsChanged, this, [this, source] {
        if (source) offerBands(source->audioBands());
    });
    // A subscription starts with the current value.
    offerBands(recorder.audioBands());
}

void CapturePanelsHost::stopBands() {
    if (_bands) disconnect(_bands);
    _bands = {};
    _bandTimer.reset();
    _pendingBands.reset();
}

// At most one value an interval: the first goes out at once, later ones wait for the interval to
// end, and only the latest of them is sent then.
void CapturePanelsHost::offerBands(const AudioBands& bands) {
    if (_bandTimer && _bandTimer->isActive()) {
        _pendingBands = bands;
        return;
    }
    sendBands(bands);
    QPointer<CapturePanelsHost> self(this);
    _bandTimer = clock().singleShot(bandInterval, [self] {
        if (self) self->endBandInterval();
    });
}

void CapturePanelsHost::endBandInterval() {
    if (!_pendingBands) return;
    const AudioBands latest = *_pendingBands;
    _pendingBands.reset();
    // The firing timer is replaced here, which the clock allows.
    offerBands(latest);
}

void CapturePanelsHost::sendBands(const AudioBands& bands) {
    uiengine::EncodableList levels;
    levels.reserve(bands.size());
    for (const float level : bands) levels.emplace_back(double(level));
    send(QStringLiteral("bands"), std::move(levels));
}

// ---- channel calls ----

void CapturePanelsHost::handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result) {
    static const EncodableMap noArguments;
    const EncodableMap& args = call.arguments.isMap() ? call.arguments.toMap() : noArguments;
    const std::optional<QString> kind = panelString(args, kPanelKindKey);
    if (!kind || !isPanelKind(*kind)) {
        result.notImplemented();
        return;
    }
    if (call.method == QLatin1String("attach")) {
        attach(*kind, args, result);
        return;
    }
    if (call.method == QLatin1String("present")) {
        present(*kind, args);
        result.success();
        return;
    }
    if (call.method == QLatin1String("action")) {
        // Answered first: an action may run work that outlasts this call.
        result.success();
        action(*kind, args);
        return;
    }
    result.notImplemented();
}

void CapturePanelsHost::attach(const QString& kind, const EncodableMap& args, const uiengine::MethodResult& result) {
    const std::optional<uiengine::ViewId> viewId = panelViewId(args);
    QWidget* view = viewId && findView ? findView(*viewId) : nullptr;
    QWidget* panel = view ? view->window() : nullptr;
    if (!panel || qobject_cast<MainHostWindow*>(panel)) {
        result.error(QStringLiteral("missing-view"), QStringLiteral("Capture view missing"));
        return;
    }

    QWidget* previous = window(kind);
    if (previous && previous != panel && kind == refineKind) previous->removeEventFilter(this);
    _windows[kind] = panel;
    _views[kind] = view;
    styleWindow(*panel, *view, kind);
    if (kind == refineKind) {
        // Stands in for the window delegate: the close button stops the rewrite instead.
        panel->installEventFilter(this);
        positionRewrite(_rewriteBounds);
    }
    if (const EncodableMap* stored = snapshot(kind)) send(QStringLiteral("state"), *stored);
    CaptureLog::info(kPanelsArea, QStringLiteral("ready"), {{QStringLiteral("kind"), kind}, {QStringLiteral("viewId"), *viewId}});
    result.success();
}

// X11 knows no window levels and no spaces: stay-on-top stands for both the status and the
// floating level, and the window manager decides about sticking to every desktop. Tool windows
// stay up when another application comes to front; the compositor draws any shadow.
void CapturePanelsHost::styleWindow(QWidget& panel, QWidget& view, const QString& kind) {
    // The rewrite window is a real window: the window manager gives it a title bar with a close
    // button and resize edges. The other panels are frameless overlays.
    Qt::WindowFlags flags = kind == refineKind ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                                               : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // The rewrite panel takes the keyboard for its instruction field; the meeting panel when the
    // user clicks it, so that its Esc has a keyboard of its own. The dictation bubble never does.
    if (kind == dictateKind) flags |= Qt::WindowDoesNotAcceptFocus;
    panel.setWindowFlags(flags);
    setPanelBackground(panel);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    view.setAutoFillBackground(false);
    if (kind == refineKind) {
        panel.setWindowTitle(QStringLiteral("Tamvo"));
        panel.setMinimumSize(420, 280);
    }
    // New flags of another type took the window down; it exists again at once, as the window host
    // made it, so that what the window manager is told below is on it before it is first shown.
    panel.winId();
    // The window host tells the window manager the level and behaviour: every workspace, and for
    // the borderless ones, out of the task bar.
    if (const std::shared_ptr<panorel::HostWindow> host = panorel::PanorelImpl::sharedWindowOf(&panel)) {
        if (kind != refineKind) host->setStyleMask(0);
        host->setLevel(kind == dictateKind ? panorel::level::status : panorel::level::floating);
        host->setCollectionBehavior(panorel::collection::canJoinAllSpaces | panorel::collection::stationary |
                                    panorel::collection::fullScreenAuxiliary);
    }
}

bool CapturePanelsHost::isCurrent(const QString& kind, const EncodableMap& args) const {
    const EncodableMap* stored = snapshot(kind);
    if (!stored || !stored->getBool(kPanelVisibleKey)) return false;
    const uiengine::EncodableValue* echoed = args.find(kPanelRevisionKey);
    return echoed && echoed->isInt() && echoed->toInt() == revision(kind);
}

void CapturePanelsHost::present(const QString& kind, const EncodableMap& args) {
    QWidget* panel = window(kind);
    if (!isCurrent(kind, args) || !panel) return;
    if (kind == refineKind) {
        // Its size and place come from positionRewrite().
        orderFront(*panel);
        return;
    }
    const std::optional<double> reportedWidth = panelNumber(args, QStringLiteral("width"));
    const std::optional<double> reportedHeight = panelNumber(args, QStringLiteral("height"));
    if (!reportedWidth || !reportedHeight || !std::isfinite(*reportedWidth) || !std::isfinite(*reportedHeight)) {
        orderFront(*panel);
        return;
    }
    const QSizeF size(std::min(std::max(*reportedWidth, kPanelMinWidth), kPanelMaxWidth),
                      std::min(std::max(*reportedHeight, kPanelMinHeight), kPanelMaxHeight));
    QPointF origin;
    if (panel->isVisible()) {
        // A size change keeps the centre line and the bottom edge.
        const QRectF current = frameOf(*panel);
        origin = QPointF(current.center().x() - size.width() / 2, current.y());
    } else if (kind == dictateKind) {
        const std::optional<QPointF> stored = BubblePositionStore::loadDictate(_defaults);
        origin = stored ? BubblePositionStore::clamped(_screens, *stored, size)
                        : BubblePositionStore::defaultDictateOrigin(_screens, size);
    } else {
        origin = BubblePositionStore::defaultReplyOrigin(_screens, size);
        if (const std::optional<QRectF> dock = keepClearOf ? keepClearOf() : std::nullopt;
            dock && dock->intersects(QRectF(origin, size))) {
            // Beside the dock, to its left; where that leaves the screen, under it.
            constexpr double gap = 12;
            const QPointF left(dock->x() - gap - size.width(), origin.y());
            const QPointF under(origin.x(), dock->y() - gap - size.height());
            origin = BubblePositionStore::clamped(_screens, left, size) == left ? left : under;
        }
    }
    origin = BubblePositionStore::clamped(_screens, origin, size);
    setFrame(*panel, QRectF(origin, size));
    orderFront(*panel);
}

void CapturePanelsHost::action(const QString& kind, const EncodableMap& args) {
    // Stale actions are dropped without a log line.
    if (!isCurrent(kind, args)) return;
    const std::optional<QString> name = panelString(args, QStringLiteral("action"));
    if (!name) return;

    if (*name == QLatin1String("dragStart")) {
        QWidget* panel = window(kind);
        _dragOrigin = panel ? std::optional<QPointF>(frameOf(*panel).topLeft()) : std::nullopt;
        _dragMouse = _eventTap.mouseLocation();
        return;
    }
    if (*name == QLatin1String("dragUpdate")) {
        QWidget* panel = window(kind);
        if (!panel || !_dragOrigin || !_dragMouse) return;
        const QRectF current = frameOf(*panel);
        setFrame(*panel, QRectF(*_dragOrigin + (_eventTap.mouseLocation() - *_dragMouse), current.size()));
        return;
    }
    if (*name == QLatin1String("dragEnd")) {
        if (QWidget* panel = window(kind)) {
            const QRectF current = frameOf(*panel);
            const QPointF origin = BubblePositionStore::clamped(_screens, current.topLeft(), current.size());
            setFrame(*panel, QRectF(origin, current.size()));
            if (kind == dictateKind) BubblePositionStore::saveDictate(_defaults, origin);
        }
        _dragOrigin.reset();
        _dragMouse.reset();
        return;
    }

    if (kind == dictateKind) {
        if (*name == QLatin1String("retry")) {
            // Copies: the callback may show the bubble again, which replaces the model's actions.
            const auto retry = _dictateModel ? _dictateModel->onRetry : CaptureBubbleContent::Action();
            if (retry) retry();
        } else if (*name == QLatin1String("send")) {
            const auto tap = _dictateModel ? _dictateModel->onTap : CaptureBubbleContent::Action();
            if (tap) tap();
        } else if (*name == QLatin1String("copy")) {
            const auto copy = _dictateModel ? _dictateModel->onCopy : CaptureBubbleContent::Action();
            if (copy) copy();
        } else if (*name == QLatin1String("pasteHere")) {
            const auto paste = _dictateModel ? _dictateModel->onPasteHere : CaptureBubbleContent::Action();
            if (paste) paste();
        } else if (*name == QLatin1String("dismiss")) {
            const auto dismiss = onDictateDismiss;
            if (dismiss) dismiss();
        }
        return;
    }
    if (kind == meetingKind) {
        const auto handler = meetingAction;
        if (handler) handler(*name, args);
        return;
    }
    refineAction(*name, args);
}

void CapturePanelsHost::refineAction(const QString& name, const EncodableMap& args) {
    const QPointer<RewritePanel> panel = rewrite;
    if (!panel) return;
    if (name == QLatin1String("close")) {
        panel->close();
    } else if (name == QLatin1String("stop")) {
        const auto stop = panel->onStop;
        if (stop) stop();
    } else if (name == QLatin1String("replace")) {
        // An error shown beside a rewrite can only be a failed replace (a run clears the text), and
        // the panel keeps the rewrite so that Replace can be tried again.
        if (panel->isStreaming || panel->streamingText.isEmpty()) return;
        const auto replace = panel->onReplace;
        if (replace) replace(panel->streamingText);
    } else if (name == QLatin1String("rerun")) {
        if (panel->isStreaming) return;
        const std::optional<QString> mode = panelString(args, QStringLiteral("mode"));
        if (!mode || !rewriteActionFromRawValue(*mode)) return;
        const auto rerun = panel->onRerun;
        if (rerun) rerun(*mode);
    } else if (name == QLatin1String("instruction")) {
        if (panel->isStreaming) return;
        const std::optional<QString> text = panelString(args, QStringLiteral("text"));
        if (!text || trimmedPanelText(*text).isEmpty()) return;
        const auto freeform = panel->onFreeform;
        if (freeform) freeform(*text);
    } else if (name == QLatin1String("focus")) {
        QWidget* refine = window(refineKind);
        if (!refine) return;
        orderFront(*refine);
        refine->activateWindow();
        if (QWidget* view = _views[refineKind]) view->setFocus(Qt::OtherFocusReason);
    }
}

// ---- the refine window ----

void CapturePanelsHost::positionRewrite(std::optional<QRectF> rect) {
    _rewriteBounds = rect;
    QWidget* refine = window(refineKind);
    if (!refine) return;
    const std::optional<os::Screen> main = _screens.mainScreen();
    const QRectF screen = main ? main->visibleFrame : kPanelsNoScreen;
    double centreX = screen.center().x();
    double y = screen.y() + screen.height() - refineHeight - kRefineBelowTop;
    if (rect && rect->width() > kRefineMinSelection && rect->height() > kRefineMinSelection) {
        centreX = rect->center().x();
        y = rect->y() - refineHeight - kRefineBelowSelection;
    }
    const QSizeF size(refineWidth, refineHeight);
    const QPointF origin = BubblePositionStore::clamped(_screens, QPointF(centreX - refineWidth / 2, y), size);
    setFrame(*refine, QRectF(origin, size));
}

bool CapturePanelsHost::windowShouldClose(QWidget* closing) {
    if (closing && closing == window(refineKind) && rewrite) closeRewrite();
    return false;
}

bool CapturePanelsHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == window(refineKind)) {
        event->ignore();
        windowShouldClose(window(refineKind));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CapturePanelsHost::closeRewrite() {
    const QPointer<RewritePanel> panel = rewrite;
    if (panel) panel->close();
}

// ---- Esc ----

void CapturePanelsHost::updateEscapeMonitors() {
    const auto visible = [this](const QString& kind) {
        const EncodableMap* stored = snapshot(kind);
        return stored && stored->getBool(kPanelVisibleKey);
    };
    if (!visible(refineKind) && !visible(meetingKind)) {
        _escapeMonitors.clear();
        return;
    }
    if (!_escapeMonitors.empty()) return;
    QPointer<CapturePanelsHost> self(this);
    const os::EventMask keyDown = os::eventMaskOf(os::InputEventType::keyDown);
    // Esc typed in another application only ever stops a rewrite: a meeting is never thrown away
    // by a key meant for somebody else.
    if (auto global = _eventTap.addGlobalMonitor(keyDown, [self](const os::InputEvent& event) {
            if (event.keyCode == escapeKeyCode && self) self->dismissForEscape(false);
        }))
        _escapeMonitors.push_back(std::move(global));
    // In our own windows the key is swallowed only when it did something here; otherwise it goes
    // on to the window it was typed in (the desk's palette, a menu, a picker).
    if (auto local = _eventTap.addLocalMonitor(keyDown, [self](const os::InputEvent& event) {
            if (event.keyCode != escapeKeyCode || !self) return true;
            return !self->dismissForEscape(self->hasKeyboard(meetingKind));
        }))
        _escapeMonitors.push_back(std::move(local));
}

bool CapturePanelsHost::hasKeyboard(const QString& kind) const {
    const QWidget* panel = window(kind);
    return panel && panel->isVisible() && panel->isActiveWindow();
}

bool CapturePanelsHost::dismissForEscape(bool meetingHasKeyboard) {
    bool acted = false;
    const EncodableMap* refine = snapshot(refineKind);
    if (refine && refine->getBool(kPanelVisibleKey) && rewrite) {
        closeRewrite();
        acted = true;
    }
    if (!meetingHasKeyboard) return acted;
    const EncodableMap* meeting = snapshot(meetingKind);
    const auto handler = meetingAction;
    if (meeting && meeting->getBool(kPanelVisibleKey) && handler) {
        handler(QStringLiteral("dismiss"), EncodableMap{});
        acted = true;
    }
    return acted;
}

PanelBubbleHosts::PanelBubbleHosts(CapturePanelsHost& capturePanels, AssistantPanelHost* assistantPanel)
    : _capturePanels(capturePanels), _assistantPanel(assistantPanel) {}

void PanelBubbleHosts::showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) {
    if (_assistantPanel) _assistantPanel->show(std::move(model), recorder);
}

void PanelBubbleHosts::hideAssistant() {
    if (_assistantPanel) _assistantPanel->hide();
}

void PanelBubbleHosts::showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) {
    _capturePanels.showDictate(std::move(model), recorder);
}

void PanelBubbleHosts::hideDictate() { _capturePanels.hide(CapturePanelsHost::dictateKind); }

}  // namespace tamvo
