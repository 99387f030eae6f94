// Settings panes against a backend that is down: each shows the failure with Retry where its data
// would be, saves nothing it did not load, and loads by itself once the backend answers again.

#include "account_settings_fixture.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/boards/board_failure.h"
#include "screens/settings/dictate_settings_page.h"
#include "screens/settings/dictionary_page.h"
#include "screens/settings/dictionary_state.h"
#include "screens/settings/meeting_settings_page.h"
#include "screens/settings/memory_page.h"
#include "screens/settings/memory_state.h"
#include "screens/settings/rewrite_page.h"
#include "screens/settings/shortcuts_page.h"
#include "screens/settings/you_page.h"
#include "state/quick_sync.h"
#include "support/test_env.h"
#include "updater/updater_bootstrap.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/primary_button.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

namespace test_settings_failures {

using tamvo::BoardFailurePane;
using tamvo::DeskController;
using tamvo::DeskScope;
using tamvo::Millis;
using tamvo::SessionController;
using tamvo::SettingsStatusSetter;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;

class SettingsFailureTest : public tamvo::test::AccountSettingsTest {
protected:
    SettingsFailureTest() : AccountSettingsTest(R"("displayName":"Ann","defaultMeetingType":"standup")") {
        server.route("GET", api("/me/memory"), [](const RecordedRequest&) {
            return ScriptedResponse::json(
                R"({"profile":{"content":{"sketch":"Grows tomatoes","conditions":["Mornings"]}},"atomCount":0,"scenarioCount":0})");
        });
        server.route("GET", api("/me/memory/atoms"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
        server.route("GET", api("/me/memory/scenarios"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
        server.route("PUT", api("/me/memory/profile"), [](const RecordedRequest&) { return ScriptedResponse::json("{}"); });
        server.route("GET", api("/dictionary"),
                     [](const RecordedRequest&) { return ScriptedResponse::json(R"([{"id":"d1","term":"Kubernetes"}])"); });
        server.route("GET", api("/workspace/reminders"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
    }
    ~SettingsFailureTest() override {
        scope.reset();
        desk.reset();
    }

    // The page inside a desk, on screen, as the settings route puts it.
    QWidget* open(const std::function<QWidget*(SessionController*, SettingsStatusSetter)>& make) {
        QWidget* page = make(session.get(), [this](QString text) { statuses.append(text); });
        scope = std::make_unique<DeskScope>(desk.get(), page);
        scope->resize(1000, 900);
        scope->show();
        return page;
    }
    BoardFailurePane* failure(const QString& name) const { return scope->findChild<BoardFailurePane*>(name + "Failure"); }

public:
    bool shown(const QWidget* w) const { return w && w->isVisibleTo(scope.get()); }
    // A widget of the pane's data that is on screen, if any.
    template <typename T>
    T* visible(const QString& name = {}) const {
        for (T* w : scope->findChildren<T*>(name))
            if (shown(w)) return w;
        return nullptr;
    }

protected:
    // `done` comes once a few seconds have passed after the backend answers again: the desk's
    // quick sync, which the failure holds, hears it. No other timer of the test is due by then.
    void withinSeconds(const std::function<bool()>& done, const char* what) {
        // The shown failure has the desk ask the backend every few seconds: the time moves on once
        // it does, or the moment it asks would never come.
        waitFor([this] { return tamvo::QuickSync::of(*session).held(); }, "the desk asking the backend again");
        waitFor([this] { return !session->syncing(); }, "no sync under way");
        virtualClock.advance(std::chrono::seconds(3));
        waitFor(done, what);
    }

    tamvo::AppCoordinator coordinator;
    tamvo::UpdaterBootstrap bootstrap{[](Millis period, std::function<void()> callback) {
        return tamvo::clock().periodic(period, std::move(callback));
    }};
    std::unique_ptr<DeskController> desk = std::make_unique<DeskController>(coordinator, *session, bootstrap);
    std::unique_ptr<DeskScope> scope;
};

struct PaneCase {
    const char* name;
    std::function<QWidget*(SessionController*, SettingsStatusSetter)> make;
    // Whether the pane shows the data it loaded.
    std::function<bool(SettingsFailureTest&)> showsData;
};

class EachPane : public SettingsFailureTest, public ::testing::WithParamInterface<PaneCase> {
protected:
    // Opens the pane with the backend down and waits for its failure.
    QString openWhileDown() {
        const QString name = QString::fromLatin1(GetParam().name);
        startSession();
        server.goDown();
        open(GetParam().make);
        waitFor([&] { return shown(failure(name)); }, "the failure in place of the data");
        return name;
    }
};

void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.name; }

TEST_P(EachPane, AFailedLoadShowsRetryInPlaceOfTheDataAndRecoversByItself) {
    const PaneCase& c = GetParam();
    const QString name = openWhileDown();
    EXPECT_EQ(failure(name)->message(), QStringLiteral("Cannot reach the server."));
    EXPECT_TRUE(shown(failure(name)->retryButton()));
    EXPECT_FALSE(c.showsData(*this)) << "no data and no empty list beside the failure";

    // The backend answers again: the desk hears it within seconds, and the pane loads by itself.
    ASSERT_TRUE(server.comeBack());
    withinSeconds([&] { return c.showsData(*this); }, "the pane's data once the backend answers");
    EXPECT_FALSE(shown(failure(name)));
}

// Retry loads the pane and has the desk's session sync at once, so that whatever else waits for
// the backend hears at once that it answers again.
TEST_P(EachPane, RetryLoadsAgain) {
    const PaneCase& c = GetParam();
    const QString name = openWhileDown();
    ASSERT_TRUE(server.comeBack());
    const auto syncs = [this] { return server.requestsTo("GET", api("/me/capture-config")).size(); };
    const auto before = syncs();
    // No time passes: only Retry can bring the data.
    failure(name)->retryButton()->click();
    waitFor([&] { return c.showsData(*this); }, "the pane's data after Retry");
    EXPECT_FALSE(shown(failure(name)));
    waitFor([&] { return syncs() > before; }, "the session's sync at Retry");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EachPane,
    ::testing::Values(
        PaneCase{"memory", [](SessionController* s, SettingsStatusSetter st) { return new tamvo::MemoryPage(s, st); },
                 [](SettingsFailureTest& t) {
                     auto* save = t.visible<tamvo::PrimaryButton>(QStringLiteral("memorySaveProfile"));
                     return save && save->isEnabled();
                 }},
        PaneCase{"dictionary",
                 [](SessionController* s, SettingsStatusSetter st) { return new tamvo::DictionaryPage(s, st); },
                 [](SettingsFailureTest& t) {
                     return t.visible<QLabel>(QStringLiteral("dictionaryHeading")) != nullptr;
                 }},
        PaneCase{"dictate",
                 [](SessionController* s, SettingsStatusSetter st) { return new tamvo::DictateSettingsPage(s, st); },
                 [](SettingsFailureTest& t) {
                     return t.visible<QLabel>(QStringLiteral("dictateStartDescription")) != nullptr;
                 }},
        PaneCase{"rewrite", [](SessionController* s, SettingsStatusSetter st) { return new tamvo::RewritePage(s, st); },
                 [](SettingsFailureTest& t) {
                     return t.visible<QLabel>(QStringLiteral("rewriteStartDescription")) != nullptr;
                 }},
        PaneCase{"shortcuts", [](SessionController* s, SettingsStatusSetter st) { return new tamvo::ShortcutsPage(s, st); },
                 [](SettingsFailureTest& t) {
                     return t.visible<tamvo::SettingsSwitch>() != nullptr;
                 }},
        PaneCase{"you", [](SessionController* s, SettingsStatusSetter st) { return new tamvo::YouPage(s, st); },
                 [](SettingsFailureTest& t) {
                     return t.visible<tamvo::SettingsSwitch>(QStringLiteral("emailReminders")) != nullptr;
                 }},
        PaneCase{"meetingSettings",
                 [](SessionController* s, SettingsStatusSetter st) { return new tamvo::MeetingSettingsPage(s, st); },
                 [](SettingsFailureTest& t) {
                     auto* save =
                         t.visible<tamvo::PrimaryButton>(QStringLiteral("meetingSaveInstructions"));
                     return save && save->isEnabled();
                 }}),
    [](const ::testing::TestParamInfo<PaneCase>& info) { return std::string(info.param.name); });

// The bug this guards: a profile saved from a pane that never got it replaced the stored one.
TEST_F(SettingsFailureTest, AMemoryThatDidNotLoadSavesNothing) {
    startSession();
    server.goDown();
    auto* page = static_cast<tamvo::MemoryPage*>(open([](SessionController* s, SettingsStatusSetter st) {
        return new tamvo::MemoryPage(s, st);
    }));
    waitFor([&] { return page->state()->loadStatus().error().has_value(); }, "the failed load");
    for (QLabel* label : scope->findChildren<QLabel*>()) {
        if (shown(label)) {
            EXPECT_FALSE(label->text().startsWith(QStringLiteral("Nothing stored yet"))) << "an empty memory";
        }
    }
    // Even asked directly, the state refuses: the backend is back, yet the pane has not loaded.
    ASSERT_TRUE(server.comeBack());
    run(page->state()->saveProfile());
    run(page->state()->wipe());
    run(page->state()->wipe());
    EXPECT_TRUE(server.requestsTo("PUT", api("/me/memory/profile")).isEmpty());
    EXPECT_TRUE(server.requestsTo("DELETE", api("/me/memory")).isEmpty());
    EXPECT_EQ(statuses.last(), tamvo::MemoryState::kNotLoaded);

    // Once it loads, it shows and saves what the backend stores.
    withinSeconds([&] { return page->state()->loadStatus().showsData(); }, "the memory once the backend answers");
    EXPECT_EQ(page->state()->profileText(), QStringLiteral("Grows tomatoes"));
    run(page->state()->saveProfile());
    ASSERT_EQ(server.requestsTo("PUT", api("/me/memory/profile")).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(server.requestsTo("PUT", api("/me/memory/profile"))[0].body).object(),
              (QJsonObject{{"content", QJsonObject{{"sketch", "Grows tomatoes"}, {"conditions", QJsonArray{"Mornings"}}}}}));
}

TEST_F(SettingsFailureTest, ADictionaryThatDidNotLoadSavesNothing) {
    startSession();
    server.goDown();
    auto* page = static_cast<tamvo::DictionaryPage*>(open([](SessionController* s, SettingsStatusSetter st) {
        return new tamvo::DictionaryPage(s, st);
    }));
    waitFor([&] { return page->state()->loadStatus().error().has_value(); }, "the failed load");
    EXPECT_FALSE(visible<QLabel>(QStringLiteral("dictionaryHeading"))) << "no \"No terms yet\" for a list never read";
    ASSERT_TRUE(server.comeBack());
    page->state()->setTermText(QStringLiteral("Tamvo"));
    run(page->state()->save());
    EXPECT_TRUE(server.requestsTo("POST", api("/dictionary")).isEmpty());
    EXPECT_EQ(statuses.last(), tamvo::DictionaryState::kNotLoaded);
}

}  // namespace test_settings_failures
