#pragma once

#include "os/status_item.h"

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tamvo::os {

// The tray icon of the desktop's status area (StatusNotifierItem or XEmbed, as Qt finds it).
// A template image is coloured with the palette's text colour, the nearest the desktop offers to
// "match the panel". Key equivalents are shown in the rows; the tray has no keyboard focus.
// Activating the icon (a left click) opens the same menu as a right click: the icon has no other
// use, and a click that does nothing reads as a broken app.
// The icon keeps one menu for its whole life and changes its rows in place: a status area that
// shows the menu itself (StatusNotifierItem) learns of row changes only from that menu, and one
// given a new menu object would go on showing the rows it read first.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void install(const QString& toolTip) override;
    bool isInstalled() const override;
    void setImage(const QImage& image, bool isTemplate) override;
    void setMenu(const Menu& menu) override;
    // Asks the toolkit, which takes several calls on the session bus on this thread. While the
    // app starts (until the event loop first runs), a look-up begun beside the start at
    // construction answers instead when it found neither a StatusNotifier watcher on the bus nor
    // an owner of the X system tray selection: then the toolkit would find no status area either.
    // A look-up still asking then is waited for (a moment at most): its call is already on the
    // way, where the toolkit's would start over on the same bus. Until the event loop first runs,
    // every ask gets the first one's answer.
    bool isAvailable() const override;
    // Fills `menu` with the rows of `items`; choosing one calls `chosen` with it.
    static void fillMenu(QMenu* menu, const Menu& items, const std::function<void(const MenuItem&)>& chosen);
    // The menu the tray shows.
    QMenu* menu() const;
    QSystemTrayIcon* icon() const { return _icon.get(); }

private:
    void rebuild(const Menu& menu);
    // Rebuilds with the waiting rows once no menu event is running and the menu is hidden.
    void rebuildLater();

    // The start's look-up of the StatusNotifier watcher (see isAvailable()); shared with the
    // thread that asks the bus, which may outlive the item.
    struct StartLookUp;
    std::shared_ptr<StartLookUp> _startLookUp;

    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    // The rows the menu shows, and rows that wait for the menu to hide or its event to end.
    Menu _shown;
    std::optional<Menu> _pending;
    bool _rebuildQueued = false;
    // A row's handler is running: QMenu goes on using the chosen row after it returns.
    int _choosing = 0;
};

}  // namespace tamvo::os
