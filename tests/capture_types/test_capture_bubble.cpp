#include "capture/capture_bubble.h"
#include "capture/voice_recorder.h"

#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_permissions.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_bubble {

// Records what the controller asks of the two panel hosts.
class RecordingHosts final : public CaptureBubbleHosts {
public:
    void showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override {
        calls << QStringLiteral("showAssistant");
        assistantModel = std::move(model);
        lastRecorder = &recorder;
    }
    void hideAssistant() override {
        calls << QStringLiteral("hideAssistant");
        assistantModel.reset();
    }
    void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override {
        calls << QStringLiteral("showDictate");
        dictateModel = std::move(model);
        lastRecorder = &recorder;
    }
    void hideDictate() override { calls << QStringLiteral("hideDictate"); }

    QStringList calls;
    std::shared_ptr<CaptureBubbleModel> assistantModel;
    std::shared_ptr<CaptureBubbleModel> dictateModel;
    VoiceRecorder* lastRecorder = nullptr;
};

class CaptureBubbleTest : public ::testing::Test {
protected:
    // Content with every action set; each action records its name (and arguments) when called.
    CaptureBubbleContent everything(bool isAssistant) {
        CaptureBubbleContent c;
        c.phase = VoiceBubblePhase::reply();
        c.label = QStringLiteral("CLEAN");
        c.isAssistant = isAssistant;
        c.selectionPartCount = 2;
        c.isHold = true;
        c.latchOpen = true;
        c.latchIndex = 3;
        c.latchCount = 5;
        c.replies = {AssistantReply{QStringLiteral("Done"), AssistantBubbleUi::empty, QStringLiteral("run"), 1, 2}};
        c.replyIndex = 0;
        c.isRecordingTake = true;
        c.inputMode = AssistantInputMode::typing;
        c.cardActionsEnabled = false;
        c.progressHeadline = QStringLiteral("Looking it up");
        c.onTap = [this] { actions << QStringLiteral("tap"); };
        c.onRetry = [this] { actions << QStringLiteral("retry"); };
        c.onPrevReply = [this] { actions << QStringLiteral("prev"); };
        c.onNextReply = [this] { actions << QStringLiteral("next"); };
        c.onSendText = [this](const QString& text) { actions << QStringLiteral("send:") + text; };
        c.onCancelTyping = [this] { actions << QStringLiteral("cancelTyping"); };
        c.onSwitchToVoice = [this] { actions << QStringLiteral("voice"); };
        c.onSwitchToTyping = [this](const QString& text) { actions << QStringLiteral("typing:") + text; };
        c.onWorkspaceAction = [this](const QString& kind, const QString& id, const QString& op,
                                     const std::optional<uiengine::EncodableMap>& body) {
            actions << QStringLiteral("workspace:%1:%2:%3:%4").arg(kind, id, op, body ? QStringLiteral("body") : QStringLiteral("-"));
        };
        c.onUndo = [this] { actions << QStringLiteral("undo"); };
        return c;
    }

    // Calls every action the model holds, so a test sees which are present.
    QStringList callAll(const CaptureBubbleModel& m) {
        actions.clear();
        if (m.onTap) m.onTap();
        if (m.onRetry) m.onRetry();
        if (m.onPrevReply) m.onPrevReply();
        if (m.onNextReply) m.onNextReply();
        if (m.onSendText) m.onSendText(QStringLiteral("hi"));
        if (m.onCancelTyping) m.onCancelTyping();
        if (m.onSwitchToVoice) m.onSwitchToVoice();
        if (m.onSwitchToTyping) m.onSwitchToTyping(QString());
        if (m.onWorkspaceAction) m.onWorkspaceAction(QStringLiteral("task"), QStringLiteral("42"), QStringLiteral("complete"), std::nullopt);
        if (m.onUndo) m.onUndo();
        return actions;
    }

    const QStringList allActions{"tap", "retry", "prev", "next", "send:hi", "cancelTyping", "voice", "typing:",
                                 "workspace:task:42:complete:-", "undo"};

    os::FakePermissions permissions;
    VoiceRecorder recorder{std::make_unique<os::FakeAudioInput>(), permissions};
    RecordingHosts hosts;
    CaptureBubbleController controller{hosts};
    QStringList actions;
};

TEST_F(CaptureBubbleTest, ANewModelHasTheDocumentedValues) {
    const CaptureBubbleModel& m = controller.model();
    EXPECT_EQ(m.phase, VoiceBubblePhase::listening());
    EXPECT_EQ(m.label, QStringLiteral("TALK"));
    EXPECT_FALSE(m.isAssistant);
    EXPECT_EQ(m.inputMode, AssistantInputMode::voice);
    EXPECT_TRUE(m.typedText.isEmpty());
    EXPECT_EQ(m.selectionPartCount, 0);
    EXPECT_FALSE(m.isHold);
    EXPECT_FALSE(m.latchOpen);
    EXPECT_EQ(m.latchIndex, 1);
    EXPECT_EQ(m.latchCount, 0);
    EXPECT_TRUE(m.replies.empty());
    EXPECT_EQ(m.replyIndex, 0);
    EXPECT_FALSE(m.isRecordingTake);
    EXPECT_TRUE(m.cardActionsEnabled);
    EXPECT_TRUE(m.progressHeadline.isEmpty());
    // Only the main button is there, and it does nothing.
    EXPECT_TRUE(callAll(m).isEmpty());
    EXPECT_TRUE(m.onTap);
    EXPECT_TRUE(hosts.calls.isEmpty());
}

TEST_F(CaptureBubbleTest, ShowRoutesToTheHostOfItsKind) {
    struct Case {
        bool isAssistant;
        QStringList showCalls;
        QStringList hideCalls;
    };
    for (const Case& c : {Case{true, {"showAssistant"}, {"hideAssistant"}}, Case{false, {"showDictate"}, {"hideDictate"}}}) {
        RecordingHosts routed;
        CaptureBubbleController bubble(routed);
        bubble.show(recorder, everything(c.isAssistant));
        EXPECT_EQ(routed.calls, c.showCalls) << c.isAssistant;
        EXPECT_EQ(routed.lastRecorder, &recorder);
        const auto& shown = c.isAssistant ? routed.assistantModel : routed.dictateModel;
        EXPECT_EQ(shown.get(), &bubble.model()) << c.isAssistant;
        routed.calls.clear();
        bubble.hide();
        EXPECT_EQ(routed.calls, c.hideCalls) << c.isAssistant;
    }
}

TEST_F(CaptureBubbleTest, ShowOverwritesEveryFieldButTheDraft) {
    controller.model().typedText = QStringLiteral("draft in progress");
    controller.show(recorder, everything(true));
    const CaptureBubbleModel& m = controller.model();
    EXPECT_EQ(m.phase, VoiceBubblePhase::reply());
    EXPECT_EQ(m.label, QStringLiteral("CLEAN"));
    EXPECT_TRUE(m.isAssistant);
    EXPECT_EQ(m.selectionPartCount, 2);
    EXPECT_TRUE(m.isHold);
    EXPECT_TRUE(m.latchOpen);
    EXPECT_EQ(m.latchIndex, 3);
    EXPECT_EQ(m.latchCount, 5);
    ASSERT_EQ(m.replies.size(), 1u);
    EXPECT_TRUE(m.replies.front().canUndo());
    EXPECT_TRUE(m.isRecordingTake);
    EXPECT_EQ(m.inputMode, AssistantInputMode::typing);
    EXPECT_FALSE(m.cardActionsEnabled);
    EXPECT_EQ(m.progressHeadline, QStringLiteral("Looking it up"));
    EXPECT_EQ(m.typedText, QStringLiteral("draft in progress"));
    EXPECT_EQ(callAll(m), allActions);

    // A later show with defaults and no optional actions clears them all; the main button is kept
    // callable.
    CaptureBubbleContent plain;
    plain.onTap = nullptr;
    controller.show(recorder, plain);
    EXPECT_EQ(m.phase, VoiceBubblePhase::listening());
    EXPECT_EQ(m.label, QStringLiteral("TALK"));
    EXPECT_TRUE(m.replies.empty());
    EXPECT_TRUE(m.cardActionsEnabled);
    EXPECT_TRUE(m.onTap);
    EXPECT_TRUE(callAll(m).isEmpty());
    EXPECT_EQ(m.typedText, QStringLiteral("draft in progress"));
    EXPECT_EQ(hosts.calls, (QStringList{"showAssistant", "showDictate"}));
}

TEST_F(CaptureBubbleTest, HideClearsExactlyTheSessionState) {
    controller.show(recorder, everything(true));
    controller.model().typedText = QStringLiteral("half a thought");
    hosts.calls.clear();
    controller.hide();
    EXPECT_EQ(hosts.calls, QStringList{"hideAssistant"});
    const CaptureBubbleModel& m = controller.model();
    EXPECT_TRUE(m.typedText.isEmpty());
    EXPECT_TRUE(m.replies.empty());
    EXPECT_EQ(callAll(m), (QStringList{"tap", "retry", "prev", "next"}));
    // Everything else keeps its value.
    EXPECT_EQ(m.phase, VoiceBubblePhase::reply());
    EXPECT_EQ(m.label, QStringLiteral("CLEAN"));
    EXPECT_TRUE(m.isAssistant);
    EXPECT_EQ(m.selectionPartCount, 2);
    EXPECT_TRUE(m.isHold);
    EXPECT_TRUE(m.latchOpen);
    EXPECT_EQ(m.latchIndex, 3);
    EXPECT_EQ(m.latchCount, 5);
    EXPECT_TRUE(m.isRecordingTake);
    EXPECT_EQ(m.inputMode, AssistantInputMode::typing);
    EXPECT_FALSE(m.cardActionsEnabled);
    EXPECT_EQ(m.progressHeadline, QStringLiteral("Looking it up"));
}

TEST_F(CaptureBubbleTest, UndoDoesNotSurviveIntoTheNextSession) {
    controller.show(recorder, everything(true));
    controller.hide();
    CaptureBubbleContent next = everything(true);
    next.onUndo = nullptr;
    controller.show(recorder, next);
    EXPECT_FALSE(controller.model().onUndo);
    EXPECT_FALSE(callAll(controller.model()).contains(QStringLiteral("undo")));
}

TEST_F(CaptureBubbleTest, ADictateBubbleNeverTouchesTheAssistantPanel) {
    controller.show(recorder, everything(false));
    controller.show(recorder, everything(false));
    controller.hide();
    EXPECT_EQ(hosts.calls, (QStringList{"showDictate", "showDictate", "hideDictate"}));
    EXPECT_EQ(hosts.assistantModel, nullptr);
}

TEST_F(CaptureBubbleTest, TheModelOutlivesItsControllerWhileAHostHoldsIt) {
    auto bubble = std::make_unique<CaptureBubbleController>(hosts);
    bubble->show(recorder, everything(true));
    bubble.reset();
    ASSERT_TRUE(hosts.assistantModel);
    EXPECT_EQ(hosts.assistantModel->label, QStringLiteral("CLEAN"));
}

}  // namespace test_capture_bubble
}  // namespace tamvo
