#include "desk_presence_bar.h"

#include "capture_host.h"
#include "capture_log.h"
#include "desk_chrome.h"
#include "status_item_controller.h"

#include "os/linux/tray_status_item.h"
#include "os/user_defaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

namespace tamvo {

const QString& DeskPresenceBar::noteText() {
    static const QString text = QStringLiteral(
        "This desktop has no status area for the Tamvo Assistant icon. After you close this window, "
        "start Tamvo Assistant again to bring it back. The Menu button here offers what the icon's menu would.");
    return text;
}

DeskPresenceBar::DeskPresenceBar(CaptureHost& capture, os::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), _capture(capture), _defaults(defaults) {
    setObjectName(QStringLiteral("deskPresenceBar"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, NQNS::sheet());
    colours.setColor(QPalette::WindowText, NQNS::ink());
    setPalette(colours);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(12);

    if (!defaults.boolValue(noteShownKey).value_or(false)) {
        _noteInThisLaunch = true;
        _note = new QLabel(noteText(), this);
        _note->setObjectName(QStringLiteral("deskPresenceNote"));
        _note->setWordWrap(true);
        _note->setAccessibleName(noteText());
        _dismiss = new QPushButton(QStringLiteral("Got it"), this);
        _dismiss->setAccessibleName(QStringLiteral("Dismiss the note"));
        connect(_dismiss, &QPushButton::clicked, this, &DeskPresenceBar::dismissNote);
        layout->addWidget(_note, 1);
        layout->addWidget(_dismiss);
        CaptureLog::info(QStringLiteral("app"), QStringLiteral("no-tray-note"));
    } else {
        layout->addStretch(1);
    }
    _menuButton = new QPushButton(QStringLiteral("Menu"), this);
    _menuButton->setObjectName(QStringLiteral("deskMenuButton"));
    _menuButton->setAccessibleName(QStringLiteral("Tamvo Assistant menu"));
    connect(_menuButton, &QPushButton::clicked, this, &DeskPresenceBar::popUpMenu);
    layout->addWidget(_menuButton);
}

bool DeskPresenceBar::showsNote() const { return _note != nullptr; }

QMenu* DeskPresenceBar::openMenu() const { return _menu.data(); }

void DeskPresenceBar::dismissNote() {
    // Called from the button's own click: both go after the event.
    if (_note) _note->deleteLater();
    if (_dismiss) _dismiss->deleteLater();
    _note = nullptr;
    _dismiss = nullptr;
    static_cast<QHBoxLayout*>(layout())->insertStretch(0, 1);
}

void DeskPresenceBar::recordNoteShown() {
    if (_noteInThisLaunch) _defaults.set(noteShownKey, true);
}

void DeskPresenceBar::popUpMenu() {
    if (_menu) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("deskMenu"));
    const os::Menu rows = _capture.tray().buildMenu(_capture.signedIn(), _capture.lastNote());
    QPointer<CaptureHost> capture(&_capture);
    // A row's action may rebuild the tray menu or quit: it runs once the menu's own event is over.
    os::TrayStatusItem::fillMenu(menu, rows, [capture](const os::MenuItem& item) {
        QMetaObject::invokeMethod(capture, [capture, item] {
            if (capture) capture->performMenuAction(item);
        }, Qt::QueuedConnection);
    });
    // Hidden before its chosen row's action runs; deleted after that event.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    _menu = menu;
    menu->popup(_menuButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
}

}  // namespace tamvo
