#include "os/fake/fake_user_defaults.h"
#include "native/product_host.h"
#include "native/session_controller.h"
#include "screens/settings/you_page.h"
#include "screens/settings/you_state.h"
#include "account_settings_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QBoxLayout>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_you_state {

using tamvo::SessionController;
using tamvo::YouState;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;

class YouTest : public tamvo::test::AccountSettingsTest {
protected:
    YouTest() : AccountSettingsTest(R"("displayName":"ann lee","timezone":"Asia/Tokyo","spokenLanguageHint":" EN ")") {}

    // The pane's state, which has read the session's configuration as the pane does when it opens.
    std::unique_ptr<YouState> state() {
        auto you = std::make_unique<YouState>(
            session.get(), [this](QString text) { statuses.append(text); }, [this] { return device; },
            [this] { return store; });
        run(you->load());
        return you;
    }
    std::optional<bool> manual() const {
        const auto value = store->value(tamvo::ProductHost::kTimezoneManualKey);
        if (!value || !value->asBool()) return std::nullopt;
        return *value->asBool();
    }

    std::optional<QString> device;
    std::shared_ptr<tamvo::os::FakeUserDefaults> store = std::make_shared<tamvo::os::FakeUserDefaults>();
};

TEST_F(YouTest, BeforeTheUserRecordEverythingFallsBack) {
    auto you = state();
    EXPECT_TRUE(you->disabled());
    EXPECT_EQ(you->timezone(), QStringLiteral("UTC"));
    EXPECT_EQ(you->zoneOptions(), YouState::zoneList());
    EXPECT_TRUE(you->emailReminders());
    EXPECT_EQ(you->accountName(), QStringLiteral("Signed in"));
    EXPECT_EQ(you->initial(), QStringLiteral("U"));
    run(you->saveSpoken(QStringLiteral("ar")));
    EXPECT_TRUE(patches().isEmpty());
}

TEST_F(YouTest, ReadsTheUserRecord) {
    run(session->start());
    auto you = state();
    EXPECT_FALSE(you->disabled());
    EXPECT_EQ(you->timezone(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(you->zoneOptions().first(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(you->zoneOptions().size(), 16);
    EXPECT_EQ(you->spoken(), QStringLiteral("en"));
    EXPECT_EQ(you->initial(), QStringLiteral("A"));
    EXPECT_EQ(you->accountEmail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(YouState::zoneLabel(QStringLiteral("America/Los_Angeles")), QStringLiteral("America/Los Angeles"));
}

TEST_F(YouTest, TimeZoneSavesPinOrReleaseTheZoneFirst) {
    struct Case {
        const char* name;
        std::optional<QString> device;
        QString chosen;
        bool manual;
        std::optional<QString> offered;
    };
    const std::vector<Case> cases{
        {"no device zone yet", std::nullopt, "Europe/Paris", true, std::nullopt},
        {"the computer's zone", QStringLiteral("Europe/Berlin"), "Europe/Berlin", false, QStringLiteral("Europe/Berlin")},
        {"another zone than the computer's", QStringLiteral("Europe/Berlin"), "UTC", true, QStringLiteral("Europe/Berlin")},
    };
    run(session->start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = c.device;
        auto you = state();
        EXPECT_EQ(you->offeredDeviceZone(), c.offered);
        run(you->saveTimezone(c.chosen));
        EXPECT_EQ(manual(), c.manual);
        EXPECT_EQ(patches().last(), (QJsonObject{{"timezone", c.chosen}}));
        EXPECT_EQ(statuses.last(), QStringLiteral("Saved"));
        EXPECT_FALSE(you->saving());
    }
}

TEST_F(YouTest, OtherKeysAndFailures) {
    run(session->start());
    auto you = state();
    run(you->saveSpoken(QString()));
    EXPECT_EQ(patches().last(), (QJsonObject{{"spokenLanguageHint", ""}}));
    run(you->saveEmailReminders(false));
    EXPECT_EQ(patches().last(), (QJsonObject{{"emailReminderEnabled", false}}));
    EXPECT_FALSE(manual()) << "only a time zone save writes the preference";

    patchAnswer = ScriptedResponse::json(R"({"message":"Invalid zone"})", 400, "Bad Request");
    run(you->saveTimezone(QStringLiteral("Asia/Dubai")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Invalid zone"));
    EXPECT_EQ(manual(), true) << "the preference written before the call stays";
    EXPECT_FALSE(you->saving());
}

TEST(YouPage, LanguageAndZoneStackBelow640Pixels) {
    struct Case {
        int width;
        QBoxLayout::Direction direction;
    };
    tamvo::YouPage page(nullptr, {});
    page.show();
    auto* blocks = page.findChild<QWidget*>(QStringLiteral("languageZoneBlocks"));
    ASSERT_TRUE(blocks);
    // The page's width less its margins and the card's.
    for (const Case& c : {Case{1000, QBoxLayout::LeftToRight}, Case{520, QBoxLayout::TopToBottom},
                          Case{1000, QBoxLayout::LeftToRight}}) {
        page.resize(c.width, 800);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(blocks->width() >= 640, c.direction == QBoxLayout::LeftToRight) << c.width;
        EXPECT_EQ(static_cast<QBoxLayout*>(blocks->layout())->direction(), c.direction) << c.width;
    }
}

}  // namespace test_you_state
