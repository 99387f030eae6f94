// The assistant turn over HTTP: the multipart request, and single JSON or streamed answers.

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "app_rest/rest_test_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tamvo {
namespace test_assistant_turn {

using test::run;
using test::ScriptedResponse;
using Json = nlohmann::ordered_json;

class AssistantTurnTest : public ::testing::Test {
protected:
    TamvoClient client() const {
        return TamvoClient(server.origin() + QStringLiteral("/api/v1/"), test::fixedToken(QStringLiteral("tok-7")));
    }
    void answer(ScriptedResponse response, const QByteArray& path = "/api/v1/assistant/sessions") {
        server.route("POST", path, QList<ScriptedResponse>{std::move(response)});
    }

    test::FakeHttpServer server;
};

TEST_F(AssistantTurnTest, SendsTheRequestIdFieldAndTheTrimmedTextBeforeTheSpeech) {
    answer(ScriptedResponse::json(R"({"sessionId":"s1","confirmation":"Done"})"));
    const QByteArray wav = QByteArray("RIFF") + QByteArray(40, '\x01');

    const Json reply = run(client().assistant(std::nullopt, QStringLiteral("  book a table \n"), wav));

    EXPECT_EQ(reply, Json::parse(R"({"sessionId":"s1","confirmation":"Done"})"));
    ASSERT_EQ(server.requests.size(), 1);
    const test::RecordedRequest& r = server.requests[0];
    EXPECT_EQ(r.target, "/api/v1/assistant/sessions");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-7");
    QList<QByteArray> signing = test::clientHeaderNames(r);
    signing.removeAll("content-type");
    EXPECT_EQ(signing, (QList<QByteArray>{"authorization", "x-request-id"}));
    const QByteArray requestId = r.header("X-Request-ID");
    EXPECT_EQ(requestId.size(), 36);
    test::expectParts(r, {{"requestId", {}, {}, requestId},
                          {"text", {}, {}, "book a table"},
                          {"speech", "speech.wav", "application/octet-stream", wav}});
}

struct FormCase {
    const char* name;
    std::optional<QString> sessionId;
    std::optional<QString> text;
    std::optional<QByteArray> wav;
    QByteArray path;
    std::vector<QByteArray> fieldNames;  // after "requestId"
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class AssistantFormTest : public AssistantTurnTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(AssistantFormTest, PathAndFieldsFollowTheArguments) {
    const FormCase& c = GetParam();
    answer(ScriptedResponse::json(R"({"ok":true})"), c.path);

    run(client().assistant(c.sessionId, c.text, c.wav));

    ASSERT_EQ(server.requests.size(), 1);
    const test::RecordedRequest& r = server.requests[0];
    EXPECT_EQ(r.target, c.path);
    const QList<test::FormPart> parts = test::parseMultipart(r.header("Content-Type"), r.body);
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_EQ(parts[0].name(), "requestId");
    EXPECT_EQ(parts[0].body, r.header("X-Request-ID"));
    std::vector<QByteArray> rest;
    for (qsizetype i = 1; i < parts.size(); ++i) rest.push_back(parts[i].name());
    EXPECT_EQ(rest, c.fieldNames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantFormTest,
    ::testing::Values(
        FormCase{"continuation", QStringLiteral("run-42"), QStringLiteral("and tomorrow?"), std::nullopt,
                 "/api/v1/assistant/sessions/run-42/continue", {"text"}},
        FormCase{"empty session starts a new one", QString(), QStringLiteral("hi"), std::nullopt,
                 "/api/v1/assistant/sessions", {"text"}},
        FormCase{"session id is one encoded segment", QStringLiteral("a/b c"), QStringLiteral("hi"), std::nullopt,
                 "/api/v1/assistant/sessions/a%2Fb%20c/continue", {"text"}},
        FormCase{"blank text and empty speech send neither", std::nullopt, QStringLiteral(" \t "), QByteArray(),
                 "/api/v1/assistant/sessions", {}},
        FormCase{"speech only", std::nullopt, std::nullopt, QByteArray("RIFF...."), "/api/v1/assistant/sessions",
                 {"speech"}}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::to_string(info.index); });

TEST_F(AssistantTurnTest, WithoutATokenNothingIsSent) {
    const TamvoClient signedOut(server.origin() + QStringLiteral("/api/v1"), test::fixedToken(std::nullopt));
    try {
        run(signedOut.assistant(std::nullopt, QStringLiteral("hi"), std::nullopt));
        FAIL() << "expected 401";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Not signed in"));
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

// One streamed or single answer and what the call makes of it.
struct AnswerCase {
    const char* name;
    ScriptedResponse response;
    std::optional<Json> reply;       // the expected result
    int failureStatus = 0;           // else the expected TamvoClientException
    QString failureMessage;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

ScriptedResponse streamed(QList<QByteArray> chunks, QByteArray contentType = "application/x-ndjson") {
    ScriptedResponse r;
    if (!contentType.isNull()) r.headers.append({"Content-Type", contentType});
    r.chunks = std::move(chunks);
    return r;
}

class AssistantAnswerTest : public AssistantTurnTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AssistantAnswerTest, AnswerBecomesReplyOrFailure) {
    const AnswerCase& c = GetParam();
    answer(c.response);
    if (c.reply) {
        EXPECT_EQ(run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt)), *c.reply);
        return;
    }
    try {
        run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt));
        FAIL() << "expected a failure";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), c.failureStatus);
        EXPECT_EQ(e.message(), c.failureMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantAnswerTest,
    ::testing::Values(
        AnswerCase{"single JSON object", ScriptedResponse::json(R"({"type":"whatever","runId":"r1"})"),
                   Json::parse(R"({"type":"whatever","runId":"r1"})")},
        AnswerCase{"stream split mid-character and mid-line",
                   streamed({"{\"type\":\"assistant\",\"text\":\"thinking\"}\r\n\r\n{\"type\":\"do",
                             "ne\",\"confirmation\":\"caf\xc3", "\xa9\",\"ui\":{\"items\":[]}}\n"}),
                   Json::parse("{\"type\":\"done\",\"confirmation\":\"caf\xc3\xa9\",\"ui\":{\"items\":[]}}")},
        AnswerCase{"last done wins", streamed({"{\"type\":\"done\",\"n\":1}\n{\"type\":\"run\"}\n", "{\"type\":\"done\",\"n\":2}"}),
                   Json::parse(R"({"type":"done","n":2})")},
        AnswerCase{"error after done fails", streamed({"{\"type\":\"done\"}\n{\"type\":\"error\",\"message\":\"Calendar down\"}\n"}),
                   std::nullopt, 200, QStringLiteral("Calendar down")},
        AnswerCase{"error before done fails", streamed({"{\"type\":\"error\",\"message\":\"first\"}\n", "{\"type\":\"done\"}\n"}),
                   std::nullopt, 200, QStringLiteral("first")},
        AnswerCase{"error without a message", streamed({"{\"type\":\"error\",\"message\":7}\n{\"type\":\"done\"}\n"}),
                   std::nullopt, 200, QStringLiteral("Assistant request failed")},
        AnswerCase{"plain text type is a stream", streamed({"{\"confirmation\":\"hi\"}"}, "text/plain"),
                   std::nullopt, 200, QStringLiteral("Assistant stream ended without a reply")},
        AnswerCase{"no content type is a stream", streamed({"[1]\n{\"type\":\"done\",\"a\":1}\n"}, QByteArray()),
                   Json::parse(R"({"type":"done","a":1})")},
        AnswerCase{"stream without done", streamed({"{\"type\":\"run\"}\n"}), std::nullopt, 200,
                   QStringLiteral("Assistant stream ended without a reply")},
        AnswerCase{"refused turn", ScriptedResponse::json(R"({"error":{"message":"Quota reached"}})", 429, "Too Many"),
                   std::nullopt, 429, QStringLiteral("Quota reached")}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::to_string(info.index); });

TEST_F(AssistantTurnTest, StreamedStatusIsKeptInTheFailure) {
    ScriptedResponse r = streamed({"{\"type\":\"error\",\"message\":\"late\"}\n"});
    r.status = 202;
    r.reason = "Accepted";
    answer(r);
    try {
        run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt));
        FAIL() << "expected a failure";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 202);
        EXPECT_EQ(e.message(), QStringLiteral("late"));
    }
}

TEST_F(AssistantTurnTest, DecodingFailuresAreNotClientExceptions) {
    answer(streamed({"{\"type\":\"run\"}\n{oops}\n{\"type\":\"done\"}\n"}));
    EXPECT_THROW(run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt)), ApiDecodingError);

    server.clearRoutes();
    answer(streamed({"{\"type\":\"done\",\"t\":\"\xff\"}\n"}));
    EXPECT_THROW(run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt)), ApiDecodingError);

    server.clearRoutes();
    answer(ScriptedResponse::json("[1,2]"));
    EXPECT_THROW(run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt)), ApiTypeError);
}

}  // namespace
}  // namespace tamvo
