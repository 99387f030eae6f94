#include "product_wire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace test_product_wire {

using tamvo::ProductBridgeError;
using tamvo::SessionSelectionPart;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;
namespace wire = tamvo::productwire;

const QByteArray kWav("RIFF....WAVEfmt ", 16);

struct ArgumentCase {
    const char* name;
    EncodableMap built;
    EncodableMap expected;
};

EncodableMap part(const QString& text, int64_t index, int64_t elapsedMs) {
    return EncodableMap{{QStringLiteral("text"), text}, {QStringLiteral("index"), index}, {QStringLiteral("elapsedMs"), elapsedMs}};
}

const QList<SessionSelectionPart> kParts{{1, QStringLiteral("first pick"), 120}, {2, QStringLiteral("second"), 4500}};
const EncodableList kPartMaps{part(QStringLiteral("first pick"), 1, 120), part(QStringLiteral("second"), 2, 4500)};

TEST(ProductWire, ArgumentMapsCarryOptionalValuesOnlyWhenPresentAndInProtocolOrder) {
    const std::vector<ArgumentCase> cases{
        {"dictation take without extras sends only the audio",
         wire::runDictateArguments(kWav, QString(), std::nullopt, {}),
         EncodableMap{{QStringLiteral("wav"), kWav}}},
        {"dictation take with every extra",
         wire::runDictateArguments(kWav, QStringLiteral("Mail"), QStringLiteral("local-clean"), kParts),
         EncodableMap{{QStringLiteral("wav"), kWav},
                      {QStringLiteral("appLabel"), QStringLiteral("Mail")},
                      {QStringLiteral("presetId"), QStringLiteral("local-clean")},
                      {QStringLiteral("selectedParts"), kPartMaps}}},
        {"empty instruction is left out",
         wire::runRewriteArguments(QStringLiteral("Hello"), QStringLiteral("formal"), QString()),
         EncodableMap{{QStringLiteral("text"), QStringLiteral("Hello")}, {QStringLiteral("action"), QStringLiteral("formal")}}},
        {"instruction is sent when given",
         wire::runRewriteArguments(QStringLiteral("Hello"), QStringLiteral("refine"), QStringLiteral("Be brief")),
         EncodableMap{{QStringLiteral("text"), QStringLiteral("Hello")},
                      {QStringLiteral("action"), QStringLiteral("refine")},
                      {QStringLiteral("instruction"), QStringLiteral("Be brief")}}},
        {"typed assistant request with time zone only",
         wire::runAssistantTextArguments(QStringLiteral("plan my day"), QString(), QStringLiteral("Europe/Oslo"), {}),
         EncodableMap{{QStringLiteral("text"), QStringLiteral("plan my day")},
                      {QStringLiteral("timezone"), QStringLiteral("Europe/Oslo")}}},
        {"finished take with app, zone and parts",
         wire::finishAssistantAudioArguments(kWav, QStringLiteral("Notes"), QStringLiteral("UTC"), kParts),
         EncodableMap{{QStringLiteral("wav"), kWav},
                      {QStringLiteral("appLabel"), QStringLiteral("Notes")},
                      {QStringLiteral("timezone"), QStringLiteral("UTC")},
                      {QStringLiteral("selectedParts"), kPartMaps}}},
        {"audio chunk", wire::appendAssistantAudioArguments(QByteArray("\x01\x00\x02\x00", 4)),
         EncodableMap{{QStringLiteral("pcm"), QByteArray("\x01\x00\x02\x00", 4)}}},
        {"commit with speech off", wire::commitAssistantArguments(false),
         EncodableMap{{QStringLiteral("speechEnabled"), false}}},
        {"meeting with only the required values",
         wire::runMeetingSessionArguments(QStringLiteral("/tmp/m.m4a"), QString(), QStringLiteral("general"),
                                          QStringLiteral("same_as_meeting"), QString(), QString(), 61, {}),
         EncodableMap{{QStringLiteral("audioPath"), QStringLiteral("/tmp/m.m4a")},
                      {QStringLiteral("meetingType"), QStringLiteral("general")},
                      {QStringLiteral("summaryLanguage"), QStringLiteral("same_as_meeting")},
                      {QStringLiteral("durationSeconds"), int64_t(61)}}},
        {"meeting with every value",
         wire::runMeetingSessionArguments(QStringLiteral("/tmp/m.m4a"), QStringLiteral("/tmp/s.m4a"),
                                          QStringLiteral("interview"), QStringLiteral("de"), QStringLiteral("Bullets"),
                                          QStringLiteral("en"), 3600, {12.5, 30.0}),
         EncodableMap{{QStringLiteral("audioPath"), QStringLiteral("/tmp/m.m4a")},
                      {QStringLiteral("meetingType"), QStringLiteral("interview")},
                      {QStringLiteral("summaryLanguage"), QStringLiteral("de")},
                      {QStringLiteral("durationSeconds"), int64_t(3600)},
                      {QStringLiteral("summaryInstructions"), QStringLiteral("Bullets")},
                      {QStringLiteral("spokenLanguageHint"), QStringLiteral("en")},
                      {QStringLiteral("systemAudioPath"), QStringLiteral("/tmp/s.m4a")},
                      {QStringLiteral("bookmarks"), EncodableList{12.5, 30.0}}}},
        {"card verb with an empty body sends no body",
         wire::workspaceActionArguments(QStringLiteral("task"), QStringLiteral("t1"), QStringLiteral("complete"), EncodableMap{}),
         EncodableMap{{QStringLiteral("kind"), QStringLiteral("task")},
                      {QStringLiteral("id"), QStringLiteral("t1")},
                      {QStringLiteral("op"), QStringLiteral("complete")}}},
        {"snooze carries its nested body",
         wire::workspaceActionArguments(QStringLiteral("reminder"), QStringLiteral("r9"), QStringLiteral("snooze"),
                                        EncodableMap{{QStringLiteral("preset"), QStringLiteral("1h")}}),
         EncodableMap{{QStringLiteral("kind"), QStringLiteral("reminder")},
                      {QStringLiteral("id"), QStringLiteral("r9")},
                      {QStringLiteral("op"), QStringLiteral("snooze")},
                      {QStringLiteral("body"), EncodableMap{{QStringLiteral("preset"), QStringLiteral("1h")}}}}},
        {"undo of one turn", wire::undoAssistantTurnArguments(QStringLiteral("run-7"), 2),
         EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-7")}, {QStringLiteral("turnIndex"), int64_t(2)}}},
    };
    for (const ArgumentCase& c : cases) {
        // Map equality is exact: order, and kinds (bytes, Int, Double) included.
        EXPECT_EQ(c.built, c.expected) << c.name << "\n got " << EncodableValue(c.built).debugString().toStdString()
                                       << "\n want " << EncodableValue(c.expected).debugString().toStdString();
    }
}

TEST(ProductWire, ValueKindsOnTheWireAreTheProtocolOnes) {
    const EncodableMap meeting = wire::runMeetingSessionArguments(QStringLiteral("/a"), std::nullopt, QStringLiteral("g"),
                                                                  QStringLiteral("l"), {}, {}, 5, {1.0});
    EXPECT_TRUE(meeting.find(QStringLiteral("durationSeconds"))->isInt());
    const EncodableValue& bookmark = meeting.getList(QStringLiteral("bookmarks")).at(0);
    EXPECT_TRUE(bookmark.isDouble()) << "a whole-second bookmark must still travel as a Double";
    EXPECT_TRUE(wire::runDictateArguments(kWav, {}, {}, {}).find(QStringLiteral("wav"))->isBytes());
    EXPECT_TRUE(wire::emptyArguments().isEmpty());
}

struct DecodeCase {
    const char* name;
    MethodResponse response;
    std::optional<QString> failure;  // none: success
};

TEST(ProductWire, AnswersDecodeIntoAMapOrTheMatchingFailure) {
    const EncodableMap ok{{QStringLiteral("text"), QStringLiteral("done")}};
    EncodableMap numberKeyed;
    numberKeyed.set(EncodableValue(1), EncodableValue(QStringLiteral("x")));
    const std::vector<DecodeCase> cases{
        {"map", MethodResponse::success(ok), std::nullopt},
        {"empty map", MethodResponse::success(EncodableMap{}), std::nullopt},
        {"error with message", MethodResponse::error(QStringLiteral("too-quiet"), QStringLiteral("Too quiet — speak closer or a bit louder.")),
         QStringLiteral("Too quiet — speak closer or a bit louder.")},
        {"error without message", MethodResponse::error(QStringLiteral("too-quiet")), QStringLiteral("too-quiet")},
        {"null", MethodResponse::success(EncodableValue()), QStringLiteral("Empty product result")},
        {"list", MethodResponse::success(EncodableList{EncodableValue(1)}), QStringLiteral("Unexpected product result")},
        {"string", MethodResponse::success(QStringLiteral("text")), QStringLiteral("Unexpected product result")},
        {"number", MethodResponse::success(EncodableValue(3)), QStringLiteral("Unexpected product result")},
        {"bytes", MethodResponse::success(QByteArray("ab")), QStringLiteral("Unexpected product result")},
        {"map with a number key", MethodResponse::success(numberKeyed), QStringLiteral("Unexpected product result")},
        {"not implemented", MethodResponse::notImplemented(), QStringLiteral("Unexpected product result")},
    };
    for (const DecodeCase& c : cases) {
        try {
            const EncodableMap map = wire::decodeAnswer(c.response);
            EXPECT_FALSE(c.failure) << c.name << " should have failed";
            EXPECT_EQ(EncodableValue(map), c.response.result) << c.name;
        } catch (const ProductBridgeError& error) {
            ASSERT_TRUE(c.failure) << c.name << " failed with " << error.what();
            EXPECT_EQ(error, ProductBridgeError::failed(*c.failure)) << c.name;
            EXPECT_EQ(error.localizedDescription(), *c.failure) << c.name;
        }
    }
}

// A failure that never reached the backend may be sent again; any other may not.
TEST(ProductWire, AnErrorKeepsItsCodeAndSaysWhetherItGotThrough) {
    const auto failureOf = [](const MethodResponse& response) -> ProductBridgeError {
        try {
            (void)wire::decodeAnswer(response);
        } catch (const ProductBridgeError& error) {
            return error;
        }
        return ProductBridgeError::failed(QStringLiteral("no failure"));
    };
    const ProductBridgeError away = failureOf(MethodResponse::error(QStringLiteral("unreachable"), QStringLiteral("Cannot reach the server.")));
    EXPECT_EQ(away.code(), QStringLiteral("unreachable"));
    EXPECT_TRUE(away.unreachable());
    EXPECT_EQ(away.localizedDescription(), QStringLiteral("Cannot reach the server."));
    const ProductBridgeError refused = failureOf(MethodResponse::error(QStringLiteral("runMeetingSession"), QStringLiteral("Bad file")));
    EXPECT_EQ(refused.code(), QStringLiteral("runMeetingSession"));
    EXPECT_FALSE(refused.unreachable());
    EXPECT_TRUE(ProductBridgeError::engineNotReady().unreachable()) << "the UI layer may be ready later";
}

TEST(ProductWire, EngineNotReadyTellsTheUserWhatToDo) {
    const ProductBridgeError error = ProductBridgeError::engineNotReady();
    EXPECT_EQ(error.kind(), ProductBridgeError::Kind::EngineNotReady);
    EXPECT_TRUE(error.localizedDescription().endsWith(QStringLiteral(". Open Desk and wait a second.")))
        << error.what();
    EXPECT_GT(error.localizedDescription().size(), QStringLiteral(" Open Desk and wait a second.").size() + 5);
}

TEST(ProductWire, AnswerKeysAreReadOnlyWithTheirExpectedType) {
    const EncodableMap answer{
        {QStringLiteral("text"), QStringLiteral("hi")},
        {QStringLiteral("number"), 7},
        {QStringLiteral("real"), 7.0},
        {QStringLiteral("flag"), true},
        {QStringLiteral("flagText"), QStringLiteral("true")},
        {QStringLiteral("nested"), EncodableMap{{QStringLiteral("a"), 1}}},
    };
    EXPECT_EQ(wire::readString(answer, QStringLiteral("text")), QStringLiteral("hi"));
    EXPECT_EQ(wire::readString(answer, QStringLiteral("number")), QString());
    EXPECT_EQ(wire::readString(answer, QStringLiteral("missing")), QString());
    EXPECT_EQ(wire::readInt(answer, QStringLiteral("number")), 7);
    EXPECT_EQ(wire::readInt(answer, QStringLiteral("real")), 0) << "a Double is not an Int";
    EXPECT_TRUE(wire::readBool(answer, QStringLiteral("flag")));
    EXPECT_FALSE(wire::readBool(answer, QStringLiteral("flagText")));
    EXPECT_EQ(wire::readMap(answer, QStringLiteral("nested")), (EncodableMap{{QStringLiteral("a"), 1}}));
    EXPECT_FALSE(wire::readMap(answer, QStringLiteral("text")));
}

TEST(ProductWire, TruthyRule) {
    struct Case {
        std::optional<EncodableValue> value;
        bool truthy;
    };
    const std::vector<Case> cases{
        {EncodableValue(true), true},
        {EncodableValue(false), false},
        {EncodableValue(1), true},
        {EncodableValue(-3), true},
        {EncodableValue(0), false},
        {EncodableValue(0.5), true},
        {EncodableValue(0.0), false},
        {EncodableValue(QStringLiteral("Yes")), true},
        {EncodableValue(QStringLiteral("TRUE")), true},
        {EncodableValue(QStringLiteral("1")), true},
        {EncodableValue(QStringLiteral("no")), false},
        {EncodableValue(QStringLiteral("0")), false},
        {EncodableValue(QStringLiteral(" yes")), false},
        {EncodableValue(QString()), false},
        {EncodableValue(), false},
        {EncodableValue(EncodableList{EncodableValue(true)}), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        const EncodableValue* value = c.value ? &*c.value : nullptr;
        EXPECT_EQ(wire::isTruthy(value), c.truthy) << (value ? value->debugString().toStdString() : "missing");
    }
}

TEST(ProductWire, CommitReplyTakesEachKeyOnlyWithItsType) {
    const EncodableMap cards{{QStringLiteral("items"), EncodableList{EncodableMap{{QStringLiteral("kind"), QStringLiteral("task")}}}}};
    const EncodableMap full{
        {QStringLiteral("type"), QStringLiteral("done")},
        {QStringLiteral("runId"), QStringLiteral("run-1")},
        {QStringLiteral("pasteText"), QStringLiteral("Paste me")},
        {QStringLiteral("dismiss"), QStringLiteral("Yes")},
        {QStringLiteral("confirmation"), QStringLiteral("Done.")},
        {QStringLiteral("ui"), cards},
        {QStringLiteral("undo"), EncodableMap{{QStringLiteral("runId"), QStringLiteral("run-1")},
                                              {QStringLiteral("turnIndex"), 2},
                                              {QStringLiteral("actionCount"), 3}}},
        {QStringLiteral("speechAudioBase64"), QStringLiteral("AAAA")},
        {QStringLiteral("speechMime"), QStringLiteral("audio/mpeg")},
    };
    const auto reply = wire::CommitAssistantReply::fromAnswer(full);
    EXPECT_EQ(reply.runId, QStringLiteral("run-1"));
    EXPECT_EQ(reply.pasteText, QStringLiteral("Paste me"));
    EXPECT_TRUE(reply.dismiss);
    EXPECT_EQ(reply.confirmation, QStringLiteral("Done."));
    EXPECT_EQ(reply.ui, cards);
    ASSERT_TRUE(reply.undo);
    EXPECT_EQ(reply.undo->runId, QStringLiteral("run-1"));
    EXPECT_EQ(reply.undo->turnIndex, 2);
    EXPECT_EQ(reply.undo->actionCount, 3);
    EXPECT_EQ(reply.speechAudioBase64, QStringLiteral("AAAA"));
    EXPECT_EQ(reply.speechMime, QStringLiteral("audio/mpeg"));

    const EncodableMap mistyped{
        {QStringLiteral("runId"), 5},
        {QStringLiteral("pasteText"), EncodableList{}},
        {QStringLiteral("dismiss"), QStringLiteral("no")},
        {QStringLiteral("confirmation"), true},
        {QStringLiteral("ui"), QStringLiteral("cards")},
        {QStringLiteral("undo"), EncodableMap{{QStringLiteral("runId"), 1}, {QStringLiteral("turnIndex"), 2.0}}},
        {QStringLiteral("speechMime"), EncodableValue()},
    };
    const auto fallback = wire::CommitAssistantReply::fromAnswer(mistyped);
    EXPECT_EQ(fallback.runId, QString());
    EXPECT_EQ(fallback.pasteText, QString());
    EXPECT_FALSE(fallback.dismiss);
    EXPECT_EQ(fallback.confirmation, QString());
    EXPECT_FALSE(fallback.ui);
    ASSERT_TRUE(fallback.undo);
    EXPECT_EQ(fallback.undo->runId, QString());
    EXPECT_EQ(fallback.undo->turnIndex, 0) << "a Double turn index is no Int";
    EXPECT_EQ(fallback.speechMime, QString());
    EXPECT_FALSE(wire::CommitAssistantReply::fromAnswer({}).undo);
}

TEST(ProductWire, CardVerbAnswers) {
    const EncodableMap card{{QStringLiteral("kind"), QStringLiteral("task")}, {QStringLiteral("id"), QStringLiteral("t1")}};
    const EncodableMap deleted{{QStringLiteral("ok"), true}, {QStringLiteral("deleted"), 1}};

    const auto opened = wire::WorkspaceActionReply::fromAnswer(QStringLiteral("open"), card);
    EXPECT_FALSE(opened.deleted);
    EXPECT_FALSE(opened.card) << "an opened card is shown on the desk, not in the bubble";

    const auto removed = wire::WorkspaceActionReply::fromAnswer(QStringLiteral("delete"), deleted);
    EXPECT_TRUE(removed.deleted);
    EXPECT_FALSE(removed.card);

    const auto updated = wire::WorkspaceActionReply::fromAnswer(QStringLiteral("complete"), card);
    EXPECT_FALSE(updated.deleted);
    EXPECT_EQ(updated.card, card);
}

}  // namespace
