#pragma once

#include "os/status_item.h"

#include <QList>
#include <QPointer>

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
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void install(const QString& toolTip) override;
    bool isInstalled() const override;
    void setImage(const QImage& image, bool isTemplate) override;
    void setMenu(const Menu& menu) override;
    bool isAvailable() const override;
    // Fills `menu` with the rows of `items`; choosing one calls `chosen` with it.
    static void fillMenu(QMenu* menu, const Menu& items, const std::function<void(const MenuItem&)>& chosen);
    // The menu the tray shows now.
    QMenu* menu() const;
    QSystemTrayIcon* icon() const { return _icon.get(); }

private:
    void replace(const Menu& menu);

    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    // The rows the menu shows, and rows that wait for the shown menu to hide.
    Menu _shown;
    std::optional<Menu> _pending;
    // Replaced menus waiting for their deferred deletion.
    QList<QPointer<QMenu>> _retired;
};

}  // namespace tamvo::os
