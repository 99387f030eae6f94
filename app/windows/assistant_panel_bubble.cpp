#include "windows/assistant_panel_bubble.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "panels/assistant_chrome.h"
#include "panels/assistant_panel_state.h"
#include "panels/panel_kit.h"
#include "windows/panel_windows.h"
#include "windows/view_mount.h"

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {
const QString kAssistantAttachMethod = QStringLiteral("attach");
const QString kAssistantPresentMethod = QStringLiteral("present");
const QString kAssistantActionMethod = QStringLiteral("action");
const QString kAssistantViewIdKey = QStringLiteral("viewId");
const QString kAssistantUnknownFailure = QStringLiteral("unknown error");

EncodableValue latestRevision() {
    const EncodableValue* revision = assistantWindowState().value().find(QStringLiteral("revision"));
    return revision ? *revision : EncodableValue();
}
}  // namespace

AssistantPanelBubble::AssistantPanelBubble(uiengine::Engine& engine, int64_t viewId, std::function<void()> onAttached,
                                           QWidget* parent)
    : QWidget(parent), _engine(&engine), _viewId(viewId), _onAttached(std::move(onAttached)) {
    setObjectName(QStringLiteral("assistantPanelBubble"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The kit's animations and size reports follow this engine's frames and motion setting.
    if (panelEngine() != &engine) bindPanelEngine(&engine);
    connect(&assistantWindowState(), &PanelObservable::changed, this, &AssistantPanelBubble::_changed);
    connect(&assistantPlacement(), &PanelObservable::changed, this, &AssistantPanelBubble::_changed);
    connect(&assistantAudioBands(), &PanelObservable::changed, this, [this] {
        if (_chrome) _chrome->setBands(assistantAudioBands().value());
    });
    _keyHandle = engine.addKeyHandler([this](const uiengine::KeyEventInfo& event) { return _key(event); });
    afterFirstFrameInView(engine, viewId, this, [this] { keepPanelTask(_attach()); });
    _rebuild();
}

AssistantPanelBubble::~AssistantPanelBubble() {
    if (_engine && _keyHandle) _engine->removeKeyHandler(_keyHandle);
}

QCoro::Task<void> AssistantPanelBubble::_attach() {
    QPointer<AssistantPanelBubble> self(this);
    // Kept apart from the view: the capture panels open even if the panel went away meanwhile.
    const std::function<void()> onAttached = _onAttached;
    EncodableMap arguments;
    arguments.set(kAssistantViewIdKey, EncodableValue(_viewId));
    co_await _invoke(kAssistantAttachMethod, std::move(arguments));
    if (onAttached) onAttached();
}

QCoro::Task<void> AssistantPanelBubble::_invoke(QString method, EncodableMap arguments) {
    QPointer<AssistantPanelBubble> self(this);
    QString failure;
    try {
        if (!_engine) co_return;
        co_await uiengine::MethodChannel(_engine->uiMessenger(), kAssistantPanelChannel)
            .invokeMethod(std::move(method), std::move(arguments));
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = kAssistantUnknownFailure;
    }
    if (!self) co_return;
    if (failure.isEmpty()) failure = kAssistantUnknownFailure;
    self->_error = failure;
    self->_rebuild();
}

void AssistantPanelBubble::_action(const QString& name, const EncodableMap& extra) {
    EncodableMap arguments{{QStringLiteral("revision"), latestRevision()}, {QStringLiteral("action"), name}};
    for (const auto& [key, value] : extra) arguments.set(key, value);
    keepPanelTask(_invoke(kAssistantActionMethod, std::move(arguments)));
}

void AssistantPanelBubble::_present(const EncodableValue& revision, QSizeF size) {
    keepPanelTask(_invoke(kAssistantPresentMethod, EncodableMap{{QStringLiteral("revision"), revision},
                                                                {QStringLiteral("width"), size.width()},
                                                                {QStringLiteral("height"), size.height()}}));
}

// The hook sees the keys of every window the engine draws; only a key typed into the panel's own
// window is the assistant's. Esc in the desk or any other panel belongs to that window (its
// palette, menu or picker), and while a session wants keys typed elsewhere the native host takes
// them before they reach any window.
bool AssistantPanelBubble::_key(const uiengine::KeyEventInfo& event) {
    if (event.type != uiengine::KeyEventInfo::Type::Down || event.view != _viewId) return false;
    if (event.key != Qt::Key_Escape || !assistantStateVisible(assistantWindowState().value())) return false;
    _action(QStringLiteral("dismiss"), {});
    return true;
}

void AssistantPanelBubble::_changed() {
    _error.reset();
    _rebuild();
}

void AssistantPanelBubble::_rebuild() {
    const EncodableMap& state = assistantWindowState().value();
    if (!assistantStateVisible(state)) {
        // Hidden: nothing drawn; a later visible state starts a fresh chrome.
        if (_chrome) {
            _chrome->hide();
            _chrome->deleteLater();
            _chrome = nullptr;
        }
        return;
    }
    const EncodableMap merged = mergeAssistantState(state, assistantPlacement().value(), _error);
    const EncodableValue* revisionValue = state.find(QStringLiteral("revision"));
    const EncodableValue revision = revisionValue ? *revisionValue : EncodableValue();
    QPointer<AssistantPanelBubble> self(this);
    auto onSize = [self, revision](QSizeF size) {
        if (self) self->_present(revision, size);
    };
    if (_chrome) {
        _chrome->setOnSize(onSize);
        _chrome->setState(merged);
        return;
    }
    _chrome = new AssistantChrome(
        merged, [this](const QString& action, const EncodableMap& extra) { _action(action, extra); }, onSize, this);
    _chrome->setBands(assistantAudioBands().value());
    _chrome->move(0, 0);
    _chrome->show();
}

}  // namespace tamvo
