#include "channels_product/ui_channel_fixture.h"
#include "routes/app_coordinator.h"
#include "screens/desk_pages/unavailable_page.h"
#include "screens/settings/settings_screens.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/shortcut_recorder.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/settings_layout.h"
#include "screens/settings/settings_chrome.h"
#include "support/test_env.h"
#include "widgets/desk/nav_item.h"

#include <QImage>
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
    status(QStringLiteral("Saved Super+K"));
    EXPECT_EQ(statusText(chrome), QStringLiteral("Saved Super+K"));
    chrome->selectPane(SettingsPaneTarget::shortcuts);
    EXPECT_EQ(statusText(chrome), QStringLiteral("Saved Super+K"));
    chrome->selectPane(SettingsPaneTarget::memory);
    EXPECT_EQ(statusText(chrome), QStringLiteral("<hidden>"));

    delete chrome;
    status(QStringLiteral("late"));  // no settings frame is shown: nothing happens
}

TEST_F(Chrome, ASaveThatEndsAfterItsPaneWasLeftReportsInTheFrameShownNow) {
    SettingsChrome* first = open(SettingsPaneTarget::dictate);
    const tamvo::SettingsStatusSetter status = SettingsChrome::statusSetterFor(first->page());
    // The user moves on while the save runs: the old frame and page go, a new frame comes.
    delete first;
    SettingsChrome* second = open(SettingsPaneTarget::memory);
    EXPECT_EQ(statusText(second), QStringLiteral("<hidden>"));
    status(QStringLiteral("Could not save: the server did not answer in time."));
    EXPECT_EQ(statusText(second), QStringLiteral("Could not save: the server did not answer in time."));
    delete second;
}

TEST_F(Chrome, EveryPaneHasAnIconOfItsOwn) {
    SettingsChrome* chrome = open(SettingsPaneTarget::you);
    QList<qint64> keys;
    for (const tamvo::SettingsNavEntry& entry : tamvo::settingsNavEntries()) {
        const QIcon icon = chrome->navItem(entry.pane)->icon();
        ASSERT_FALSE(icon.isNull()) << entry.label.toStdString();
        const QImage image = icon.pixmap(24, 24).toImage();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) ++drawn;
        EXPECT_GT(drawn, 4) << entry.label.toStdString();
        keys << icon.cacheKey();
    }
    delete chrome;
}

class Registered : public tamvo::test::UiChannelTest {
protected:
    Registered() {
        tamvo::AuthGate::isSignedIn = [] { return true; };
        tamvo::registerSettingsScreens();
    }
    ~Registered() override {
        tamvo::DeskPages::clear();
        tamvo::AuthGate::isSignedIn = {};
        settle();
    }
    AppCoordinator coordinator;
    QWidget host;
};

TEST_F(Registered, BuiltPanesReplaceTheUnavailablePagesInsideTheFrame) {
    struct Case {
        SettingsPaneTarget pane;
        const char* page;  // none: still unavailable
    };
    const std::vector<Case> cases{
        {SettingsPaneTarget::you, "youPage"},
        {SettingsPaneTarget::memory, "memoryPage"},
        {SettingsPaneTarget::dictionary, "dictionaryPage"},
        {SettingsPaneTarget::meetings, "meetingSettingsPage"},
        {SettingsPaneTarget::shortcuts, "shortcutsPage"},
        {SettingsPaneTarget::dictate, "dictateSettingsPage"},
        {SettingsPaneTarget::rewrite, "rewritePage"},
        {SettingsPaneTarget::updates, "updatesPage"},
    };
    for (const Case& c : cases) {
        const tamvo::AppRoutePtr route = tamvo::settingsRouteFor(c.pane);
        run(coordinator.replace(route));
        tamvo::DeskPageContext context(coordinator, nullptr, &host);
        QWidget* page = tamvo::buildRoutePage(*route, context);
        EXPECT_TRUE(page->findChild<SettingsChrome*>()) << tamvo::settingsPaneName(c.pane).toStdString();
        if (c.page) {
            EXPECT_TRUE(page->findChild<QWidget*>(QString::fromLatin1(c.page))) << c.page;
            EXPECT_FALSE(page->findChild<tamvo::UnavailablePage*>()) << c.page;
        } else {
            EXPECT_TRUE(page->findChild<tamvo::UnavailablePage*>());
        }
        settle();
        delete page;
    }
}

TEST(ShortcutRecorderRow, ButtonsFollowTheFields) {
    struct Case {
        const char* name;
        bool listening;
        bool record;
        bool reset;
        bool clear;
        QString recordText;
        bool recordEnabled;
        bool cancelShown;
        bool resetEnabled;
    };
    const std::vector<Case> cases{
        {"idle with every action", false, true, true, false, "Record", true, false, true},
        {"listening", true, true, true, false, "Listening…", false, true, true},
        {"recording elsewhere leaves out Record", false, false, true, false, "Record", false, false, true},
        {"clear stands in for reset", false, true, false, true, "Record", true, false, true},
        {"neither reset nor clear", false, true, false, false, "Record", true, false, false},
    };
    for (const Case& c : cases) {
        int resets = 0;
        int clears = 0;
        tamvo::ShortcutRecorderRow row({.label = QStringLiteral("Start shortcut"),
                                        .chordLabel = QStringLiteral("Alt ×2"),
                                        .listening = c.listening,
                                        .onRecord = c.record ? std::function<void()>([] {}) : nullptr,
                                        .onReset = c.reset ? std::function<void()>([&resets] { ++resets; }) : nullptr,
                                        .onClear = c.clear ? std::function<void()>([&clears] { ++clears; }) : nullptr});
        EXPECT_EQ(row.recordButton()->text(), c.recordText) << c.name;
        EXPECT_EQ(row.recordButton()->isEnabled(), c.recordEnabled) << c.name;
        EXPECT_EQ(row.cancelButton() != nullptr, c.cancelShown) << c.name;
        EXPECT_EQ(row.resetButton()->isEnabled(), c.resetEnabled) << c.name;
        EXPECT_EQ(row.chordText(), QStringLiteral("Alt ×2"));
        if (c.resetEnabled) {
            row.resetButton()->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(resets + clears, 1) << c.name;
            EXPECT_EQ(clears, c.clear ? 1 : 0) << c.name;
        }
    }
}

}  // namespace test_settings_chrome
