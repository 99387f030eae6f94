#include "os/fake/fake_status_item.h"

namespace tamvo::os {

namespace {

const MenuItem* choosable(const Menu& menu, const QStringList& path) {
    const MenuItem* item = findMenuItem(menu, path);
    if (!item || item->kind != MenuItem::Kind::item || !item->enabled || item->action.isEmpty() || !item->submenu.empty())
        return nullptr;
    return item;
}

}  // namespace

const MenuItem* findMenuItem(const Menu& menu, const QStringList& path) {
    const Menu* level = &menu;
    const MenuItem* found = nullptr;
    for (const QString& title : path) {
        if (!level) return nullptr;
        found = nullptr;
        for (const MenuItem& item : *level) {
            if (item.kind == MenuItem::Kind::item && item.title == title) {
                found = &item;
                break;
            }
        }
        if (!found) return nullptr;
        level = &found->submenu;
    }
    return found;
}

void FakeStatusItem::install(const QString& toolTip) {
    if (_installed) return;
    _installed = true;
    ++_installs;
    _toolTip = toolTip;
}

bool FakeStatusItem::isInstalled() const { return _installed; }

void FakeStatusItem::setImage(const QImage& image, bool isTemplate) {
    _image = image;
    _isTemplate = isTemplate;
}

void FakeStatusItem::setMenu(const Menu& menu) { _menus.append(menu); }

bool FakeStatusItem::choose(const QStringList& path) {
    const MenuItem* item = choosable(menu(), path);
    if (!item) return false;
    const MenuItem chosen = *item;
    emit triggered(chosen);
    return true;
}

void FakeContextMenu::popUp(const Menu& menu, QPointF location) {
    _popUps.append(PopUp{menu, location});
    _open = true;
}

bool FakeContextMenu::choose(const QStringList& path) {
    if (!_open) return false;
    const MenuItem* item = choosable(_popUps.back().menu, path);
    if (!item) return false;
    const MenuItem chosen = *item;
    _open = false;
    emit triggered(chosen);
    return true;
}

void FakeContextMenu::dismiss() {
    if (!_open) return;
    _open = false;
    emit dismissed();
}

}  // namespace tamvo::os
