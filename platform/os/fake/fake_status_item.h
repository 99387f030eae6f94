#pragma once

#include "os/status_item.h"

#include <QList>
#include <QStringList>

namespace tamvo::os {

// Finds the row at `path` (titles from the top menu down through submenus), or nothing.
const MenuItem* findMenuItem(const Menu& menu, const QStringList& path);

// Records the icon and every menu it is given; choose() clicks a row of the current menu.
class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    void install(const QString& toolTip) override;
    bool isInstalled() const override;
    bool isAvailable() const override { return _available; }
    void setImage(const QImage& image, bool isTemplate) override;
    void setMenu(const Menu& menu) override;

    // Clicks the row at `path` of the current menu; false (and no signal) when there is no such
    // row or it cannot be chosen (disabled, a separator, no action, or it opens a submenu).
    bool choose(const QStringList& path);

    // A desktop without a status area.
    void setAvailable(bool available) { _available = available; }
    QString toolTip() const { return _toolTip; }
    int installCount() const { return _installs; }
    const QImage& image() const { return _image; }
    bool imageIsTemplate() const { return _isTemplate; }
    const Menu& menu() const { return _menus.isEmpty() ? _empty : _menus.back(); }
    const QList<Menu>& menuHistory() const { return _menus; }

private:
    bool _installed = false;
    bool _available = true;
    int _installs = 0;
    QString _toolTip;
    QImage _image;
    bool _isTemplate = false;
    QList<Menu> _menus;
    Menu _empty;
};

// Records pop-ups; the test chooses a row or dismisses the menu.
class FakeContextMenu final : public ContextMenu {
    Q_OBJECT
public:
    struct PopUp {
        Menu menu;
        QPointF location;
    };

    void popUp(const Menu& menu, QPointF location) override;

    bool isOpen() const { return _open; }
    // Chooses a row of the open menu and closes it; false when nothing could be chosen there
    // (the menu stays open then).
    bool choose(const QStringList& path);
    void dismiss();
    const QList<PopUp>& popUps() const { return _popUps; }

private:
    bool _open = false;
    QList<PopUp> _popUps;
};

}  // namespace tamvo::os
