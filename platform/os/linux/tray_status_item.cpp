#include "os/linux/tray_status_item.h"

#include "os/event_tap.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

namespace tamvo::os {

namespace {

QString shortcutText(const MenuItem& item) {
    if (item.keyEquivalent.isEmpty()) return {};
    QString text;
    if (item.keyModifiers & EventFlags::control) text += QStringLiteral("Ctrl+");
    if (item.keyModifiers & EventFlags::option) text += QStringLiteral("Alt+");
    if (item.keyModifiers & EventFlags::shift) text += QStringLiteral("Shift+");
    if (item.keyModifiers & EventFlags::command) text += QStringLiteral("Meta+");
    return text + item.keyEquivalent.toUpper();
}

}  // namespace

TrayStatusItem::TrayStatusItem() = default;

TrayStatusItem::~TrayStatusItem() {
    if (_icon) _icon->setContextMenu(nullptr);
    for (const QPointer<QMenu>& menu : _retired) delete menu.data();
}

bool TrayStatusItem::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItem::install(const QString& toolTip) {
    if (_icon) return;
    _icon = std::make_unique<QSystemTrayIcon>();
    _menu = std::make_unique<QMenu>();
    _icon->setToolTip(toolTip);
    _icon->setContextMenu(_menu.get());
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
    // A menu replaced while it shows closes under the user's pointer: the new rows wait for it to
    // hide.
    if (_menu->isVisible()) {
        _pending = menu;
        return;
    }
    replace(menu);
}

void TrayStatusItem::replace(const Menu& menu) {
    // Replaced as a whole: a new menu for every state. The old one may be the menu whose row is
    // being chosen right now (its handler is what asks for the new menu), and QMenu goes on using
    // itself after the action's signal returns, so it is deleted only once the event is over.
    auto fresh = std::make_unique<QMenu>();
    fillMenu(fresh.get(), menu, [this](const MenuItem& item) { emit triggered(item); });
    connect(fresh.get(), &QMenu::aboutToHide, this, [this] {
        // After the hide is over: choosing a row hides the menu before the row's action runs.
        QMetaObject::invokeMethod(this, [this] {
            if (!_pending || !_menu || _menu->isVisible()) return;
            const Menu next = *std::exchange(_pending, std::nullopt);
            if (next != _shown) replace(next);
        }, Qt::QueuedConnection);
    });
    if (_icon) _icon->setContextMenu(fresh.get());
    _retired.removeIf([](const QPointer<QMenu>& m) { return m.isNull(); });
    QMenu* old = _menu.release();
    _retired.append(old);
    old->deleteLater();
    _menu = std::move(fresh);
    _shown = menu;
    _pending.reset();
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
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled && !item.action.isEmpty());
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setShortcut(QKeySequence(shortcutText(item)));
        action->setShortcutVisibleInContextMenu(true);
        QObject::connect(action, &QAction::triggered, menu, [chosen, item] { chosen(item); });
    }
}

}  // namespace tamvo::os
