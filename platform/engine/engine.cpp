#include "engine.h"
#include "shown_accessibility.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace uiengine {

Q_LOGGING_CATEGORY(lcEngine, "tamvo.engine")

PluginRegistrar::PluginRegistrar(Engine* engine, QString key) : _engine(engine), _key(std::move(key)) {}

BinaryMessenger* PluginRegistrar::messenger() const { return _engine->nativeMessenger(); }

struct Engine::View {
    QPointer<QWidget> root;
    std::vector<std::function<void()>> pendingBuilds;
    std::vector<FrameCallback> postFrame;
    QSize lastSize;
};

Engine::Engine(QString name, QObject* parent) : QObject(parent), _name(std::move(name)) {
    auto [native, ui] = BinaryMessenger::createPair(QStringLiteral("native"), QStringLiteral("ui"));
    _native = std::move(native);
    _ui = std::move(ui);
    _frameTimer = new QTimer(this);
    _frameTimer->setSingleShot(true);
    connect(_frameTimer, &QTimer::timeout, this, &Engine::runFrame);
    _sinceFrame.start();
    if (qApp) qApp->installEventFilter(this);
    exposeOnlyShownWidgets();
}

Engine::~Engine() {
    if (qApp) qApp->removeEventFilter(this);
    auto views = std::move(_views);
    _views.clear();
    for (auto& [id, view] : views) {
        if (!view->root) continue;
        view->root->disconnect(this);
        // Roots still ours (not adopted by a native window) are deleted with the engine.
        if (!view->root->parentWidget()) delete view->root.data();
    }
}

PluginRegistrar* Engine::registrarForPlugin(const QString& key) {
    auto it = _registrars.find(key);
    if (it == _registrars.end()) it = _registrars.emplace(key, std::make_unique<PluginRegistrar>(this, key)).first;
    return it->second.get();
}

bool Engine::hasPlugin(const QString& key) const { return _registrars.count(key) > 0; }

QStringList Engine::pluginKeys() const {
    QStringList keys;
    for (const auto& entry : _registrars) keys << entry.first;
    return keys;
}

ViewId Engine::createView() {
    const ViewId id = _nextViewId++;
    auto view = std::make_unique<View>();
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("uiengine-view-%1").arg(id));
    root->setAttribute(Qt::WA_DontShowOnScreen, false);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->root = root;
    // A native window that deletes the root ends the view.
    connect(root, &QObject::destroyed, this, [this, id]() {
        if (_views.count(id)) removeView(id);
    });
    _views.emplace(id, std::move(view));
    emit viewAdded(id);
    emit metricsChanged();
    scheduleFrame();
    return id;
}

void Engine::removeView(ViewId id) {
    auto it = _views.find(id);
    if (it == _views.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    _views.erase(it);
    if (view->root) {
        view->root->disconnect(this);
        view->root->deleteLater();
    }
    if (_mainView == id) _mainView = 0;
    emit viewRemoved(id);
    emit metricsChanged();
}

bool Engine::hasView(ViewId id) const { return findView(id) != nullptr; }

std::vector<ViewId> Engine::viewIds() const {
    std::vector<ViewId> ids;
    ids.reserve(_views.size());
    for (const auto& entry : _views) ids.push_back(entry.first);
    return ids;
}

QWidget* Engine::viewWidget(ViewId id) const {
    const View* view = findView(id);
    return view ? view->root.data() : nullptr;
}

ViewId Engine::viewForWidget(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        for (const auto& [id, view] : _views) {
            if (view->root == w) return id;
        }
    }
    // A key event may target the window that holds a view rather than a widget inside it.
    if (widget) {
        for (const auto& [id, view] : _views) {
            if (view->root && view->root->window() == widget->window()) return id;
        }
    }
    return 0;
}

bool Engine::setViewContent(ViewId id, QWidget* content) {
    View* view = findView(id);
    if (!view || !view->root) {
        delete content;
        return false;
    }
    QLayout* layout = view->root->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    if (content) layout->addWidget(content);
    scheduleFrame();
    return true;
}

QWidget* Engine::viewContent(ViewId id) const {
    const View* view = findView(id);
    if (!view || !view->root || view->root->layout()->count() == 0) return nullptr;
    return view->root->layout()->itemAt(0)->widget();
}

qreal Engine::devicePixelRatio(ViewId id) const {
    const View* view = findView(id);
    return view && view->root ? view->root->devicePixelRatioF() : 1.0;
}

void Engine::setMainView(ViewId id) { _mainView = id; }

void Engine::requestBuild(ViewId id, std::function<void()> build) {
    View* view = findView(id);
    if (!view) return;
    view->pendingBuilds.push_back(std::move(build));
    scheduleFrame();
}

void Engine::addPostFrameCallback(ViewId id, FrameCallback callback) {
    View* view = findView(id);
    if (!view) return;
    view->postFrame.push_back(std::move(callback));
    scheduleFrame();
}

void Engine::setFrameInterval(int milliseconds) { _frameInterval = milliseconds; }

void Engine::scheduleFrame() {
    if (_frameTimer->isActive()) return;
    // Frames come at most once per interval; one asked for after a quiet spell comes on the next
    // turn instead of a whole interval later.
    const qint64 wait = _frameInterval - _sinceFrame.elapsed();
    _frameTimer->start(static_cast<int>(std::clamp<qint64>(wait, 0, _frameInterval)));
}

void Engine::runFrame() {
    _frameTimer->stop();
    _sinceFrame.restart();
    ++_frameCount;
    // Views can be added or removed by the callbacks; walk a snapshot of the ids.
    for (ViewId id : viewIds()) runViewFrame(id);
    emit frameFinished(_frameCount);
}

void Engine::runViewFrame(ViewId id) {
    View* view = findView(id);
    if (!view || !view->root) return;

    std::vector<std::function<void()>> builds;
    builds.swap(view->pendingBuilds);
    for (auto& build : builds) {
        try {
            build();
        } catch (...) {
            reportError(QStringLiteral("build of view %1").arg(id), std::current_exception());
        }
        if (!findView(id)) return;
    }

    // Layout and measuring happen for hidden views too, so panels know their size before they show.
    QWidget* root = view->root;
    root->ensurePolished();
    if (QLayout* layout = root->layout()) layout->activate();
    if (root->isVisible()) root->update();
    if (root->size() != view->lastSize) {
        view->lastSize = root->size();
        emit metricsChanged();
    }

    std::vector<FrameCallback> callbacks;
    callbacks.swap(view->postFrame);
    for (auto& callback : callbacks) {
        if (!findView(id)) return;  // only while the view is still attached
        try {
            callback(id);
        } catch (...) {
            reportError(QStringLiteral("post-frame callback of view %1").arg(id), std::current_exception());
        }
    }
}

void Engine::setLifecycleState(AppLifecycleState state) {
    if (_lifecycle == state) return;
    _lifecycle = state;
    emit lifecycleStateChanged(state);
}

int Engine::addKeyHandler(KeyHandler handler) {
    const int handle = _nextKeyHandle++;
    _keyHandlers.emplace(handle, std::move(handler));
    return handle;
}

void Engine::removeKeyHandler(int handle) { _keyHandlers.erase(handle); }

bool Engine::dispatchKeyEvent(const KeyEventInfo& event) {
    // Handlers may add or remove handlers; iterate over a snapshot of the handles, in order.
    std::vector<int> handles;
    handles.reserve(_keyHandlers.size());
    for (const auto& entry : _keyHandlers) handles.push_back(entry.first);
    for (int handle : handles) {
        auto it = _keyHandlers.find(handle);
        if (it == _keyHandlers.end()) continue;
        KeyHandler handler = it->second;
        try {
            if (handler(event)) return true;
        } catch (...) {
            reportError(QStringLiteral("key handler"), std::current_exception());
        }
    }
    return false;
}

void Engine::setAnimationsDisabled(bool disabled) {
    if (_animationsDisabled == disabled) return;
    _animationsDisabled = disabled;
    emit animationsDisabledChanged(disabled);
}

void Engine::setPlatformBrightness(Brightness brightness) {
    if (_brightness == brightness) return;
    _brightness = brightness;
    emit platformBrightnessChanged(brightness);
}

std::optional<std::pair<int, int>> Engine::compositionRange(const QObject* field) const {
    auto it = _composition.constFind(field);
    if (it == _composition.constEnd()) return std::nullopt;
    return *it;
}

QString Engine::clipboardText() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

void Engine::setClipboardText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void Engine::addErrorHook(ErrorHook hook) { _errorHooks.push_back(std::move(hook)); }

void Engine::reportError(const QString& context, std::exception_ptr error) {
    QString what = QStringLiteral("unknown error");
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qCWarning(lcEngine).noquote() << "uncaught error in" << context << ":" << what;
    const auto hooks = _errorHooks;
    for (const auto& hook : hooks) hook(context, error);
}

void Engine::runEntryPoint(const std::function<void(Engine&)>& entry) {
    setLifecycleState(AppLifecycleState::Resumed);
    try {
        entry(*this);
    } catch (...) {
        reportError(QStringLiteral("entry point"), std::current_exception());
    }
}

bool Engine::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || _keyHandlers.empty()) break;
        // Qt offers a key event to the focus widget and then its parents; only the first
        // delivery goes through the hooks.
        if (widget != QApplication::focusWidget() && widget != widget->window()) break;
        if (QApplication::focusWidget() && widget != QApplication::focusWidget()) break;
        const ViewId view = viewForWidget(widget);
        if (view == 0) break;
        const auto* key = static_cast<QKeyEvent*>(event);
        KeyEventInfo info;
        info.type = event->type() == QEvent::KeyRelease ? KeyEventInfo::Type::Up
                    : key->isAutoRepeat()               ? KeyEventInfo::Type::Repeat
                                                        : KeyEventInfo::Type::Down;
        info.key = key->key();
        info.modifiers = key->modifiers();
        info.text = key->text();
        info.view = view;
        if (dispatchKeyEvent(info)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::InputMethod: {
        const auto* im = static_cast<QInputMethodEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) break;
        if (im->preeditString().isEmpty()) {
            _composition.remove(watched);
        } else {
            const int cursor = widget->inputMethodQuery(Qt::ImCursorPosition).toInt();
            _composition.insert(watched, {cursor, cursor + int(im->preeditString().size())});
            connect(widget, &QObject::destroyed, this, [this, watched]() { _composition.remove(watched); },
                    Qt::UniqueConnection);
        }
        break;
    }
    case QEvent::Resize:
        for (const auto& [id, view] : _views) {
            if (view->root == watched) {
                emit metricsChanged();
                break;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

Engine::View* Engine::findView(ViewId id) const {
    auto it = _views.find(id);
    return it == _views.end() ? nullptr : it->second.get();
}

}  // namespace uiengine
