#include "native/session_controller.h"
#include "screens/settings/meeting_settings_state.h"
#include "account_settings_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_meeting_settings {

using tamvo::MeetingSettingsState;
using tamvo::SessionController;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;
using tamvo::test::run;

class MeetingSettingsTest : public tamvo::test::AccountSettingsTest {
protected:
    MeetingSettingsTest()
        : AccountSettingsTest(
              R"("defaultMeetingType":"standup","defaultSummaryLanguage":"ar","meetingSummaryInstructions":"Short")") {}

    // The pane's state, which has read the session's configuration as the pane does when it opens.
    std::unique_ptr<MeetingSettingsState> state() {
        auto meetings = std::make_unique<MeetingSettingsState>(session.get(), [this](QString text) { statuses.append(text); });
        run(meetings->load());
        return meetings;
    }
};

TEST_F(MeetingSettingsTest, WithoutAUserRecordTheDefaultsShowDisabledUntilItArrives) {
    auto meetings = state();
    EXPECT_TRUE(meetings->disabled());
    EXPECT_EQ(meetings->meetingType(), QStringLiteral("general"));
    EXPECT_EQ(meetings->summaryLanguage(), QStringLiteral("same_as_meeting"));
    run(meetings->chooseMeetingType(QStringLiteral("standup")));
    EXPECT_TRUE(patches().isEmpty());

    startSession();
    EXPECT_FALSE(meetings->disabled());
    EXPECT_EQ(meetings->meetingType(), QStringLiteral("standup"));
    EXPECT_EQ(meetings->summaryLanguage(), QStringLiteral("ar"));
    EXPECT_EQ(meetings->instructions(), QStringLiteral("Short"));
}

TEST_F(MeetingSettingsTest, EachChoiceSavesItsOneKeyAndReloads) {
    startSession();
    auto meetings = state();
    struct Case {
        std::function<QCoro::Task<void>()> act;
        QJsonObject sent;
    };
    const std::vector<Case> cases{
        {[&] { return meetings->chooseMeetingType(QStringLiteral("client_call")); }, {{"defaultMeetingType", "client_call"}}},
        {[&] { return meetings->chooseSummaryLanguage(QStringLiteral("en")); }, {{"defaultSummaryLanguage", "en"}}},
        {[&] {
             meetings->setInstructions(QStringLiteral("   "));
             return meetings->saveInstructions();
         },
         {{"meetingSummaryInstructions", ""}}},
    };
    for (const Case& c : cases) {
        const int readsBefore = configReads();
        run(c.act());
        ASSERT_FALSE(patches().isEmpty());
        EXPECT_EQ(patches().last(), c.sent);
        EXPECT_GT(configReads(), readsBefore) << "the capture configuration is reloaded";
        EXPECT_EQ(statuses.last(), QStringLiteral("Saved"));
        EXPECT_FALSE(meetings->saving());
    }
}

TEST_F(MeetingSettingsTest, AFailedSaveKeepsTheTappedPillUntilTheSessionSpeaks) {
    startSession();
    auto meetings = state();
    patchAnswer = ScriptedResponse::json(R"({"message":"Profile locked"})", 423, "Locked");
    run(meetings->chooseMeetingType(QStringLiteral("brainstorming")));
    EXPECT_EQ(statuses, QStringList{"Profile locked"});
    EXPECT_EQ(meetings->meetingType(), QStringLiteral("brainstorming"));
    EXPECT_FALSE(meetings->saving());

    meetings->setInstructions(QStringLiteral("typed, not saved"));
    run(session->reloadCapture());
    EXPECT_EQ(meetings->meetingType(), QStringLiteral("standup"));
    EXPECT_EQ(meetings->instructions(), QStringLiteral("Short"));
}

}  // namespace test_meeting_settings
