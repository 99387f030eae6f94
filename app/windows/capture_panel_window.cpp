#include "windows/capture_panel_window.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "panels/capture_chrome.h"
#include "panels/capture_state.h"
#include "panels/panel_kit.h"
#include "windows/panel_windows.h"
#include "windows/view_mount.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tamvo {

namespace {
const QString kCaptureAttachMethod = QStringLiteral("attach");
const QString kCapturePanelLabel = QStringLiteral("Capture panel ");
}  // namespace

CapturePanelWindow::CapturePanelWindow(uiengine::Engine& engine, int64_t viewId, QString kind, QWidget* parent)
    : QWidget(parent), _engine(&engine), _viewId(viewId), _kind(std::move(kind)) {
    setObjectName(QStringLiteral("capturePanelWindow-") + _kind);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The panels' kit follows this engine's reduced-motion setting and frames.
    if (!panelEngine()) bindPanelEngine(&engine);
    const QString callsKind = _kind;
    _calls = std::make_shared<CaptureCalls>(
        engine, _kind,
        [callsKind]() -> const uiengine::EncodableMap* {
            const ObservableMap* state = captureWindowStates().find(callsKind);
            return state ? &state->value() : nullptr;
        },
        [](QCoro::Task<void> task) { keepPanelTask(std::move(task)); });

    if (const ObservableMap* state = captureWindowStates().find(_kind))
        connect(state, &PanelObservable::changed, this, &CapturePanelWindow::_rebuild);
    if (_kind == CaptureWindowKind::dictate)
        connect(&dictateAudioBands(), &PanelObservable::changed, this, [this] {
            if (_chrome) _chrome->setBands(dictateAudioBands().value());
        });
    _rebuild();
    afterFirstFrameInView(engine, viewId, this, [this] { keepPanelTask(_attach()); });
}

CapturePanelWindow::~CapturePanelWindow() = default;

const uiengine::EncodableMap* CapturePanelWindow::_state() const {
    const ObservableMap* state = captureWindowStates().find(_kind);
    return state ? &state->value() : nullptr;
}

void CapturePanelWindow::_rebuild() {
    const uiengine::EncodableMap* state = _state();
    if (!state || !captureStateVisible(*state)) {
        // Hidden: an empty box, no focus, no keys, no size report. The panel and its own state go.
        setFocusPolicy(Qt::NoFocus);
        _presented.reset();
        if (_chrome) {
            QWidget* gone = _chrome;
            _chrome = nullptr;
            layout()->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        return;
    }
    if (!_chrome) {
        const std::shared_ptr<const CaptureCalls> calls = _calls;
        const QPointer<CapturePanelWindow> self(this);
        _chrome = new CaptureChrome(
            _kind, *state, [calls](const QString& action, const uiengine::EncodableMap& payload) { calls->action(action, payload); },
            [calls, self](double width, double height) {
                if (self) self->_presented = QSizeF(width, height);
                calls->present(width, height);
            });
        if (_kind == CaptureWindowKind::dictate) _chrome->setBands(dictateAudioBands().value());
        layout()->addWidget(_chrome);
        _chrome->show();
    } else {
        _chrome->setState(*state);
    }
    setFocusPolicy(Qt::StrongFocus);
    if (!hasFocus() && !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void CapturePanelWindow::keyPressEvent(QKeyEvent* event) {
    if (_chrome && event->key() == Qt::Key_Escape) {
        // A held Escape's repeats are taken but send nothing more.
        if (!event->isAutoRepeat())
            _calls->action(_kind == CaptureWindowKind::refine ? QStringLiteral("close") : QStringLiteral("dismiss"));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

uiengine::EncodableMap CapturePanelWindow::_attachArguments() const {
    // The revision of the kind's latest state; none before the host pushed any.
    uiengine::EncodableValue revision;
    if (const uiengine::EncodableMap* state = _state())
        if (const uiengine::EncodableValue* value = state->find(QStringLiteral("revision"))) revision = *value;
    return uiengine::EncodableMap{
        {QStringLiteral("kind"), _kind}, {QStringLiteral("revision"), revision}, {QStringLiteral("viewId"), _viewId}};
}

QCoro::Task<void> CapturePanelWindow::_attach() {
    const QPointer<uiengine::Engine> engine = _engine;
    const QPointer<CapturePanelWindow> self(this);
    const QString kind = _kind;
    const uiengine::EncodableMap arguments = _attachArguments();
    std::exception_ptr failure;
    try {
        if (engine)
            co_await uiengine::MethodChannel(engine->uiMessenger(), kCapturePanelsChannel)
                .invokeMethod(kCaptureAttachMethod, arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && engine) engine->reportError(kCapturePanelLabel + kind, failure);
    CaptureAttachments::complete(kind);
    // A panel already on show reported before the host knew its window; that report was dropped.
    if (!failure && self && self->_chrome && self->_presented)
        self->_calls->present(self->_presented->width(), self->_presented->height());
}

}  // namespace tamvo
