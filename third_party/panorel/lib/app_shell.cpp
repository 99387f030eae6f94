#include "app_shell.h"

#include <QEvent>
#include <QVBoxLayout>

namespace panorel {

AppShellSnapshot AppShellSnapshot::of(const QWidget& content) {
    AppShellSnapshot snapshot{content.palette(), content.font(), content.styleSheet()};
    // Every role and property as the main content shows it, not only those set on it directly.
    snapshot.palette.setResolveMask(QPalette::ResolveMask(~0ULL));
    snapshot.font.setResolveMask(QFont::AllPropertiesResolved);
    return snapshot;
}

bool AppShellSnapshot::operator==(const AppShellSnapshot& other) const {
    return palette == other.palette && font == other.font && styleSheet == other.styleSheet;
}

uiengine::Brightness AppShellSnapshot::resolveWindowBrightness(const uiengine::Engine& engine) const {
    return engine.platformBrightness();
}

AppShellRegistry::AppShellRegistry(QObject* parent) : QObject(parent) {}

void AppShellRegistry::setSnapshot(std::optional<AppShellSnapshot> snapshot) {
    if (snapshot == _snapshot) return;
    _snapshot = std::move(snapshot);
    emit changed();
}

std::optional<uiengine::Brightness> resolveViewShellBrightness(const AppShellRegistry& registry,
                                                               const uiengine::Engine& engine) {
    if (!registry.snapshot()) return std::nullopt;
    return registry.snapshot()->resolveWindowBrightness(engine);
}

// ---- main view ----

MainAppShellCapture::MainAppShellCapture(AppShellRegistry& registry, uiengine::Engine& engine, uiengine::ViewId view,
                                         QWidget* content)
    : QObject(content), _registry(&registry), _engine(&engine), _view(view), _content(content) {
    content->installEventFilter(this);
    _scheduleCapture();
}

bool MainAppShellCapture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _content) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            _scheduleCapture();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainAppShellCapture::_scheduleCapture() {
    if (_scheduled || !_engine) return;
    _scheduled = true;
    const QPointer<MainAppShellCapture> self(this);
    _engine->addPostFrameCallback(_view, [self](uiengine::ViewId) {
        if (self) self->_onPostFrameCapture();
    });
}

void MainAppShellCapture::_onPostFrameCapture() {
    _scheduled = false;
    if (_registry && _content) _registry->setSnapshot(AppShellSnapshot::of(*_content));
}

// ---- secondary views ----

SharedEntryApp::SharedEntryApp(AppShellRegistry& registry, ShellOverridesNotifier* overrides, QWidget* content,
                               QWidget* parent)
    : QWidget(parent), _registry(&registry), _content(content) {
    setObjectName(QStringLiteral("SharedEntryApp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    connect(&registry, &AppShellRegistry::changed, this, &SharedEntryApp::_apply);
    if (overrides) connect(overrides, &ShellOverridesNotifier::changed, this, &SharedEntryApp::_apply);
    _apply();
}

void SharedEntryApp::_apply() {
    if (!_registry || !_registry->snapshot()) {
        // Without a captured look the content shows as it is.
        setPalette(QPalette());
        setFont(QFont());
        setStyleSheet(QString());
        return;
    }
    const AppShellSnapshot& snapshot = *_registry->snapshot();
    setPalette(snapshot.palette);
    setFont(snapshot.font);
    setStyleSheet(snapshot.styleSheet);
}

ViewShellBrightnessSync::ViewShellBrightnessSync(AppShellRegistry& registry, ShellOverridesNotifier* overrides,
                                                 uiengine::Engine& engine, uiengine::ViewId view, Callback callback,
                                                 QObject* parent)
    : QObject(parent), _registry(&registry), _engine(&engine), _view(view), _callback(std::move(callback)) {
    connect(&engine, &uiengine::Engine::platformBrightnessChanged, this, &ViewShellBrightnessSync::_scheduleSync);
    connect(&registry, &AppShellRegistry::changed, this, &ViewShellBrightnessSync::_scheduleSync);
    if (overrides) connect(overrides, &ShellOverridesNotifier::changed, this, &ViewShellBrightnessSync::_scheduleSync);
    _scheduleSync();
}

void ViewShellBrightnessSync::_scheduleSync() {
    if (_scheduled || !_engine) return;
    _scheduled = true;
    const QPointer<ViewShellBrightnessSync> self(this);
    _engine->addPostFrameCallback(_view, [self](uiengine::ViewId) {
        if (!self) return;
        self->_scheduled = false;
        self->_syncBrightness();
    });
}

void ViewShellBrightnessSync::_syncBrightness() {
    if (!_registry || !_engine) return;
    const std::optional<uiengine::Brightness> brightness = resolveViewShellBrightness(*_registry, *_engine);
    if (!brightness || brightness == _last) return;
    _last = brightness;
    if (_callback) _callback(*brightness);
}

}  // namespace panorel
