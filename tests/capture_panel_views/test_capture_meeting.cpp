#include "capture_panel_views/capture_views_fixture.h"

#include "panels/capture_chrome.h"
#include "panels/assistant_widgets.h"
#include "panels/capture_meeting.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_meeting {

using test::visibleState;
using uiengine::EncodableMap;

class MeetingPanelTest : public test::CaptureViewsTest {
protected:
    MeetingPanelTest() { window = open(QStringLiteral("meeting")); }

    MeetingChrome* show(const EncodableMap& extra) {
        push(visibleState(QStringLiteral("meeting"), ++revision, extra));
        frames();
        return window->chrome() ? window->chrome()->meeting() : nullptr;
    }
    std::vector<SmallButton*> buttons(MeetingChrome* bar) const {
        return {bar->cancelButton(), bar->pauseButton(), bar->bookmarkButton(), bar->finishButton(),
                bar->meetingTypePicker()->button(), bar->languagePicker()->button()};
    }

    int64_t revision = 0;
    CapturePanelWindow* window = nullptr;
};

TEST_F(MeetingPanelTest, AVisibleStateAloneShowsARunningMeeting) {
    MeetingChrome* bar = show({});
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->statusWord()->text(), QStringLiteral("MEETING"));
    EXPECT_EQ(bar->statusDot()->color(), capturepalette::red);
    EXPECT_EQ(bar->timer()->text(), QStringLiteral("00:00"));
    EXPECT_FALSE(bar->statusLine()->isVisibleTo(bar));
    EXPECT_EQ(bar->micBar()->value(), 0);
    EXPECT_EQ(bar->systemBar()->value(), 0);
    EXPECT_EQ(bar->secondLevelLabel()->text(), QStringLiteral("MIC"));
    EXPECT_EQ(bar->micBar()->accessibleName(), QStringLiteral("Your level"));
    EXPECT_EQ(bar->systemBar()->accessibleName(), QStringLiteral("Microphone level"));
    EXPECT_EQ(bar->meetingTypePicker()->label(), QStringLiteral("General"));
    EXPECT_EQ(bar->languagePicker()->label(), QStringLiteral("Same language"));
    for (SmallButton* button : buttons(bar)) EXPECT_TRUE(button->hasOnTap()) << button->label().toStdString();
    EXPECT_EQ(bar->width(), MeetingChrome::kWidth);
}

TEST_F(MeetingPanelTest, EveryButtonSendsItsAction) {
    MeetingChrome* bar = show({{"seconds", 65}, {"statusText", "Recording both sides"}, {"systemAudio", true}});
    EXPECT_EQ(bar->timer()->text(), QStringLiteral("01:05"));
    EXPECT_TRUE(bar->statusLine()->isVisibleTo(bar));
    EXPECT_EQ(bar->statusLine()->text(), QStringLiteral("Recording both sides"));
    EXPECT_EQ(bar->secondLevelLabel()->text(), QStringLiteral("CALL"));
    EXPECT_EQ(bar->systemBar()->accessibleName(), QStringLiteral("Call level"));
    EXPECT_EQ(bar->pauseButton()->label(), QStringLiteral("Pause meeting"));
    for (SmallButton* button : {bar->pauseButton(), bar->bookmarkButton(), bar->finishButton(), bar->cancelButton()}) click(button);
    EXPECT_EQ(actions(), (QStringList{"pause", "bookmark", "finish", "dismiss"}));
    EXPECT_EQ(bar->cancelButton()->label(), QStringLiteral("Cancel meeting"));
    EXPECT_EQ(bar->bookmarkButton()->label(), QStringLiteral("Bookmark meeting"));
    EXPECT_EQ(bar->finishButton()->label(), QStringLiteral("Finish meeting"));
}

TEST_F(MeetingPanelTest, PausedShowsTheResumeButtonWhichStillSendsPause) {
    MeetingChrome* bar = show({{"paused", true}, {"seconds", 6000}});
    EXPECT_EQ(bar->statusWord()->text(), QStringLiteral("PAUSED"));
    EXPECT_EQ(bar->statusDot()->color(), panelpalette::bronze);
    EXPECT_EQ(bar->timer()->text(), QStringLiteral("100:00"));
    EXPECT_EQ(bar->pauseButton()->label(), QStringLiteral("Resume meeting"));
    click(bar->pauseButton());
    EXPECT_EQ(actions(), QStringList{"pause"});
}

TEST_F(MeetingPanelTest, ProcessingTurnsOffEveryControlButEscape) {
    MeetingChrome* bar = show({{"status", "processing"}, {"paused", true}});
    EXPECT_EQ(bar->statusWord()->text(), QStringLiteral("WORKING"));
    EXPECT_EQ(bar->statusDot()->color(), panelpalette::bronze);
    for (SmallButton* button : buttons(bar)) {
        EXPECT_FALSE(button->hasOnTap()) << button->label().toStdString();
        EXPECT_EQ(button->childOpacity(), SmallButton::kDisabledOpacity);
        click(button);
    }
    EXPECT_FALSE(bar->meetingTypePicker()->isOpen());
    EXPECT_FALSE(bar->meetingTypePicker()->choose(QStringLiteral("standup")));
    EXPECT_TRUE(actions().isEmpty());
    press(window);
    EXPECT_EQ(actions(), QStringList{"dismiss"});
}

// Once the recording ended there is nothing to pause, mark or finish; the close button and the
// pickers stay.
TEST_F(MeetingPanelTest, SuccessAndErrorKeepTheRedDotAndTheControlsThatStillAct) {
    for (const auto& [status, word] : {std::pair{"success", "READY"}, std::pair{"error", "FAILED"}}) {
        MeetingChrome* bar = show({{"status", status}, {"statusText", "Saved"}});
        EXPECT_EQ(bar->statusWord()->text(), QString::fromLatin1(word));
        EXPECT_EQ(bar->statusDot()->color(), capturepalette::red) << status;
        for (SmallButton* button : {bar->cancelButton(), bar->meetingTypePicker()->button(), bar->languagePicker()->button()})
            EXPECT_TRUE(button->hasOnTap()) << status << " " << button->label().toStdString();
        for (SmallButton* button : {bar->pauseButton(), bar->bookmarkButton(), bar->finishButton()})
            EXPECT_FALSE(button->hasOnTap()) << status << " " << button->label().toStdString();
    }
}

// A failed hand-off says why, whole, and offers to send the meeting again.
TEST_F(MeetingPanelTest, AFailedHandOffShowsItsWholeReasonAndRetry) {
    const QString reason = QStringLiteral(
        "Cannot reach the server. The meeting is kept and is sent again once the server answers.");
    MeetingChrome* bar = show({{"status", "error"}, {"statusText", reason}, {"canRetry", true}});
    EXPECT_EQ(bar->finishButton()->label(), QStringLiteral("Retry sending"));
    click(bar->finishButton());
    EXPECT_EQ(actions(), QStringList{"retry"});
    const QStringList lines = bar->statusLine()->linesAt(bar->statusLine()->width());
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(u' '), reason) << "the reason is wrapped, never cut";
    EXPECT_EQ(bar->statusLine()->accessibleName(), reason);
    // Without a meeting to send, nothing is offered.
    bar = show({{"status", "error"}, {"statusText", "The meeting recording could not be read."}});
    EXPECT_EQ(bar->finishButton()->label(), QStringLiteral("Finish meeting"));
    EXPECT_FALSE(bar->finishButton()->hasOnTap());
}

TEST_F(MeetingPanelTest, LevelsAreClampedAndPickersSendIds) {
    MeetingChrome* bar = show({{"micLevel", 1.7}, {"systemLevel", -0.2}, {"meetingType", "weekly"}});
    EXPECT_EQ(bar->micBar()->value(), 1.0);
    EXPECT_EQ(bar->systemBar()->value(), 0.0);
    EXPECT_EQ(bar->meetingTypePicker()->label(), QStringLiteral("General"));
    ASSERT_EQ(bar->meetingTypePicker()->entries().size(), 4u);
    EXPECT_EQ(bar->meetingTypePicker()->entries()[2].label, QStringLiteral("Client"));
    EXPECT_TRUE(bar->meetingTypePicker()->choose(QStringLiteral("client_call")));
    EXPECT_TRUE(bar->languagePicker()->choose(QStringLiteral("ar")));
    test::settle();
    const auto sent = callsOf(QStringLiteral("action"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (EncodableMap{{"kind", "meeting"}, {"revision", revision}, {"action", "settings"}, {"meetingType", "client_call"}}));
    EXPECT_EQ(sent[1].getString(QStringLiteral("summaryLanguage")), QStringLiteral("ar"));
    // The label follows the host's next state, not the choice.
    EXPECT_EQ(bar->meetingTypePicker()->label(), QStringLiteral("General"));
    show({{"meetingType", "client_call"}, {"summaryLanguage", "ar"}, {"micLevel", 0.4}});
    EXPECT_EQ(bar->meetingTypePicker()->label(), QStringLiteral("Client"));
    EXPECT_EQ(bar->languagePicker()->label(), QStringLiteral("Arabic"));
    EXPECT_DOUBLE_EQ(bar->micBar()->value(), 0.4);
}

}  // namespace test_capture_meeting
}  // namespace tamvo
