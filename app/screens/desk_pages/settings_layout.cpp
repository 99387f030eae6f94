#include "screens/desk_pages/settings_layout.h"

#include <QVBoxLayout>

namespace tamvo {

SettingsLayout::SettingsLayout(SettingsPaneTarget pane, QWidget* parent) : QWidget(parent), _pane(pane) {
    setObjectName(QStringLiteral("settingsLayout"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void SettingsLayout::setPage(QWidget* page) {
    if (page == _page) return;
    delete _page;
    _page = page;
    if (page) layout()->addWidget(page);
}

}  // namespace tamvo
