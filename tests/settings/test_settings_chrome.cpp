#include "routes/app_coordinator.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/settings_layout.h"
#include "screens/settings/settings_chrome.h"
#include "support/test_env.h"
#include "widgets/desk/nav_item.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace test_settings_chrome {

using tamvo::AppCoordinator;
using tamvo::SettingsChrome;
using tamvo::SettingsPaneTarget;
using tamvo::test::run;

TEST(SettingsRoutes, ActivePaneFollowsTheUri) {
    struct Case {
        const char* uri;
        SettingsPaneTarget pane;
    };
    const std::vector<Case> cases{
        {"/settings", SettingsPaneTarget::you},
        {"/settings/shortcuts", SettingsPaneTarget::shortcuts},
        {"/settings/Shortcuts", SettingsPaneTarget::you},
        {"/settings/updates?from=menu", SettingsPaneTarget::updates},
        {"/tasks/memory", SettingsPaneTarget::you},
        {"/", SettingsPaneTarget::you},
        {"/settings/dictionary", SettingsPaneTarget::dictionary},
    };
    for (const Case& c : cases) EXPECT_EQ(tamvo::settingsActivePaneFor(QString::fromUtf8(c.uri)), c.pane) << c.uri;
    EXPECT_FALSE(tamvo::settingsPaneFromSegment(QStringLiteral("Shortcuts")));
    EXPECT_EQ(tamvo::settingsRouteFor(SettingsPaneTarget::updates)->toUri(), QStringLiteral("/settings/updates"));
}

TEST(SettingsRoutes, NavigationTableAndHeights) {
    QStringList labels;
    QList<SettingsPaneTarget> filling;
    for (const tamvo::SettingsNavEntry& entry : tamvo::settingsNavEntries()) {
        labels.append(entry.label);
        if (tamvo::settingsPaneFillsHeight(entry.pane)) filling.append(entry.pane);
    }
    EXPECT_EQ(labels, (QStringList{"You", "Memory", "Dictionary", "Dictate", "Rewrite", "Meetings", "Shortcuts", "Updates"}));
    EXPECT_EQ(filling, (QList<SettingsPaneTarget>{SettingsPaneTarget::dictate, SettingsPaneTarget::rewrite}));
}

class Chrome : public ::testing::Test {
protected:
    Chrome() { tamvo::AuthGate::isSignedIn = [] { return true; }; }
    ~Chrome() override { tamvo::AuthGate::isSignedIn = {}; }

    SettingsChrome* open(SettingsPaneTarget pane) {
        run(coordinator.replace(tamvo::settingsRouteFor(pane)));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("pane"));
        return new SettingsChrome(coordinator, nullptr, page, &host);
    }
    static QString statusText(SettingsChrome* chrome) {
        auto* label = chrome->findChild<QLabel*>(QStringLiteral("settingsStatus"));
        return label->isVisibleTo(chrome) ? label->text() : QStringLiteral("<hidden>");
    }

    AppCoordinator coordinator;
    QWidget host;
};

TEST_F(Chrome, HighlightsTheActivePaneAndScrollsOnlyTheOtherPanes) {
    struct Case {
        SettingsPaneTarget pane;
        bool scrolls;
    };
    for (const Case& c : {Case{SettingsPaneTarget::shortcuts, true}, Case{SettingsPaneTarget::dictate, false},
                          Case{SettingsPaneTarget::rewrite, false}, Case{SettingsPaneTarget::memory, true}}) {
        SettingsChrome* chrome = open(c.pane);
        EXPECT_EQ(chrome->activePane(), c.pane);
        for (const tamvo::SettingsNavEntry& entry : tamvo::settingsNavEntries())
            EXPECT_EQ(chrome->navItem(entry.pane)->active(), entry.pane == c.pane);
        EXPECT_EQ(qobject_cast<QScrollArea*>(chrome->page()->parentWidget()->parentWidget()) != nullptr, c.scrolls);
        delete chrome;
    }
}

TEST_F(Chrome, StatusStaysForTheActivePaneAndClearsWhenAnotherIsChosen) {
    SettingsChrome* chrome = open(SettingsPaneTarget::shortcuts);
    EXPECT_EQ(statusText(chrome), QStringLiteral("<hidden>"));
    const tamvo::SettingsStatusSetter status = SettingsChrome::statusSetterFor(chrome->page());
    status(QStringLiteral("Saved ⌘K"));
    EXPECT_EQ(statusText(chrome), QStringLiteral("Saved ⌘K"));
    chrome->selectPane(SettingsPaneTarget::shortcuts);
    EXPECT_EQ(statusText(chrome), QStringLiteral("Saved ⌘K"));
    chrome->selectPane(SettingsPaneTarget::memory);
    EXPECT_EQ(statusText(chrome), QStringLiteral("<hidden>"));

    delete chrome;
    status(QStringLiteral("late"));  // the frame is gone: nothing happens
}

}  // namespace test_settings_chrome
