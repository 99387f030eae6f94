#include "os/linux/tray_status_item.h"

#include "os/event_tap.h"
#include "os/key_names.h"
#include "os/linux/launch_threads.h"
#include "os/linux/x11_selections.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamvo::os {

namespace {

QString shortcutText(const MenuItem& item) {
    if (item.keyEquivalent.isEmpty()) return {};
    // The toolkit's portable form, which QKeySequence parses; the menu shows it through
    // installKeyNameTranslator(), which names Meta as Super.
    QStringList parts;
    if (item.keyModifiers & EventFlags::control) parts << QStringLiteral("Ctrl");
    if (item.keyModifiers & EventFlags::option) parts << QStringLiteral("Alt");
    if (item.keyModifiers & EventFlags::shift) parts << QStringLiteral("Shift");
    if (item.keyModifiers & EventFlags::command) parts << QStringLiteral("Meta");
    parts << item.keyEquivalent.toUpper();
    return parts.join(QLatin1Char('+'));
}

}  // namespace

struct TrayStatusItem::StartLookUp {
    enum State { asking, present, absent, failed, expired };
    // How long the start waits for an answer on its way before asking the toolkit after all.
    static constexpr std::chrono::milliseconds answerWait{250};

    // The look-up's answer; only while it is still asking.
    void answer(State found) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            if (state == asking) state = found;
        }
        changed.notify_all();
    }
    // The start is over: whatever the look-up says from now on is no longer used.
    void expire() {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            state = expired;
        }
        changed.notify_all();
    }
    State awaitAnswer() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, answerWait, [this] { return state != asking; });
        return state;
    }

    std::mutex mutex;
    std::condition_variable changed;
    State state = asking;
    // What isAvailable() answered first while the start's look-up was current; main thread only.
    std::optional<bool> startAnswer;
};

TrayStatusItem::TrayStatusItem() : _startLookUp(std::make_shared<StartLookUp>()) {
    installKeyNameTranslator();
    startThreadBeside([lookUp = _startLookUp] {
        const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (!bus) {
            lookUp->answer(StartLookUp::failed);
            return;
        }
        const QDBusReply<bool> registered = bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
        if (!registered.isValid())
            lookUp->answer(StartLookUp::failed);
        else
            lookUp->answer(registered.value() ? StartLookUp::present : StartLookUp::absent);
    }).detach();
    // Only for the start: a status area may come or go later.
    QMetaObject::invokeMethod(this, [lookUp = _startLookUp] { lookUp->expire(); }, Qt::QueuedConnection);
}

TrayStatusItem::~TrayStatusItem() {
    if (_icon) _icon->setContextMenu(nullptr);
}

bool TrayStatusItem::isAvailable() const {
    const StartLookUp::State found = _startLookUp->awaitAnswer();
    const bool starting = found != StartLookUp::expired;
    // The start asks more than once before the event loop first runs; the first answer holds for
    // all of them instead of asking the X server (and the toolkit the bus) again each time.
    if (starting && _startLookUp->startAnswer) return *_startLookUp->startAnswer;
    const bool available =
        !(found == StartLookUp::absent &&
          !x11SelectionHasOwner(toolkitX11Connection(), "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultX11ScreenNumber()))) &&
        QSystemTrayIcon::isSystemTrayAvailable();
    if (starting) _startLookUp->startAnswer = available;
    return available;
}

void TrayStatusItem::install(const QString& toolTip) {
    if (_icon) return;
    _icon = std::make_unique<QSystemTrayIcon>();
    _menu = std::make_unique<QMenu>();
    _icon->setToolTip(toolTip);
    _icon->setContextMenu(_menu.get());
    // Choosing a row hides the menu before the row's action runs: the rows wait for the event.
    connect(_menu.get(), &QMenu::aboutToHide, this, [this] { rebuildLater(); });
    connect(_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !_menu || _menu->isVisible()) return;
        _menu->popup(QCursor::pos());
    });
}

bool TrayStatusItem::isInstalled() const { return _icon != nullptr; }

void TrayStatusItem::setImage(const QImage& image, bool isTemplate) {
    if (!_icon) return;
    if (image.isNull()) {
        _icon->setIcon(QIcon());
        return;
    }
    const QImage shown = isTemplate ? tintedImage(image, QGuiApplication::palette().color(QPalette::WindowText)) : image;
    _icon->setIcon(QIcon(QPixmap::fromImage(shown)));
    // Shown once it has an image: the status area has nothing to show before.
    if (!_icon->isVisible()) _icon->show();
}

void TrayStatusItem::setMenu(const Menu& menu) {
    if (!_menu) return;
    // The app refreshes its menu on many occasions (it comes to the front, a note arrives); the
    // same rows keep the menu the user may be looking at.
    if (menu == _shown) {
        _pending.reset();
        return;
    }
    // Rows changed while the menu shows would move under the user's pointer; rows changed from
    // inside a row's handler would pull the chosen row from under QMenu.
    if (_menu->isVisible() || _choosing > 0) {
        _pending = menu;
        rebuildLater();
        return;
    }
    rebuild(menu);
}

void TrayStatusItem::rebuildLater() {
    if (_rebuildQueued || !_pending) return;
    _rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        _rebuildQueued = false;
        // Still showing: its hiding asks again.
        if (!_pending || !_menu || _menu->isVisible()) return;
        const Menu next = *std::exchange(_pending, std::nullopt);
        if (next != _shown) rebuild(next);
    }, Qt::QueuedConnection);
}

void TrayStatusItem::rebuild(const Menu& menu) {
    _pending.reset();
    const QList<QMenu*> submenus = _menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    _menu->clear();
    for (QMenu* submenu : submenus) submenu->deleteLater();
    fillMenu(_menu.get(), menu, [this](const MenuItem& item) {
        ++_choosing;
        const QPointer<TrayStatusItem> self(this);
        emit triggered(item);
        if (self) --_choosing;
    });
    _shown = menu;
}

QMenu* TrayStatusItem::menu() const { return _menu.get(); }

void TrayStatusItem::fillMenu(QMenu* menu, const Menu& items, const std::function<void(const MenuItem&)>& chosen) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(item.title);
            sub->setEnabled(item.enabled);
            fillMenu(sub, item.submenu, chosen);
            continue;
        }
        // The toolkit shows what follows a tab in the shortcut column.
        QAction* action = menu->addAction(item.shortcutText.isEmpty() ? item.title
                                                                      : item.title + u'\t' + item.shortcutText);
        action->setEnabled(item.enabled && !item.action.isEmpty());
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setShortcut(QKeySequence(shortcutText(item)));
        action->setShortcutVisibleInContextMenu(true);
        QObject::connect(action, &QAction::triggered, menu, [chosen, item] { chosen(item); });
    }
}

}  // namespace tamvo::os
