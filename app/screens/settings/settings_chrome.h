#pragma once

#include "routes/app_route.h"
#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace tamvo {

class AppCoordinator;
class DeskController;
class NavItem;

// One entry of the settings navigation.
struct SettingsNavEntry {
    SettingsPaneTarget pane;
    QString label;
    char16_t icon;  // code point in the icon font's regular style
};

// The eight entries, in navigation order.
const std::vector<SettingsNavEntry>& settingsNavEntries();

// The pane a URI shows: the second segment of "/settings/<pane>", `you` for anything else.
SettingsPaneTarget settingsActivePaneFor(const QString& uri);
// The Dictate and Rewrite pages fill the height themselves; the others scroll.
bool settingsPaneFillsHeight(SettingsPaneTarget pane);

// The settings frame around a pane: the "Settings" column with the navigation, the status line the
// panes report to, and the "Privacy" / "Terms" links; the pane fills the rest.
class SettingsChrome : public QWidget {
    Q_OBJECT
public:
    SettingsChrome(AppCoordinator& coordinator, DeskController* desk, QWidget* page, QWidget* parent = nullptr);

    SettingsPaneTarget activePane() const;
    bool fillsHeight() const { return settingsPaneFillsHeight(activePane()); }
    const std::optional<QString>& status() const { return _status; }
    QWidget* page() const { return _page; }
    NavItem* navItem(SettingsPaneTarget pane) const;

    void setStatus(const QString& text);
    void selectPane(SettingsPaneTarget pane);
    // The product site's base address followed by `path`.
    void openLegal(const QString& path);

    // The status setter of the frame that holds `widget` (or lies under it). Once that frame is
    // gone (the user chose another pane while a save ran), the frame shown now takes the text;
    // with none shown it does nothing.
    static SettingsStatusSetter statusSetterFor(QWidget* widget);

private:
    void refresh();

    AppCoordinator& _coordinator;
    QPointer<DeskController> _desk;
    QWidget* _page;
    QLabel* _statusLabel;
    std::vector<NavItem*> _nav;
    std::optional<QString> _status;
};

}  // namespace tamvo
