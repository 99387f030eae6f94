#include "api/models/account_models.h"
#include "api/models/workspace_models.h"
#include "api/result_shapes.h"
#include "api/tamvo_client.h"
#include "clock/virtual_clock.h"
#include "fake_http_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_tamvo_client {

using test::FakeHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

QCoro::Task<std::optional<QString>> tokenTask(std::optional<QString> token) { co_return token; }

TokenProvider fixedToken(std::optional<QString> token) {
    return [token] { return tokenTask(token); };
}

ScriptedResponse reply(int status, QByteArray reason, QByteArray body,
                       QByteArray contentType = "application/json") {
    ScriptedResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.body = std::move(body);
    if (!contentType.isEmpty()) r.headers.append({"Content-Type", contentType});
    return r;
}

template <typename F>
TamvoClientException clientError(F&& call) {
    try {
        call();
    } catch (const TamvoClientException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected TamvoClientException, got " << e.what();
        return TamvoClientException(-1, std::nullopt);
    }
    ADD_FAILURE() << "expected TamvoClientException, the call succeeded";
    return TamvoClientException(-1, std::nullopt);
}

const QRegularExpression kUuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

class ClientTest : public ::testing::Test {
protected:
    QString base() const { return server.origin() + QStringLiteral("/api/v1"); }
    TamvoClient client(std::optional<QString> token = QStringLiteral("tok-1")) const {
        return TamvoClient(base(), fixedToken(std::move(token)));
    }
    void answer(const ScriptedResponse& r) {
        server.handler = [r](const RecordedRequest&) { return r; };
    }
    ApiAnswer getWith(const ScriptedResponse& r, const QString& path = QStringLiteral("/me")) {
        answer(r);
        return test::run(client().get(path));
    }

    FakeHttpServer server;
};

// --- URL root -------------------------------------------------------------------------------

struct RootCase {
    const char* suffix;
    const char* expectedTarget;
};

class RootTest : public ClientTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootTest, ExactlyOneTrailingSlashIsDropped) {
    answer(reply(200, "OK", "{}"));
    const TamvoClient c(server.origin() + QLatin1String(GetParam().suffix), fixedToken(QStringLiteral("t")));
    test::run(c.get(QStringLiteral("/me")));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, QByteArray(GetParam().expectedTarget));
}

INSTANTIATE_TEST_SUITE_P(Bases, RootTest,
                         ::testing::Values(RootCase{"/api/v1", "/api/v1/me"}, RootCase{"/api/v1/", "/api/v1/me"},
                                           RootCase{"/api/v1//", "/api/v1//me"}));

// --- headers --------------------------------------------------------------------------------

TEST_F(ClientTest, PlainCallsCarryRequestIdThenBearerAndNoContentType) {
    answer(reply(200, "OK", "{}"));
    const TamvoClient c = client(QStringLiteral("secret-token"));
    test::run(c.get(QStringLiteral("/me")));
    test::run(c.remove(QStringLiteral("/dictionary/x")));
    test::run(c.postEmpty(QStringLiteral("/me/onboarding/reset"), false));
    ASSERT_EQ(server.requests.size(), 3);
    const QList<QByteArray> verbs{"GET", "DELETE", "POST"};
    for (int i = 0; i < 3; ++i) {
        const RecordedRequest& r = server.requests[i];
        EXPECT_EQ(r.method, verbs[i]);
        EXPECT_EQ(r.header("Authorization"), "Bearer secret-token");
        EXPECT_TRUE(kUuidV4.match(QString::fromLatin1(r.header("X-Request-ID"))).hasMatch()) << r.header("X-Request-ID").constData();
        EXPECT_FALSE(r.hasHeader("Content-Type")) << r.method.constData();
        EXPECT_TRUE(r.body.isEmpty());
        const QList<QByteArray> names = r.headerNames();
        EXPECT_LT(names.indexOf("x-request-id"), names.indexOf("authorization"));
    }
}

TEST_F(ClientTest, JsonCallsSendTheBodyInOrderWithExactContentType) {
    answer(reply(200, "OK", "{}"));
    const TamvoClient c = client();
    nlohmann::ordered_json body;
    body["title"] = "Grüße";
    body["parentId"] = "p";
    body["source"] = "manual";
    for (const HttpMethod m : {HttpMethod::Post, HttpMethod::Patch, HttpMethod::Put})
        test::run(c.sendJson(m, QStringLiteral("/workspace/notes"), body));
    test::run(c.postEmpty(QStringLiteral("/x"), true));
    ASSERT_EQ(server.requests.size(), 4);
    const QList<QByteArray> verbs{"POST", "PATCH", "PUT", "POST"};
    for (int i = 0; i < 4; ++i) {
        const RecordedRequest& r = server.requests[i];
        EXPECT_EQ(r.method, verbs[i]);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        const QList<QByteArray> names = r.headerNames();
        EXPECT_LT(names.indexOf("x-request-id"), names.indexOf("content-type"));
        EXPECT_LT(names.indexOf("content-type"), names.indexOf("authorization"));
    }
    EXPECT_EQ(server.requests[0].body, QString::fromUtf8(R"({"title":"Grüße","parentId":"p","source":"manual"})").toUtf8());
    EXPECT_TRUE(server.requests[3].body.isEmpty());
}

TEST_F(ClientTest, EveryRequestCarriesItsOwnRequestId) {
    answer(reply(200, "OK", "{}"));
    const TamvoClient c = client();
    for (int i = 0; i < 6; ++i) test::run(c.get(QStringLiteral("/me")));
    QSet<QByteArray> ids;
    for (const RecordedRequest& r : server.requests) ids.insert(r.header("X-Request-ID"));
    EXPECT_EQ(ids.size(), 6);
}

TEST_F(ClientTest, TokenIsAskedAnewForEveryRequest) {
    answer(reply(200, "OK", "{}"));
    int asked = 0;
    const TamvoClient c(base(), [&asked] { return tokenTask(QStringLiteral("t%1").arg(++asked)); });
    test::run(c.get(QStringLiteral("/me")));
    test::run(c.get(QStringLiteral("/me")));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer t1");
    EXPECT_EQ(server.requests[1].header("Authorization"), "Bearer t2");
}

// --- no token -------------------------------------------------------------------------------

class NoTokenTest : public ClientTest, public ::testing::WithParamInterface<std::optional<QString>> {};

TEST_P(NoTokenTest, NothingLeavesTheProcessAndTheErrorIs401) {
    answer(reply(200, "OK", "{}"));
    const TamvoClient c = client(GetParam());
    MultipartForm form;
    form.addField(QStringLiteral("presetId"), QStringLiteral("p"));
    const std::vector<std::function<void()>> calls{
        [&] { test::run(c.get(QStringLiteral("/me"))); },
        [&] { test::run(c.remove(QStringLiteral("/x"))); },
        [&] { test::run(c.sendJson(HttpMethod::Post, QStringLiteral("/x"), nlohmann::ordered_json::object())); },
        [&] { test::run(c.postEmpty(QStringLiteral("/x"), true)); },
        [&] { test::run(c.postMultipart(QStringLiteral("/dictate/sessions"), form)); },
        [&] { test::run(c.postMultipart(QStringLiteral("/me/onboarding/speech"), form, MultipartAuth::Headers)); },
    };
    for (const auto& call : calls) {
        const TamvoClientException e = clientError(call);
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Not signed in"));
    }
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tokens, NoTokenTest, ::testing::Values(std::nullopt, std::optional<QString>(QString())));

// --- error messages -------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    int status;
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;
    std::optional<QString> expected;
};

class ErrorMessageTest : public ClientTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorMessageTest, PrecedenceOfTheMessage) {
    const ErrorCase& c = GetParam();
    const TamvoClientException e =
        clientError([&] { getWith(reply(c.status, c.reason, c.body, c.contentType)); });
    EXPECT_EQ(e.statusCode(), c.status);
    EXPECT_EQ(e.message(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ErrorMessageTest,
    ::testing::Values(
        ErrorCase{"nestedWins", 404, "Not Found", "application/json", R"({"message":"A","error":{"message":"B"}})", "B"},
        ErrorCase{"errorTextBeatsMessage", 404, "Not Found", "application/json", R"({"message":"A","error":"C"})", "C"},
        ErrorCase{"messageOnly", 404, "Not Found", "application/json", R"({"message":"A"})", "A"},
        ErrorCase{"plainText", 404, "Not Found", "text/plain", "A went wrong", QStringLiteral("Not Found")},
        ErrorCase{"arrayBody", 500, "Internal Server Error", "application/json", R"(["A"])",
                  QStringLiteral("Internal Server Error")},
        ErrorCase{"emptyBody", 503, "Service Unavailable", "application/json", "", QStringLiteral("Service Unavailable")},
        ErrorCase{"nestedNotText", 409, "Conflict", "application/json", R"({"message":"A","error":{"message":5}})", "A"},
        ErrorCase{"errorNumber", 422, "Unprocessable", "application/json", R"({"message":"A","error":7})", "A"},
        ErrorCase{"messageNotText", 400, "Bad Request", "application/json", R"({"message":["A"]})", QStringLiteral("Bad Request")},
        ErrorCase{"malformedUtf8KeepsReason", 400, "Bad Request", "application/json", "{\"message\":\"\xff\"}",
                  QStringLiteral("Bad Request")},
        ErrorCase{"latin1ErrorBody", 400, "Bad Request", "text/plain", "{\"error\":\"caf\xe9\"}", QStringLiteral("café")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- successful bodies ----------------------------------------------------------------------

TEST_F(ClientTest, EmptySuccessBodyDecodesToAnEmptyObjectThatNoResultShapeTakesForAnAnswer) {
    const ApiAnswer a = getWith(reply(200, "OK", ""));
    EXPECT_EQ(a.value, nlohmann::ordered_json::object());
    EXPECT_TRUE(a.empty);
    // An empty object is a real answer; an empty body is none.
    EXPECT_EQ(objectResult<Me>({200, nlohmann::ordered_json::object()}).timezone, QStringLiteral("UTC"));
    EXPECT_THROW(objectResult<Me>(a), ApiDecodingError);
    EXPECT_THROW(mapResult(a), ApiDecodingError);
    EXPECT_THROW(countResult(a), ApiDecodingError);
    EXPECT_THROW(strictArrayResult<WorkspaceNote>(a), ApiTypeError);
    EXPECT_THROW(lenientArrayResult<WorkspaceNote>(a), ApiTypeError);
    for (const auto& shape : std::vector<std::function<void()>>{
             [&] { arrayOrDataResult<WorkspaceTask>(a, QStringLiteral("Unexpected tasks list payload")); },
             [&] { checkedObjectResult<WorkspaceTask>(a, QStringLiteral("Unexpected tasks list payload")); }}) {
        const TamvoClientException e = clientError(shape);
        EXPECT_EQ(e.statusCode(), 200);
        EXPECT_EQ(e.message(), QStringLiteral("Unexpected tasks list payload"));
    }
}

TEST_F(ClientTest, NonJsonSuccessIsADecodingErrorNotAClientError) {
    answer(reply(200, "OK", "<html>", "text/html"));
    EXPECT_THROW(test::run(client().get(QStringLiteral("/me"))), ApiDecodingError);
    answer(reply(201, "Created", "  "));
    EXPECT_THROW(test::run(client().get(QStringLiteral("/me"))), ApiDecodingError);
}

struct CharsetCase {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    std::optional<QString> expected;  // none: decoding error
};

class CharsetTest : public ClientTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharsetTest, BodyTextFollowsTheCharsetRule) {
    const CharsetCase& c = GetParam();
    answer(reply(200, "OK", c.body, c.contentType));
    if (!c.expected) {
        EXPECT_THROW(test::run(client().get(QStringLiteral("/me"))), ApiDecodingError);
        return;
    }
    const ApiAnswer a = test::run(client().get(QStringLiteral("/me")));
    EXPECT_EQ(QString::fromStdString(a.value.at("n").get<std::string>()), *c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ContentTypes, CharsetTest,
    ::testing::Values(
        CharsetCase{"jsonIsUtf8", "application/json", "{\"n\":\"caf\xc3\xa9\"}", QStringLiteral("café")},
        CharsetCase{"jsonUtf8Named", "application/json; charset=UTF-8", "{\"n\":\"caf\xc3\xa9\"}", QStringLiteral("café")},
        CharsetCase{"jsonStrictUtf8", "application/json", "{\"n\":\"caf\xe9\"}", std::nullopt},
        CharsetCase{"jsonLatin1Named", "application/json; charset=iso-8859-1", "{\"n\":\"caf\xe9\"}", QStringLiteral("café")},
        CharsetCase{"textIsLatin1", "text/plain", "{\"n\":\"caf\xc3\xa9\"}", QString::fromUtf8("caf\xc3\x83\xc2\xa9")},
        CharsetCase{"noTypeIsLatin1", "", "{\"n\":\"caf\xe9\"}", QStringLiteral("café")},
        CharsetCase{"unknownIsLatin1", "application/json; charset=x-martian", "{\"n\":\"caf\xc3\xa9\"}",
                    QString::fromUtf8("caf\xc3\x83\xc2\xa9")},
        CharsetCase{"quotedCharset", "text/plain; charset=\"utf-8\"", "{\"n\":\"caf\xc3\xa9\"}", QStringLiteral("café")},
        CharsetCase{"strictAscii", "application/json; charset=us-ascii", "{\"n\":\"caf\xe9\"}", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- DELETE ---------------------------------------------------------------------------------

TEST_F(ClientTest, DeleteAnswered204Succeeds) {
    answer(reply(204, "No Content", "", ""));
    EXPECT_NO_THROW(test::run(client().remove(QStringLiteral("/workspace/notes/n1"))));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "DELETE");
}

TEST_F(ClientTest, DeleteAnsweredWithPlainOkFailsToDecodeAlthoughTheServerActed) {
    answer(reply(200, "OK", "OK", "text/plain"));
    EXPECT_THROW(test::run(client().remove(QStringLiteral("/workspace/notes/n1"))), ApiDecodingError);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(ClientTest, DeleteFailureIsAClientError) {
    answer(reply(404, "Not Found", R"({"error":{"message":"No such note"}})"));
    const TamvoClientException e = clientError([&] { test::run(client().remove(QStringLiteral("/workspace/notes/n1"))); });
    EXPECT_EQ(e.statusCode(), 404);
    EXPECT_EQ(e.message(), QStringLiteral("No such note"));
}

// --- transport and lifetime -----------------------------------------------------------------

TEST_F(ClientTest, TransportFailureIsTheHttpClientsOwnError) {
    quint16 closedPort = 0;
    {
        FakeHttpServer gone;
        closedPort = gone.port();
    }
    const TamvoClient c(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort), fixedToken(QStringLiteral("t")));
    EXPECT_THROW(test::run(c.get(QStringLiteral("/me"))), ApiTransportError);
}

TEST_F(ClientTest, ACallOutlivesTheClientThatStartedIt) {
    answer(reply(200, "OK", R"({"timezone":"Europe/Paris"})"));
    auto c = std::make_unique<TamvoClient>(base(), fixedToken(QStringLiteral("t")));
    QCoro::Task<ApiAnswer> call = c->get(QStringLiteral("/me"));
    c.reset();
    EXPECT_EQ(objectResult<Me>(test::run(std::move(call))).timezone, QStringLiteral("Europe/Paris"));
}

TEST_F(ClientTest, AnAnswerCutOffOnTheWayIsATransportErrorNotAShortAnswer) {
    // The status line and half the promised body, then the connection closes.
    QTcpServer cutter;
    ASSERT_TRUE(cutter.listen(QHostAddress::LocalHost));
    QObject::connect(&cutter, &QTcpServer::newConnection, &cutter, [&cutter] {
        QTcpSocket* socket = cutter.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"id\":\"n1\"");
            socket->disconnectFromHost();
        });
    });
    const TamvoClient c(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(cutter.serverPort()), fixedToken(QStringLiteral("t")));
    EXPECT_THROW(test::run(c.get(QStringLiteral("/me"))), ApiTransportError);
}

// --- time-outs ------------------------------------------------------------------------------

// Runs the event loop, waiting for events, until `done()` holds or `ms` milliseconds passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Accepts connections, reads what comes and never answers.
class SilentServer {
public:
    SilentServer() {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { received += socket->readAll().size(); });
                ++connections;
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_server.serverPort()); }
    int connections = 0;
    qint64 received = 0;

private:
    QTcpServer _server;
};

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<void> watch(QCoro::Task<ApiAnswer> call, Outcome* outcome) {
    try {
        co_await std::move(call);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Advances the clock in one-second steps, letting the network work in between.
void advance(VirtualClock& clock, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
}

struct TimeoutCase {
    const char* name;
    std::function<QCoro::Task<ApiAnswer>(const TamvoClient&)> call;
    int quietSeconds;   // still waiting after this long
    int limitSeconds;   // failed by then
    bool idle;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class TimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutTest, ACallTheServerNeverAnswersFailsAtItsLimitWithATimeout) {
    const TimeoutCase& c = GetParam();
    SilentServer silent;
    VirtualClock clock;
    ScopedClock scoped(clock);
    const TamvoClient client(silent.base(), fixedToken(QStringLiteral("t")));
    Outcome outcome;
    QCoro::Task<void> watching = watch(c.call(client), &outcome);
    ASSERT_TRUE(waitUntil([&] { return silent.received > 0; }));
    advance(clock, c.quietSeconds);
    EXPECT_FALSE(outcome.done) << "gave up before its limit";
    advance(clock, c.limitSeconds - c.quietSeconds + 1);
    // An idle limit starts again whenever the client reports bytes on their way, and on a loaded
    // machine that report can come after the first bytes arrived: give it one more limit at most.
    for (int second = 0; c.idle && second < c.limitSeconds && !waitUntil([&] { return outcome.done; }, 50); ++second)
        advance(clock, 1);
    ASSERT_TRUE(waitUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const ApiTimeoutError& e) {
        EXPECT_EQ(e.limit(), std::chrono::seconds(c.limitSeconds));
        EXPECT_EQ(e.idle(), c.idle);
        EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "expected ApiTimeoutError, got " << e.what();
    }
    EXPECT_EQ(silent.connections, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TimeoutTest,
    ::testing::Values(
        TimeoutCase{"get", [](const TamvoClient& c) { return c.get(QStringLiteral("/workspace/notes")); }, 29, 30, false},
        TimeoutCase{"json", [](const TamvoClient& c) {
                        return c.sendJson(HttpMethod::Post, QStringLiteral("/rewrite"), nlohmann::ordered_json::object());
                    }, 29, 30, false},
        TimeoutCase{"upload", [](const TamvoClient& c) {
                        MultipartForm form;
                        form.addField(QStringLiteral("text"), QStringLiteral("hello"));
                        return c.postMultipart(QStringLiteral("/dictate/sessions"), form);
                    }, 100, 120, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientFailures, TheTextsNameTheKindOfFailureNeverARequestsContent) {
    // A time-out is a transport failure: whoever retries those retries it too.
    EXPECT_THROW(throw ApiTimeoutError(std::chrono::seconds(30), false), ApiTransportError);
    EXPECT_EQ(userFailureText(std::make_exception_ptr(ApiTimeoutError(std::chrono::seconds(30), false))),
              QStringLiteral("The server did not answer in time."));
    EXPECT_EQ(userFailureText(std::make_exception_ptr(ApiTransportError(1, QStringLiteral("refused")))),
              QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(userFailureText(std::make_exception_ptr(TamvoClientException(500, QStringLiteral("boom")))),
              QStringLiteral("The server reported an error (HTTP 500)."));
    EXPECT_EQ(userFailureText(std::make_exception_ptr(ApiDecodingError(QStringLiteral("x")))),
              QStringLiteral("The server's answer could not be read."));
    EXPECT_TRUE(failureReason(std::make_exception_ptr(ApiTypeError(QStringLiteral("The answer must be a JSON array"))))
                    .startsWith(QStringLiteral("type: ")));
    EXPECT_TRUE(failureReason(std::make_exception_ptr(TamvoClientException(503, std::nullopt))).startsWith(QStringLiteral("HTTP 503")));
}

// --- result shapes --------------------------------------------------------------------------

TEST(ResultShapes, ArraysStrictLenientAndData) {
    const nlohmann::ordered_json mixed = nlohmann::ordered_json::parse(R"([{"id":"a"},"x",3,{"id":"b"}])");
    EXPECT_THROW(strictArrayResult<WorkspaceNote>({200, mixed}), ApiTypeError);
    const auto lenient = lenientArrayResult<WorkspaceNote>({200, mixed});
    ASSERT_EQ(lenient.size(), 2u);
    EXPECT_EQ(lenient[1].id, QStringLiteral("b"));
    EXPECT_THROW(lenientArrayResult<WorkspaceNote>({200, nlohmann::ordered_json::object()}), ApiTypeError);

    const auto strict = strictArrayResult<WorkspaceNote>({200, nlohmann::ordered_json::parse(R"([{"id":"a"}])")});
    ASSERT_EQ(strict.size(), 1u);

    const QString msg = QStringLiteral("Unexpected tasks list payload");
    EXPECT_EQ(arrayOrDataResult<WorkspaceTask>({200, mixed}, msg).size(), 2u);
    EXPECT_EQ(arrayOrDataResult<WorkspaceTask>({200, nlohmann::ordered_json{{"data", mixed}}}, msg).size(), 2u);
    for (const nlohmann::ordered_json& bad : {nlohmann::ordered_json{{"tasks", mixed}}, nlohmann::ordered_json{{"data", "x"}}, nlohmann::ordered_json("x")}) {
        const TamvoClientException e = clientError([&] { arrayOrDataResult<WorkspaceTask>({202, bad}, msg); });
        EXPECT_EQ(e.statusCode(), 202);
        EXPECT_EQ(e.message(), msg);
    }
}

TEST(ResultShapes, ObjectsCountsAndMaps) {
    EXPECT_THROW(objectResult<Me>({200, nlohmann::ordered_json::array()}), ApiTypeError);
    const TamvoClientException e = clientError(
        [] { checkedObjectResult<WorkspaceTask>({201, nlohmann::ordered_json::array()}, QStringLiteral("Unexpected create-task payload")); });
    EXPECT_EQ(e.statusCode(), 201);
    EXPECT_EQ(e.message(), QStringLiteral("Unexpected create-task payload"));
    EXPECT_EQ(checkedObjectResult<WorkspaceTask>({200, nlohmann::ordered_json{{"id", "t"}}}, QString()).id, QStringLiteral("t"));

    EXPECT_EQ(countResult({200, nlohmann::ordered_json{{"undoneCount", 3}}}), 3);
    EXPECT_EQ(countResult({200, nlohmann::ordered_json::object()}), 0);
    EXPECT_THROW(countResult({200, nlohmann::ordered_json{{"undoneCount", 2.5}}}), ApiTypeError);
    EXPECT_THROW(countResult({200, nlohmann::ordered_json::array()}), ApiTypeError);

    EXPECT_EQ(mapResult({200, nlohmann::ordered_json{{"text", "hi"}}}).at("text"), "hi");
    EXPECT_THROW(mapResult({200, nlohmann::ordered_json::array()}), ApiTypeError);
}

// --- path segments --------------------------------------------------------------------------

struct SegmentCase {
    QString id;
    QByteArray encoded;
};

class SegmentTest : public ClientTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentTest, AnIdentifierStaysOneSegmentOnTheWire) {
    answer(reply(204, "No Content", "", ""));
    EXPECT_EQ(TamvoClient::pathSegment(GetParam().id).toLatin1(), GetParam().encoded);
    test::run(client().remove(QStringLiteral("/workspace/notes/") + TamvoClient::pathSegment(GetParam().id)));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/api/v1/workspace/notes/" + GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(Ids, SegmentTest,
                         ::testing::Values(SegmentCase{QStringLiteral("n_1-a.b~c"), "n_1-a.b~c"},
                                           SegmentCase{QStringLiteral("../../me"), "..%2F..%2Fme"},
                                           SegmentCase{QStringLiteral("a/b c?d#e%f"), "a%2Fb%20c%3Fd%23e%25f"},
                                           SegmentCase{QStringLiteral("é"), "%C3%A9"},
                                           SegmentCase{QStringLiteral("..."), "..."}));

TEST_F(ClientTest, EmptyAndDotIdentifiersAreRefusedBeforeAnyRequest) {
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(TamvoClient::pathSegment(id), ApiArgumentError) << id.toStdString();
    EXPECT_EQ(server.connections, 0);
}

// --- multipart ------------------------------------------------------------------------------

TEST_F(ClientTest, MultipartByHandSignsTokenFirstAndCarriesFieldsAndAudio) {
    answer(reply(200, "OK", R"({"text":"hello"})"));
    QByteArray wav("RIFF");
    for (int i = 0; i < 256; ++i) wav.append(static_cast<char>(i));
    MultipartForm form;
    form.addField(QStringLiteral("presetId"), QStringLiteral("p1"));
    form.addFieldIfNotEmpty(QStringLiteral("appLabel"), QString());
    form.addFieldIfNotEmpty(QStringLiteral("text"), std::nullopt);
    form.addFieldIfNotEmpty(QStringLiteral("selectedText"), QStringLiteral("Grüße"));
    form.addSpeech(wav);
    const ApiAnswer a = test::run(client().postMultipart(QStringLiteral("/dictate/sessions"), form));
    EXPECT_EQ(a.value.at("text"), "hello");

    ASSERT_EQ(server.requests.size(), 1);
    const RecordedRequest& r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/dictate/sessions");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    const QList<QByteArray> names = r.headerNames();
    EXPECT_LT(names.indexOf("authorization"), names.indexOf("x-request-id"));
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<test::FormPart> parts = test::parseMultipart(r.header("Content-Type"), r.body);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].header("Content-Disposition"), "form-data; name=\"presetId\"");
    EXPECT_EQ(parts[0].body, "p1");
    EXPECT_EQ(parts[1].header("Content-Disposition"), "form-data; name=\"selectedText\"");
    EXPECT_EQ(QString::fromUtf8(parts[1].body), QStringLiteral("Grüße"));
    EXPECT_EQ(parts[2].header("Content-Disposition"), "form-data; name=\"speech\"; filename=\"speech.wav\"");
    EXPECT_EQ(parts[2].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(parts[2].body, wav);
}

TEST_F(ClientTest, MultipartThroughHeadersPutsTheRequestIdFirst) {
    answer(reply(200, "OK", "{}"));
    MultipartForm form;
    form.addSpeech("RIFF");
    test::run(client().postMultipart(QStringLiteral("/me/onboarding/speech"), form, MultipartAuth::Headers));
    ASSERT_EQ(server.requests.size(), 1);
    const QList<QByteArray> names = server.requests[0].headerNames();
    EXPECT_LT(names.indexOf("x-request-id"), names.indexOf("authorization"));
    EXPECT_TRUE(server.requests[0].header("Content-Type").startsWith("multipart/form-data"));
}

TEST_F(ClientTest, MultipartFilesOnDiskAreNamedByTheirLastPathSegment) {
    answer(reply(200, "OK", R"({"status":"ready"})"));
    QTemporaryDir dir;
    const QString mic = dir.filePath(QStringLiteral("meeting-mic.m4a"));
    const QString odd = dir.filePath(QStringLiteral("a\"b.m4a"));
    for (const QString& path : {mic, odd}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'z') + path.toUtf8());
    }
    MultipartForm form;
    form.addField(QStringLiteral("meetingType"), QStringLiteral("general"));
    form.addFile(QStringLiteral("microphone"), mic);
    form.addFile(QStringLiteral("system"), odd);
    test::run(client().postMultipart(QStringLiteral("/meeting/sessions"), form));
    ASSERT_EQ(server.requests.size(), 1);
    const QList<test::FormPart> parts =
        test::parseMultipart(server.requests[0].header("Content-Type"), server.requests[0].body);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].header("Content-Disposition"), "form-data; name=\"microphone\"; filename=\"meeting-mic.m4a\"");
    EXPECT_EQ(parts[1].body, QByteArray(3000, 'z') + mic.toUtf8());
    // A quote in a file name must not end the header parameter early.
    EXPECT_EQ(parts[2].header("Content-Disposition"), "form-data; name=\"system\"; filename=\"a%22b.m4a\"");
}

TEST_F(ClientTest, MultipartWithAMissingFileFailsWithoutARequest) {
    MultipartForm form;
    form.addFile(QStringLiteral("microphone"), QStringLiteral("/nonexistent/dir/mic.m4a"));
    EXPECT_THROW(test::run(client().postMultipart(QStringLiteral("/meeting/sessions"), form)), ApiArgumentError);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(ClientTest, MultipartErrorsFollowTheMessageRule) {
    answer(reply(413, "Payload Too Large", R"({"error":"Audio too long"})"));
    MultipartForm form;
    form.addSpeech("RIFF");
    const TamvoClientException e = clientError([&] { test::run(client().postMultipart(QStringLiteral("/dictate/sessions"), form)); });
    EXPECT_EQ(e.statusCode(), 413);
    EXPECT_EQ(e.message(), QStringLiteral("Audio too long"));
}

}  // namespace
}  // namespace tamvo
