#include "screens/settings/settings_screens.h"

#include "screens/desk_pages/desk_page_context.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/settings/dictate_settings_page.h"
#include "screens/settings/dictionary_page.h"
#include "screens/settings/meeting_settings_page.h"
#include "screens/settings/memory_page.h"
#include "screens/settings/rewrite_page.h"
#include "screens/settings/settings_chrome.h"
#include "screens/settings/shortcuts_page.h"
#include "screens/settings/updates_page.h"
#include "screens/settings/you_page.h"

namespace tamvo {

void registerSettingsScreens() {
    DeskPages::registerSettingsFrame([](SettingsPaneTarget, QWidget* page, DeskPageContext& context) -> QWidget* {
        return new SettingsChrome(context.coordinator(), context.desk(), page, context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsShortcuts, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new ShortcutsPage(context.session(), SettingsChrome::statusSetterFor(context.parent()), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsYou, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new YouPage(context.session(), SettingsChrome::statusSetterFor(context.parent()), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsMemory, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new MemoryPage(context.session(), SettingsChrome::statusSetterFor(context.parent()), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsMeetings, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new MeetingSettingsPage(context.session(), SettingsChrome::statusSetterFor(context.parent()),
                                       context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsDictate, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new DictateSettingsPage(context.session(), SettingsChrome::statusSetterFor(context.parent()),
                                       context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsRewrite, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new RewritePage(context.session(), SettingsChrome::statusSetterFor(context.parent()), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsDictionary, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new DictionaryPage(context.session(), SettingsChrome::statusSetterFor(context.parent()), context.parent());
    });
    DeskPages::registerBuilder(RouteKind::SettingsUpdates, [](const AppRoute&, DeskPageContext& context) -> QWidget* {
        return new UpdatesPage(context.parent());
    });
}

}  // namespace tamvo
