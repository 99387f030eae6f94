#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace uiengine;
using tamvo::test::processEventsUntil;
using tamvo::test::run;

namespace test_channels {

const QString kChannel = QStringLiteral("test/methods");

// Two ends of one bridge, as the native host and the UI layer see it.
class Channels : public ::testing::Test {
protected:
    Channels() {
        auto [first, second] = BinaryMessenger::createPair();
        native = std::move(first);
        ui = std::move(second);
    }

    // Drains everything queued so far (the bridge never needs more than a few rounds).
    static void settle() { processEventsUntil([] { return false; }, 20); }

    std::unique_ptr<BinaryMessenger> native;
    std::unique_ptr<BinaryMessenger> ui;
};

// Captures what an awaited call ended with, so tests can check the exception's exact type.
struct CallOutcome {
    std::optional<EncodableValue> value;
    QString exceptionType;
    std::optional<PlatformException> platform;
    QString missingMessage;
};

// Exceptions are caught inside the coroutine: QCoro::waitFor never returns when its task throws.
QCoro::Task<CallOutcome> callTask(const MethodChannel& channel, QString method, EncodableValue arguments) {
    CallOutcome outcome;
    try {
        outcome.value = co_await channel.invokeMethod(std::move(method), std::move(arguments));
    } catch (const PlatformException& e) {
        outcome.exceptionType = QStringLiteral("PlatformException");
        outcome.platform = e;
    } catch (const MethodNotImplementedException& e) {
        outcome.exceptionType = QStringLiteral("MethodNotImplementedException");
        outcome.missingMessage = e.message;
    } catch (const MissingPluginException& e) {
        outcome.exceptionType = QStringLiteral("MissingPluginException");
        outcome.missingMessage = e.message;
    }
    co_return outcome;
}

CallOutcome call(const MethodChannel& channel, const QString& method, EncodableValue arguments = {}) {
    return run(callTask(channel, method, std::move(arguments)));
}

}  // namespace
using namespace test_channels;

// ---- BinaryMessenger ----

TEST_F(Channels, DeliveryAndReplyAreQueuedNeverInsideSend) {
    QStringList log;
    native->setMessageHandler(kChannel, [&log](const QByteArray& message, BinaryReply reply) {
        log << "handled " + QString::fromUtf8(message);
        reply("pong");
        log << "replied";
    });
    ui->send(kChannel, "ping", [&log](const QByteArray& reply) { log << "answer " + QString::fromUtf8(reply); });
    log << "send returned";
    EXPECT_EQ(log, QStringList{"send returned"});
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (QStringList{"send returned", "handled ping", "replied", "answer pong"}));
}

TEST_F(Channels, MessagesAndRepliesKeepTheirOrderInEachDirection) {
    QStringList seen;
    native->setMessageHandler(kChannel, [](const QByteArray& message, BinaryReply reply) { reply(message); });
    for (int i = 0; i < 50; ++i)
        ui->send(kChannel, QByteArray::number(i), [&seen](const QByteArray& reply) { seen << QString::fromUtf8(reply); });
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], QString::number(i));
}

TEST_F(Channels, EveryMessageGetsExactlyOneReply) {
    native->setMessageHandler(QStringLiteral("drops"), [](const QByteArray&, BinaryReply) {});
    native->setMessageHandler(QStringLiteral("twice"), [](const QByteArray&, BinaryReply reply) {
        reply("first");
        reply("second");
    });
    BinaryReply stored;
    native->setMessageHandler(QStringLiteral("later"), [&stored](const QByteArray&, BinaryReply reply) { stored = reply; });

    std::map<QString, QList<QByteArray>> replies;
    for (const QString channel : {"drops", "twice", "later", "nobody"})
        ui->send(channel, "x", [&replies, channel](const QByteArray& reply) { replies[channel] << reply; });
    settle();
    EXPECT_EQ(replies["drops"], QList<QByteArray>{QByteArray()});
    EXPECT_EQ(replies["twice"], QList<QByteArray>{"first"});
    EXPECT_EQ(replies["nobody"], QList<QByteArray>{QByteArray()});
    EXPECT_TRUE(replies["later"].isEmpty());

    stored("late");
    stored("again");
    EXPECT_TRUE(replies["later"].isEmpty()) << "a late reply is still queued";
    settle();
    EXPECT_EQ(replies["later"], QList<QByteArray>{"late"});
}

TEST_F(Channels, SendingToAGonePeerRepliesEmptyLater) {
    int replies = 0;
    QByteArray last = "unset";
    native->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply reply) { reply("never"); });
    ui->send(kChannel, "in flight", [&](const QByteArray& reply) { ++replies, last = reply; });
    native.reset();  // gone before the message is delivered
    ui->send(kChannel, "after", [&](const QByteArray& reply) { ++replies, last = reply; });
    EXPECT_EQ(replies, 0);
    ASSERT_TRUE(processEventsUntil([&] { return replies == 2; }));
    EXPECT_TRUE(last.isEmpty());
    settle();
    EXPECT_EQ(replies, 2);
}

TEST_F(Channels, ReplyReachesTheCallerAfterItsEndIsGone) {
    BinaryReply stored;
    native->setMessageHandler(kChannel, [&stored](const QByteArray&, BinaryReply reply) { stored = reply; });
    QList<QByteArray> replies;
    ui->send(kChannel, "x", [&](const QByteArray& reply) { replies << reply; });
    settle();
    ASSERT_TRUE(stored);
    ui.reset();
    stored("answer");
    settle();
    EXPECT_EQ(replies, QList<QByteArray>{"answer"});
}

TEST_F(Channels, ThrowingHandlerStillAnswersOnce) {
    native->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply) { throw std::runtime_error("boom"); });
    QList<QByteArray> replies;
    ui->send(kChannel, "x", [&](const QByteArray& reply) { replies << reply; });
    settle();
    EXPECT_EQ(replies, QList<QByteArray>{QByteArray()});
}

TEST_F(Channels, SettingAHandlerAgainReplacesItAndNullRemovesIt) {
    native->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply reply) { reply("old"); });
    native->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply reply) { reply("new"); });
    QList<QByteArray> replies;
    ui->send(kChannel, "x", [&](const QByteArray& reply) { replies << reply; });
    settle();
    native->setMessageHandler(kChannel, nullptr);
    EXPECT_FALSE(native->hasMessageHandler(kChannel));
    ui->send(kChannel, "x", [&](const QByteArray& reply) { replies << reply; });
    settle();
    EXPECT_EQ(replies, (QList<QByteArray>{"new", QByteArray()}));
}

// ---- MethodChannel ----

TEST_F(Channels, AnAwaitedCallCarriesValuesIntactBothWays) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    nativeSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        result.success(EncodableValue(EncodableList{call.method, call.arguments}));
    });
    uiSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success(call.arguments); });

    const EncodableValue arguments(EncodableMap{{"viewId", 1}, {"x", 3.0}, {"y", 3}, {"title", "Ünïcode"}});
    const CallOutcome toNative = call(uiSide, QStringLiteral("setFrame"), arguments);
    ASSERT_TRUE(toNative.value) << toNative.exceptionType.toStdString();
    EXPECT_EQ(*toNative.value, EncodableValue(EncodableList{"setFrame", arguments}));
    const EncodableMap& echoed = toNative.value->toList().at(1).toMap();
    EXPECT_EQ(echoed.entries().front().first, EncodableValue("viewId"));
    EXPECT_TRUE(echoed.find(QStringLiteral("x"))->isDouble());
    EXPECT_TRUE(echoed.find(QStringLiteral("y"))->isInt());

    const CallOutcome toUi = call(nativeSide, QStringLiteral("onEvent"), EncodableValue(int64_t{1} << 53));
    ASSERT_TRUE(toUi.value);
    EXPECT_EQ(*toUi.value, EncodableValue(int64_t{1} << 53));
}

TEST_F(Channels, AnswerArrivesAfterTheCallReturnsAndInOrderWithEventsPostedDuringIt) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel nativeEvents(native.get(), QStringLiteral("test/events"));
    const MethodChannel uiSide(ui.get(), kChannel);
    const MethodChannel uiEvents(ui.get(), QStringLiteral("test/events"));
    QStringList log;
    uiEvents.setMethodCallHandler([&log](const MethodCall& call, MethodResult result) {
        log << "event " + call.method;
        result.success();
    });
    nativeSide.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        log << "native handles";
        nativeEvents.invokeMethod(QStringLiteral("before"), {}, nullptr);
        result.success(7);
        nativeEvents.invokeMethod(QStringLiteral("viewCreated"), {}, nullptr);
        log << "native handler returns";
    });

    uiSide.invokeMethod(QStringLiteral("createModalDialog"), {}, [&log](const MethodResponse& response, bool missing) {
        log << QStringLiteral("answer %1 missing=%2").arg(response.result.toInt()).arg(missing);
    });
    log << "call returned";
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (QStringList{"call returned", "native handles", "native handler returns", "event before",
                                "answer 7 missing=0", "event viewCreated"}));
}

TEST_F(Channels, UnknownMethodAnswersNotImplemented) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    nativeSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "known") result.success(true);
        else result.notImplemented();
    });
    const CallOutcome outcome = call(uiSide, QStringLiteral("unknown"));
    EXPECT_EQ(outcome.exceptionType, "MethodNotImplementedException");
    EXPECT_TRUE(outcome.missingMessage.contains("unknown"));

    std::optional<std::pair<MethodResponse::Kind, bool>> fireAndForget;
    uiSide.invokeMethod(QStringLiteral("unknown"), {}, [&](const MethodResponse& response, bool missing) {
        fireAndForget = std::make_pair(response.kind, missing);
    });
    ASSERT_TRUE(processEventsUntil([&] { return fireAndForget.has_value(); }));
    EXPECT_EQ(fireAndForget->first, MethodResponse::Kind::NotImplemented);
    EXPECT_FALSE(fireAndForget->second);
}

TEST_F(Channels, MissingHandlerFailsTheCallerWithMissingPlugin) {
    const MethodChannel uiSide(ui.get(), QStringLiteral("nobody/listens"));
    const CallOutcome outcome = call(uiSide, QStringLiteral("attach"));
    EXPECT_EQ(outcome.exceptionType, "MissingPluginException");
    EXPECT_TRUE(outcome.missingMessage.contains("nobody/listens"));

    std::optional<bool> handlerMissing;
    uiSide.invokeMethod(QStringLiteral("attach"), {}, [&](const MethodResponse&, bool missing) { handlerMissing = missing; });
    ASSERT_TRUE(processEventsUntil([&] { return handlerMissing.has_value(); }));
    EXPECT_TRUE(*handlerMissing);
}

struct ErrorCase {
    const char* name;
    std::optional<QString> message;
    EncodableValue details;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ChannelErrors : public Channels, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChannelErrors, ErrorAnswersCarryCodeMessageAndDetails) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    const ErrorCase& param = GetParam();
    nativeSide.setMethodCallHandler(
        [&param](const MethodCall&, MethodResult result) { result.error(QStringLiteral("NO_WINDOW"), param.message, param.details); });
    const CallOutcome outcome = call(uiSide, QStringLiteral("show"));
    ASSERT_EQ(outcome.exceptionType, "PlatformException");
    EXPECT_EQ(outcome.platform->code, "NO_WINDOW");
    EXPECT_EQ(outcome.platform->message, param.message);
    EXPECT_EQ(outcome.platform->details, param.details);
    EXPECT_NE(std::string(outcome.platform->what()).find("NO_WINDOW"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ChannelErrors,
    ::testing::Values(ErrorCase{"all", QStringLiteral("window 4 is gone"), EncodableValue(EncodableMap{{"viewId", 4}})},
                      ErrorCase{"noMessage", std::nullopt, EncodableValue()},
                      ErrorCase{"emptyMessage", QString(), EncodableValue(EncodableList{1, 2.0})}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Channels, DroppedOrDoubleAnswersStillGiveOneReply) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    std::optional<MethodResult> kept;
    nativeSide.setMethodCallHandler([&kept](const MethodCall& call, MethodResult result) {
        if (call.method == "drop") return;
        if (call.method == "keep") {
            kept = result;
            return;
        }
        result.success(1);
        result.error(QStringLiteral("late"));
        EXPECT_TRUE(result.hasResponded());
    });
    std::map<QString, QList<MethodResponse::Kind>> answers;
    for (const QString method : {"drop", "twice", "keep"})
        uiSide.invokeMethod(method, {}, [&answers, method](const MethodResponse& r, bool) { answers[method] << r.kind; });
    settle();
    EXPECT_EQ(answers["drop"], QList<MethodResponse::Kind>{MethodResponse::Kind::NotImplemented});
    EXPECT_EQ(answers["twice"], QList<MethodResponse::Kind>{MethodResponse::Kind::Success});
    EXPECT_TRUE(answers["keep"].isEmpty());
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->hasResponded());
    kept->error(QStringLiteral("LATE"));
    kept.reset();
    settle();
    EXPECT_EQ(answers["keep"], QList<MethodResponse::Kind>{MethodResponse::Kind::Error});
}

TEST_F(Channels, MalformedCallAnswersMalformedWithoutCrashing) {
    const MethodChannel nativeSide(native.get(), kChannel);
    bool handlerRan = false;
    nativeSide.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handlerRan = true;
        result.success();
    });
    std::optional<MethodResponse> response;
    ui->send(kChannel, QByteArray("\x0b\x05", 2),
             [&](const QByteArray& reply) { response = StandardMethodCodec::decodeResponse(reply); });
    ASSERT_TRUE(processEventsUntil([&] { return response.has_value(); }));
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(response->kind, MethodResponse::Kind::Error);
    EXPECT_EQ(response->errorCode, "malformed");
    EXPECT_FALSE(response->errorMessage.isEmpty());
}

TEST_F(Channels, MalformedReplyFailsTheCallerWithAPlatformException) {
    native->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply reply) { reply(QByteArray("\x07", 1)); });
    const CallOutcome outcome = call(MethodChannel(ui.get(), kChannel), QStringLiteral("m"));
    ASSERT_EQ(outcome.exceptionType, "PlatformException");
    EXPECT_EQ(outcome.platform->code, "malformed");
}

TEST_F(Channels, ThrowingCallbackHandlerAnswersAnError) {
    const MethodChannel nativeSide(native.get(), kChannel);
    nativeSide.setMethodCallHandler([](const MethodCall&, MethodResult) { throw std::runtime_error("bad state"); });
    const CallOutcome outcome = call(MethodChannel(ui.get(), kChannel), QStringLiteral("m"));
    ASSERT_EQ(outcome.exceptionType, "PlatformException");
    EXPECT_EQ(outcome.platform->code, "error");
    EXPECT_EQ(outcome.platform->message, QStringLiteral("bad state"));
}

TEST_F(Channels, ReRegisteringAChannelNameReplacesTheHandler) {
    const MethodChannel first(native.get(), kChannel);
    const MethodChannel second(native.get(), kChannel);
    first.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success("first"); });
    second.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.success("second"); });
    const MethodChannel uiSide(ui.get(), kChannel);
    EXPECT_EQ(call(uiSide, QStringLiteral("who")).value, EncodableValue("second"));
    first.clearMethodCallHandler();
    EXPECT_EQ(call(uiSide, QStringLiteral("who")).exceptionType, "MissingPluginException");
}

// A coroutine handler on one side that calls back into the other side before answering.
TEST_F(Channels, AsyncHandlersCallTheOtherSideAndMapExceptions) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    uiSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        result.success(call.arguments.toInt() * 10);
    });
    nativeSide.setAsyncMethodCallHandler([&toUi = nativeSide](MethodCall call) -> QCoro::Task<EncodableValue> {
        if (call.method == "roundTrip") {
            const EncodableValue fromUi = co_await toUi.invokeMethod(QStringLiteral("times10"), call.arguments);
            co_return EncodableValue(fromUi.toInt() + 1);
        }
        if (call.method == "refuse")
            throw PlatformException(QStringLiteral("DENIED"), QStringLiteral("no"), EncodableValue(5));
        if (call.method == "crash") throw std::runtime_error("exploded");
        throw MethodNotImplementedException(call.method);
    });

    EXPECT_EQ(call(uiSide, QStringLiteral("roundTrip"), EncodableValue(4)).value, EncodableValue(41));

    const CallOutcome refused = call(uiSide, QStringLiteral("refuse"));
    ASSERT_EQ(refused.exceptionType, "PlatformException");
    EXPECT_EQ(refused.platform->code, "DENIED");
    EXPECT_EQ(refused.platform->message, QStringLiteral("no"));
    EXPECT_EQ(refused.platform->details, EncodableValue(5));

    const CallOutcome crashed = call(uiSide, QStringLiteral("crash"));
    ASSERT_EQ(crashed.exceptionType, "PlatformException");
    EXPECT_EQ(crashed.platform->code, "error");
    EXPECT_EQ(crashed.platform->message, QStringLiteral("exploded"));

    EXPECT_EQ(call(uiSide, QStringLiteral("other")).exceptionType, "MethodNotImplementedException");
}

TEST_F(Channels, CallsCrossInBothDirectionsAtOnce) {
    const MethodChannel nativeSide(native.get(), kChannel);
    const MethodChannel uiSide(ui.get(), kChannel);
    nativeSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success("native:" + call.method); });
    uiSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success("ui:" + call.method); });
    QStringList answers;
    const auto record = [&answers](const MethodResponse& response, bool) { answers << response.result.toString(); };
    uiSide.invokeMethod(QStringLiteral("a"), {}, record);
    nativeSide.invokeMethod(QStringLiteral("b"), {}, record);
    uiSide.invokeMethod(QStringLiteral("c"), {}, record);
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (QStringList{"native:a", "ui:b", "native:c"}));
}

TEST_F(Channels, AwaitingCallerSurvivesTheChannelObjectGoingAway) {
    MethodChannel(native.get(), kChannel).setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.success(99);
    });
    auto channel = std::make_unique<MethodChannel>(ui.get(), kChannel);
    QCoro::Task<EncodableValue> pending = channel->invokeMethod(QStringLiteral("m"));
    channel.reset();
    EXPECT_EQ(run(std::move(pending)), EncodableValue(99));
}

// ---- EventChannel ----

namespace test_channels {

// A producer that records what the consumer asked and keeps the sink it was given.
class RecordingStream : public StreamHandler {
public:
    std::optional<MethodResponse> onListen(const EncodableValue& arguments, std::shared_ptr<EventSink> newSink) override {
        log << "listen " + arguments.debugString();
        sink = std::move(newSink);
        return refuseListen;
    }
    std::optional<MethodResponse> onCancel(const EncodableValue& arguments) override {
        log << "cancel " + arguments.debugString();
        return std::nullopt;
    }

    QStringList log;
    std::shared_ptr<EventSink> sink;
    std::optional<MethodResponse> refuseListen;
};

}  // namespace

class EventChannels : public Channels {
protected:
    EventChannels() : producer(native.get(), QStringLiteral("test/stream")), consumer(ui.get(), QStringLiteral("test/stream")) {
        producer.setStreamHandler(stream);
    }

    EventChannel::Subscription recorder() {
        return {[this](const EncodableValue& event) { received << "event " + event.debugString(); },
                [this](const PlatformException& error) {
                    received << "error " + error.code + " " + error.message.value_or(QStringLiteral("<none>")) + " " +
                                    error.details.debugString();
                },
                [this] { received << "done"; }};
    }

    std::shared_ptr<RecordingStream> stream = std::make_shared<RecordingStream>();
    EventChannel producer;
    EventChannel consumer;
    QStringList received;
};

TEST_F(EventChannels, ListenDeliversEventsErrorsAndTheEndInOrder) {
    consumer.listen(recorder(), EncodableValue("args"));
    EXPECT_TRUE(stream->log.isEmpty()) << "listen is a queued call";
    ASSERT_TRUE(processEventsUntil([&] { return stream->sink != nullptr; }));
    EXPECT_EQ(stream->log, QStringList{"listen \"args\""});

    stream->sink->success(EncodableValue(1));
    stream->sink->error(QStringLiteral("E_MIC"), QStringLiteral("muted"), EncodableValue(2.0));
    stream->sink->success(EncodableValue(EncodableMap{{"b", 1}, {"a", 2}}));
    stream->sink->endOfStream();
    stream->sink->success(EncodableValue("after the end"));
    settle();
    EXPECT_EQ(received, (QStringList{"event 1", "error E_MIC muted 2.0", "event {\"b\": 1, \"a\": 2}", "done"}));
}

TEST_F(EventChannels, EventsAreDroppedWhileNobodyListens) {
    // Whatever reaches the consumer's end on this channel after cancel is counted here.
    consumer.listen(recorder());
    ASSERT_TRUE(processEventsUntil([&] { return stream->sink != nullptr; }));
    stream->sink->success(EncodableValue("in flight when cancelled"));
    consumer.cancel(EncodableValue(3));
    int leaked = 0;
    settle();
    ui->setMessageHandler(QStringLiteral("test/stream"), [&leaked](const QByteArray&, BinaryReply) { ++leaked; });
    EXPECT_EQ(stream->log, (QStringList{"listen null", "cancel 3"}));
    stream->sink->success(EncodableValue("after cancel"));
    stream->sink->endOfStream();
    settle();
    EXPECT_TRUE(received.isEmpty()) << received.join(", ").toStdString();
    EXPECT_EQ(leaked, 0) << "a cancelled sink must not send";
}

TEST_F(EventChannels, ListeningAgainReplacesTheSubscription) {
    consumer.listen(recorder(), EncodableValue(1));
    ASSERT_TRUE(processEventsUntil([&] { return stream->sink != nullptr; }));
    const std::shared_ptr<EventSink> firstSink = stream->sink;
    consumer.listen(recorder(), EncodableValue(2));
    ASSERT_TRUE(processEventsUntil([&] { return stream->sink != firstSink; }));
    EXPECT_EQ(stream->log, (QStringList{"listen 1", "cancel null", "listen 2"}));
    firstSink->success(EncodableValue("stale"));
    stream->sink->success(EncodableValue("fresh"));
    settle();
    EXPECT_EQ(received, QStringList{"event \"fresh\""});
}

TEST_F(EventChannels, RefusedListenReportsTheErrorAndSilencesTheSink) {
    stream->refuseListen = MethodResponse::error(QStringLiteral("NO_PERMISSION"), QStringLiteral("denied"));
    consumer.listen(recorder());
    ASSERT_TRUE(processEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"error NO_PERMISSION denied null"});
    stream->sink->success(EncodableValue("ignored"));
    settle();
    EXPECT_EQ(received.size(), 1);
}

TEST_F(EventChannels, ListeningWithoutAProducerReportsMissingPlugin) {
    EventChannel orphan(ui.get(), QStringLiteral("test/nobody"));
    orphan.listen(recorder());
    ASSERT_TRUE(processEventsUntil([&] { return !received.isEmpty(); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received.front().startsWith("error missing-plugin")) << received.front().toStdString();
}

TEST_F(EventChannels, CancelWithoutListenAnswersAnErrorAndReplacingTheHandlerSilencesTheOldSink) {
    std::optional<MethodResponse> cancelAnswer;
    MethodChannel(ui.get(), QStringLiteral("test/stream"))
        .invokeMethod(QStringLiteral("cancel"), {}, [&](const MethodResponse& r, bool) { cancelAnswer = r; });
    ASSERT_TRUE(processEventsUntil([&] { return cancelAnswer.has_value(); }));
    EXPECT_EQ(cancelAnswer->kind, MethodResponse::Kind::Error);

    consumer.listen(recorder());
    ASSERT_TRUE(processEventsUntil([&] { return stream->sink != nullptr; }));
    producer.setStreamHandler(std::make_shared<RecordingStream>());
    stream->sink->success(EncodableValue("from the replaced handler"));
    settle();
    EXPECT_TRUE(received.isEmpty());
}
