#include "channel_fakes.h"
#include "clock/virtual_clock.h"
#include "product_bridge.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace test_product_bridge {

using namespace std::chrono_literals;
using tamvo::ProductBridge;
using tamvo::ProductBridgeError;
using tamvo::test::FakeMethodEnd;
using tamvo::test::launch;
using tamvo::test::LogTail;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

const QByteArray kWav("RIFFdata", 8);

// The native end holds the bridge's channel; the fake UI layer answers on the other end.
class ProductBridgeTest : public ::testing::Test {
protected:
    ProductBridgeTest();
    ~ProductBridgeTest() override;

    static void settle() { tamvo::test::settle(); }

    template <typename T>
    static ProductBridgeError errorOf(const tamvo::test::Outcome<T>& outcome) {
        try {
            tamvo::test::rethrow(outcome);
        } catch (const ProductBridgeError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a ProductBridgeError";
        return ProductBridgeError::failed(QStringLiteral("<none>"));
    }

    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> pair;
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scopedClock;
    FakeMethodEnd ui;
};

ProductBridgeTest::ProductBridgeTest()
    : pair(uiengine::BinaryMessenger::createPair()), scopedClock(clock), ui(pair.second.get(), tamvo::productwire::channelName()) {
    ProductBridge::resetForTesting();
    ProductBridge::setChannel(uiengine::MethodChannel(pair.first.get(), tamvo::productwire::channelName()));
}

ProductBridgeTest::~ProductBridgeTest() { ProductBridge::resetForTesting(); }

TEST_F(ProductBridgeTest, ARequestMadeBeforeReadinessIsSentRightAfterIt) {
    ui.answerMethod(QStringLiteral("runDictate"), EncodableMap{{QStringLiteral("text"), QStringLiteral("hello")}});
    const LogTail log;
    auto outcome = launch(ProductBridge::runDictate(kWav, QStringLiteral("Mail"), std::nullopt, {}));

    clock.advance(5s);
    settle();
    EXPECT_TRUE(ui.calls().empty()) << "nothing may be sent before readiness";
    EXPECT_FALSE(outcome->done);

    ProductBridge::markReady();  // 3 s before the limit
    settle();
    ASSERT_EQ(ui.methods(), QStringList{QStringLiteral("runDictate")});
    EXPECT_EQ(ui.calls()[0].arguments,
              EncodableValue(EncodableMap{{QStringLiteral("wav"), kWav}, {QStringLiteral("appLabel"), QStringLiteral("Mail")}}));
    ASSERT_TRUE(outcome->done);
    tamvo::test::rethrow(*outcome);
    EXPECT_EQ(*outcome->value, (EncodableMap{{QStringLiteral("text"), QStringLiteral("hello")}}));

    // Passing the old limit later changes nothing.
    clock.advance(10s);
    settle();
    EXPECT_EQ(ui.calls().size(), 1u);

    const QStringList lines = log.matching(QStringLiteral("TamvoCapture"));
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("TamvoCapture I product wait-ui method=runDictate"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("TamvoCapture I product invoke method=runDictate"))) << lines[1].toStdString();
}

TEST_F(ProductBridgeTest, WithoutReadinessTheRequestFailsAfterEightSecondsAndNothingIsSent) {
    const LogTail log;
    const std::size_t continuousSleeps = clock.continuousSleepCount();
    auto outcome = launch(ProductBridge::runRewrite(QStringLiteral("text"), QStringLiteral("refine"), std::nullopt));
    settle();
    EXPECT_EQ(clock.continuousSleepCount(), continuousSleeps + 1) << "the eight seconds count time asleep too";

    clock.advance(7999ms);
    settle();
    EXPECT_FALSE(outcome->done);

    clock.advance(1ms);
    settle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(errorOf(*outcome), ProductBridgeError::engineNotReady());
    EXPECT_TRUE(ui.calls().empty());

    // Readiness after the failure resumes the abandoned waiter harmlessly and sends nothing.
    ProductBridge::markReady();
    settle();
    EXPECT_TRUE(ui.calls().empty());
    const QStringList lines = log.matching(QStringLiteral("TamvoCapture"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("product wait-ui method=runRewrite")));
}

TEST_F(ProductBridgeTest, ReadyWithoutAChannelFailsAtOnceWithoutALogLine) {
    ProductBridge::resetForTesting();
    ProductBridge::markReady();
    const LogTail log;
    auto outcome = launch(ProductBridge::commitAssistant(true));
    ASSERT_TRUE(outcome->done) << "no wait when the channel is missing";
    EXPECT_EQ(errorOf(*outcome), ProductBridgeError::engineNotReady());
    settle();
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(log.matching(QStringLiteral("TamvoCapture")).isEmpty());
}

TEST_F(ProductBridgeTest, ParkedRequestsGoOutInTheOrderTheyWereMade) {
    ui.answer([](const MethodCall& call, MethodResult result) {
        result.success(EncodableMap{{QStringLiteral("echo"), call.arguments.toMap().getInt(QStringLiteral("turnIndex"))}});
    });
    std::vector<std::shared_ptr<tamvo::test::Outcome<EncodableMap>>> outcomes;
    for (int i = 0; i < 10; ++i) {
        outcomes.push_back(launch(ProductBridge::undoAssistantTurn(QStringLiteral("run"), i)));
        clock.advance(500ms);
    }
    settle();
    EXPECT_TRUE(ui.calls().empty());

    ProductBridge::markReady();
    settle();
    ASSERT_EQ(ui.calls().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ui.calls()[i].arguments.toMap().getInt(QStringLiteral("turnIndex")), i);
        ASSERT_TRUE(outcomes[i]->done);
        tamvo::test::rethrow(*outcomes[i]);
        EXPECT_EQ(outcomes[i]->value->getInt(QStringLiteral("echo")), i) << "each call gets its own answer";
    }
}

TEST_F(ProductBridgeTest, MarkReadyIsIdempotentAndLaterRequestsDoNotWait) {
    ProductBridge::markReady();
    ProductBridge::markReady();
    EXPECT_TRUE(ProductBridge::isReady());
    const LogTail log;
    auto outcome = launch(ProductBridge::cancelAssistantAudio());
    settle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(errorOf(*outcome), ProductBridgeError::failed(QStringLiteral("Empty product result")));
    ProductBridge::markReady();
    settle();
    EXPECT_EQ(ui.methods(), QStringList{QStringLiteral("cancelAssistantAudio")});
    EXPECT_EQ(ui.calls()[0].arguments, EncodableValue(EncodableMap{}));
    const QStringList lines = log.matching(QStringLiteral("TamvoCapture"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("I product invoke method=cancelAssistantAudio")));
}

TEST_F(ProductBridgeTest, AnswersBecomeMapsOrTheUsersMessage) {
    ProductBridge::markReady();
    struct Case {
        const char* name;
        std::function<void(MethodResult)> answer;
        std::optional<QString> failure;
        QString logged;  // the error line's fields, when one is expected
    };
    const std::vector<Case> cases{
        {"map", [](MethodResult r) { r.success(EncodableMap{{QStringLiteral("text"), QStringLiteral("x")}}); }, std::nullopt, {}},
        {"error with message", [](MethodResult r) { r.error(QStringLiteral("runDictate"), QStringLiteral("Not signed in")); },
         QStringLiteral("Not signed in"), QStringLiteral("E product failed code=runDictate message=\"Not signed in\" method=runDictate")},
        {"error without message", [](MethodResult r) { r.error(QStringLiteral("too-quiet")); }, QStringLiteral("too-quiet"),
         QStringLiteral("E product failed code=too-quiet message= method=runDictate")},
        {"null", [](MethodResult r) { r.success(); }, QStringLiteral("Empty product result"), {}},
        {"list", [](MethodResult r) { r.success(uiengine::EncodableList{}); }, QStringLiteral("Unexpected product result"), {}},
        {"not implemented", [](MethodResult r) { r.notImplemented(); }, QStringLiteral("Unexpected product result"), {}},
    };
    for (const Case& c : cases) {
        ui.answer([&c](const MethodCall&, MethodResult result) { c.answer(std::move(result)); });
        const LogTail log;
        auto outcome = launch(ProductBridge::runDictate(kWav, std::nullopt, std::nullopt, {}));
        settle();
        ASSERT_TRUE(outcome->done) << c.name;
        if (c.failure) {
            EXPECT_EQ(errorOf(*outcome), ProductBridgeError::failed(*c.failure)) << c.name;
        } else {
            tamvo::test::rethrow(*outcome);
        }
        const QStringList errors = log.matching(QStringLiteral("TamvoCapture E "));
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(errors.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1) << c.name;
            EXPECT_TRUE(errors[0].endsWith(c.logged)) << errors[0].toStdString();
        }
    }
}

TEST_F(ProductBridgeTest, AMissingUiHandlerIsAnUnexpectedResult) {
    ProductBridge::markReady();
    ui.remove();
    auto outcome = launch(ProductBridge::sendAssistantText(QStringLiteral("hi"), std::nullopt, std::nullopt, {}));
    settle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(errorOf(*outcome), ProductBridgeError::failed(QStringLiteral("Unexpected product result")));
}

TEST_F(ProductBridgeTest, AnswersArriveInTheUiLayersOrder) {
    ProductBridge::markReady();
    ui.answer([this](const MethodCall&, MethodResult result) { ui.held().push_back(std::move(result)); });
    auto first = launch(ProductBridge::runRewrite(QStringLiteral("a"), QStringLiteral("refine"), std::nullopt));
    auto second = launch(ProductBridge::runRewrite(QStringLiteral("b"), QStringLiteral("refine"), std::nullopt));
    settle();
    ASSERT_EQ(ui.held().size(), 2u);
    ui.held()[1].success(EncodableMap{{QStringLiteral("text"), QStringLiteral("B")}});
    settle();
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(first->done) << "once sent, a request has no time limit";
    clock.advance(60s);
    settle();
    EXPECT_FALSE(first->done);
    ui.held()[0].success(EncodableMap{{QStringLiteral("text"), QStringLiteral("A")}});
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value->getString(QStringLiteral("text")), QStringLiteral("A"));
    EXPECT_EQ(second->value->getString(QStringLiteral("text")), QStringLiteral("B"));
}

TEST_F(ProductBridgeTest, StartAssistantAudioReadsLiveOnlyAsABool) {
    ProductBridge::markReady();
    const std::vector<std::pair<EncodableMap, bool>> cases{
        {EncodableMap{{QStringLiteral("live"), true}}, true},
        {EncodableMap{{QStringLiteral("live"), false}}, false},
        {EncodableMap{}, false},
        {EncodableMap{{QStringLiteral("live"), QStringLiteral("true")}}, false},
        {EncodableMap{{QStringLiteral("live"), 1}}, false},
    };
    for (const auto& [answer, live] : cases) {
        ui.answerMethod(QStringLiteral("startAssistantAudio"), answer);
        auto outcome = launch(ProductBridge::startAssistantAudio());
        settle();
        ASSERT_TRUE(outcome->done);
        tamvo::test::rethrow(*outcome);
        EXPECT_EQ(*outcome->value, live) << EncodableValue(answer).debugString().toStdString();
    }
    EXPECT_EQ(ui.calls().back().arguments, EncodableValue(EncodableMap{}));
}

TEST_F(ProductBridgeTest, EachAudioChunkIsItsOwnLoggedRequest) {
    ProductBridge::markReady();
    const LogTail log;
    for (int i = 0; i < 3; ++i) launch(ProductBridge::appendAssistantAudio(QByteArray(4, char(i))));
    settle();
    ASSERT_EQ(ui.calls().size(), 3u);
    EXPECT_EQ(ui.calls()[2].arguments, EncodableValue(EncodableMap{{QStringLiteral("pcm"), QByteArray(4, char(2))}}));
    EXPECT_EQ(log.matching(QStringLiteral("I product invoke method=appendAssistantAudio")).size(), 3);
}

TEST_F(ProductBridgeTest, OpenAndCloseAssistantNeverReportFailure) {
    ProductBridge::markReady();
    ui.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("openAssistant"), QStringLiteral("offline")); });
    ProductBridge::openAssistant();
    ProductBridge::closeAssistant();
    settle();
    EXPECT_EQ(ui.methods(), (QStringList{QStringLiteral("openAssistant"), QStringLiteral("closeAssistant")}));
    EXPECT_EQ(ui.calls()[0].arguments, EncodableValue(EncodableMap{}));
    EXPECT_EQ(ui.calls()[1].arguments, EncodableValue(EncodableMap{}));
}

TEST_F(ProductBridgeTest, OpenUpdatesWaitsForReadinessAndSendsNull) {
    const LogTail log;
    ProductBridge::openUpdates();
    clock.advance(2s);
    settle();
    EXPECT_TRUE(ui.calls().empty());
    ProductBridge::markReady();
    settle();
    ASSERT_EQ(ui.methods(), QStringList{QStringLiteral("openUpdates")});
    EXPECT_TRUE(ui.calls()[0].arguments.isNull());
    const QStringList lines = log.matching(QStringLiteral("TamvoCapture"));
    ASSERT_EQ(lines.size(), 1) << "no wait-ui line for openUpdates";
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("I product invoke method=openUpdates")));
}

TEST_F(ProductBridgeTest, OpenUpdatesWithoutReadinessSendsAndLogsNothing) {
    const LogTail log;
    ProductBridge::openUpdates();
    clock.advance(8s);
    settle();
    ProductBridge::markReady();
    settle();
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_TRUE(log.matching(QStringLiteral("TamvoCapture")).isEmpty());
}

TEST_F(ProductBridgeTest, EveryOperationSendsItsMethodWithItsArguments) {
    ProductBridge::markReady();
    ui.answer([](const MethodCall&, MethodResult result) { result.success(EncodableMap{}); });
    const QList<tamvo::SessionSelectionPart> parts{{1, QStringLiteral("sel"), 10}};
    launch(ProductBridge::runDictate(kWav, QString(), QStringLiteral("p"), parts));
    launch(ProductBridge::runRewrite(QStringLiteral("t"), QStringLiteral("shorten"), QStringLiteral("i")));
    launch(ProductBridge::sendAssistantText(QStringLiteral("q"), QStringLiteral("App"), QString(), {}));
    launch(ProductBridge::finishAssistantAudio(kWav, std::nullopt, QStringLiteral("UTC"), {}));
    launch(ProductBridge::commitAssistant(true));
    launch(ProductBridge::runMeetingSession(QStringLiteral("/m"), QString(), QStringLiteral("general"),
                                            QStringLiteral("same_as_meeting"), QString(), QString(), 9, {}));
    launch(ProductBridge::workspaceAction(QStringLiteral("page"), QStringLiteral("n1"), QStringLiteral("open"), std::nullopt));
    settle();
    namespace wire = tamvo::productwire;
    const std::vector<std::pair<QString, EncodableMap>> expected{
        {QStringLiteral("runDictate"), wire::runDictateArguments(kWav, {}, QStringLiteral("p"), parts)},
        {QStringLiteral("runRewrite"), wire::runRewriteArguments(QStringLiteral("t"), QStringLiteral("shorten"), QStringLiteral("i"))},
        {QStringLiteral("runAssistantText"), wire::runAssistantTextArguments(QStringLiteral("q"), QStringLiteral("App"), {}, {})},
        {QStringLiteral("finishAssistantAudio"), wire::finishAssistantAudioArguments(kWav, {}, QStringLiteral("UTC"), {})},
        {QStringLiteral("commitAssistant"), EncodableMap{{QStringLiteral("speechEnabled"), true}}},
        {QStringLiteral("runMeetingSession"), wire::runMeetingSessionArguments(QStringLiteral("/m"), {}, QStringLiteral("general"),
                                                                               QStringLiteral("same_as_meeting"), {}, {}, 9, {})},
        {QStringLiteral("workspaceAction"), EncodableMap{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("id"), QStringLiteral("n1")},
                                                         {QStringLiteral("op"), QStringLiteral("open")}}},
    };
    ASSERT_EQ(ui.calls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ui.calls()[i].method, expected[i].first);
        EXPECT_EQ(ui.calls()[i].arguments, EncodableValue(expected[i].second)) << expected[i].first.toStdString();
    }
}

}  // namespace
