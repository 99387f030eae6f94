// The assistant panel host: its making and end, the panel's channel, and the dock's switches and menu.

#include "assistant_panel_host.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/screens.h"
#include "os/user_defaults.h"

#include <QGuiApplication>
#include <QMenu>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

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

}  // namespace tamvo
