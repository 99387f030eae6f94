// A dictation take as the dictate panel sees it: the engine shows its bubble through the real
// capture panels host, and the panel end of the channel receives the published state maps.
#include "dictate_fixture.h"

#include "capture/panel_hosts.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace tamvo::test {
namespace test_dictate_panels {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class DictatePanelsTest : public DictateFixture {
protected:
    DictatePanelsTest()
        : panelMessengers(uiengine::BinaryMessenger::createPair()),
          panelEnd(panelMessengers.second.get(), CapturePanelsHost::channelName) {
        panels.installOn(panelMessengers.first.get());
        panels.onDictateDismiss = [this] { engine->cancel(true); };
        engineHosts = &router;
        makeEngine();
        applySynced();
        engine->armDetector();
        settle();
    }
    ~DictatePanelsTest() override {
        panelEnd.remove();
        engine.reset();
        settle();
    }

    // The dictate maps the panel received, without their revision.
    std::vector<EncodableMap> dictateStates() const {
        std::vector<EncodableMap> maps;
        for (EncodableMap map : states()) {
            if (map.getString(QStringLiteral("kind")) != QLatin1String("dictate")) continue;
            map.remove(QStringLiteral("revision"));
            if (maps.empty() || maps.back() != map) maps.push_back(map);
        }
        return maps;
    }
    static EncodableMap shown(const QString& phase, const QString& label, const QString& message, bool latch, int index,
                              int selections, bool retry, const QString& heldText = {}) {
        const bool held = !heldText.isEmpty();
        // In the order the host builds it: the panel's own keys, then its kind and visibility.
        return EncodableMap{{QStringLiteral("phase"), phase},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("hold"), false},
                            {QStringLiteral("latch"), latch},
                            {QStringLiteral("latchIndex"), index},
                            {QStringLiteral("latchCount"), 3},
                            {QStringLiteral("selectionCount"), selections},
                            {QStringLiteral("retry"), retry},
                            {QStringLiteral("text"), heldText},
                            {QStringLiteral("copy"), held},
                            {QStringLiteral("pasteHere"), held},
                            {QStringLiteral("kind"), QStringLiteral("dictate")},
                            {QStringLiteral("visible"), true}};
    }
    static EncodableMap hidden() {
        return EncodableMap{{QStringLiteral("kind"), QStringLiteral("dictate")}, {QStringLiteral("visible"), false}};
    }
    // The panel's own action, carrying the revision of the last state it received.
    void panelAction(const QString& action) {
        const std::int64_t revision = states().back().getInt(QStringLiteral("revision"));
        panelEnd.call(QStringLiteral("action"), EncodableMap{{QStringLiteral("kind"), QStringLiteral("dictate")},
                                                             {QStringLiteral("revision"), revision},
                                                             {QStringLiteral("action"), action}});
        settle();
    }

    CapturePanelsHost panels{events, screens, defaults};
    PanelBubbleHosts router{panels};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> panelMessengers;
    FakeMethodEnd panelEnd;

    // Every state map the panel received, in order.
    std::vector<EncodableMap> states() const {
        std::vector<EncodableMap> maps;
        for (const EncodableValue& arguments : panelEnd.argumentsOf(QStringLiteral("state"))) maps.push_back(arguments.toMap());
        return maps;
    }
    std::size_t bands() const { return panelEnd.argumentsOf(QStringLiteral("bands")).size(); }
};

TEST_F(DictatePanelsTest, ATakeIsPublishedFromRecordingToSuccessAndHidden) {
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("Hello world.")}};
    doubleTap();
    ASSERT_EQ(engine->state(), "listening");
    speak(200, 600);
    const std::size_t bandsWhileRecording = bands();
    EXPECT_GT(bandsWhileRecording, 0u) << "the bubble's levels stream while it records";
    doubleTap();
    ASSERT_TRUE(runUntilState(QStringLiteral("success")));
    EXPECT_EQ(fieldValue(), "Dear team, Hello world.");
    run(1000);
    EXPECT_EQ(engine->state(), "idle");
    EXPECT_EQ(bands(), bandsWhileRecording) << "no levels once the take stopped recording";

    // Listening with the latch open on the home preset (2nd of 3), the editor's selection counted
    // once the tracker saw it, the latch closed by speech, then the product's work and success.
    const std::vector<EncodableMap> expected{
        shown("recording", "CLEAN", "", false, 2, 0, false),
        shown("recording", "CLEAN", "", true, 2, 0, false),
        shown("recording", "CLEAN", "", true, 2, 1, false),
        shown("recording", "CLEAN", "", false, 2, 1, false),
        shown("loading", "CLEAN", "", false, 2, 1, false),
        shown("success", "CLEAN", "", false, 2, 1, false),
        hidden(),
    };
    EXPECT_EQ(dictateStates(), expected);
    // Revisions only grow.
    std::int64_t last = 0;
    for (const EncodableMap& map : states()) {
        EXPECT_GT(map.getInt(QStringLiteral("revision")), last);
        last = map.getInt(QStringLiteral("revision"));
    }
}

TEST_F(DictatePanelsTest, TheDictatePanelsButtonsReachTheEngine) {
    // A failure offers retry; the panel's Retry sends the kept take again.
    product->errorMessage = QStringLiteral("The backend is away.");
    startTakeAndSpeak();
    doubleTap();
    ASSERT_TRUE(runUntilState(QStringLiteral("error")));
    // The failure ended the selection tracking: no parts any more.
    EXPECT_EQ(dictateStates().back(), shown("error", "CLEAN", "The backend is away.", false, 2, 0, true));
    product->errorMessage.reset();
    product->answer = EncodableMap{{QStringLiteral("text"), QStringLiteral("Second try.")}};
    panelAction(QStringLiteral("retry"));
    ASSERT_TRUE(runUntilState(QStringLiteral("success")));
    EXPECT_EQ(fieldValue(), "Dear team, Second try.");
    run(1000);

    // "send" ends a recording take; "dismiss" abandons one.
    // The answer waits, so that the take is seen between its send and its paste.
    product->hold = true;
    startTakeAndSpeak();
    panelAction(QStringLiteral("send"));
    EXPECT_EQ(engine->state(), "transcribing");
    ASSERT_EQ(product->held().size(), 1u);
    product->held().front().success(EncodableValue(product->answer));
    product->held().clear();
    product->hold = false;
    ASSERT_TRUE(runUntilState(QStringLiteral("success")));
    run(1000);
    startTakeAndSpeak();
    panelAction(QStringLiteral("dismiss"));
    EXPECT_EQ(engine->state(), "idle");
    EXPECT_EQ(dictateStates().back(), hidden());
    EXPECT_FALSE(recorder->isRecording());
}

}  // namespace test_dictate_panels
}  // namespace tamvo::test

namespace uiengine {
// Readable failures for the published maps.
inline void PrintTo(const EncodableMap& map, std::ostream* os) { *os << EncodableValue(map).debugString().toStdString(); }
}  // namespace uiengine
