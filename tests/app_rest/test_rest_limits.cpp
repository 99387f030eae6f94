// What the client reads of an answer: a cap per kind of call, and JSON that nests too deeply;
// each gives a clear error and nothing crashes.

#include "api/answer_limits.h"
#include "api/models/meeting_models.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "rest_test_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <exception>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamvo {
namespace test_rest_limits {

using test::run;
using test::ScriptedResponse;

constexpr qint64 kMiB = 1024 * 1024;

class LimitTest : public ::testing::Test {
protected:
    TamvoClient client() const {
        return TamvoClient(server.origin() + QStringLiteral("/api/v1"), test::fixedToken(QStringLiteral("tok")));
    }
    void answerAll(const ScriptedResponse& r) {
        server.handler = [r](const test::RecordedRequest&) { return r; };
    }
    // The failure of `call`, which must fail.
    template <typename Call>
    static std::exception_ptr failureOf(Call call) {
        try {
            call();
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the call did not fail";
        return {};
    }

    test::FakeHttpServer server;
};

// A JSON list of notes of about `bytes`.
QByteArray notesOf(qint64 bytes) {
    const QByteArray note = R"({"id":"n","title":")" + QByteArray(1000, 'x') + R"("},)";
    QByteArray out = "[";
    while (out.size() < bytes) out += note;
    out.chop(1);
    return out + "]";
}

TEST_F(LimitTest, AnAnswerAnnouncedPastTheCapFailsClearly) {
    answerAll(ScriptedResponse::json(notesOf(answer_limits::kJsonBytes + kMiB)));
    const std::exception_ptr failure = failureOf([&] { run(client().listNotes()); });
    try {
        std::rethrow_exception(failure);
    } catch (const ApiAnswerTooLargeError& e) {
        EXPECT_EQ(e.limitBytes(), answer_limits::kJsonBytes);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("32 MB"))) << e.what();
    } catch (...) {
        FAIL() << "not a too-large error: " << failureReason(failure).toStdString();
    }
    EXPECT_EQ(userFailureText(failure), QStringLiteral("The server's answer was too large to read."));
}

TEST_F(LimitTest, AStreamedAnswerWithoutALengthStopsAtTheCap) {
    ScriptedResponse r;
    r.headers = {{"Content-Type", "application/json"}};
    const QByteArray piece = notesOf(kMiB - 2).mid(1) + ',';
    r.chunks.append("[");
    for (qint64 sent = 0; sent <= answer_limits::kJsonBytes + 4 * kMiB; sent += piece.size()) r.chunks.append(piece);
    r.chunks.append(R"({"id":"last"}])");
    answerAll(r);
    EXPECT_THROW(run(client().listNotes()), ApiAnswerTooLargeError);
}

// An answer that never ends, sent from a thread of its own as fast as the loopback takes it, up
// to a ceiling far past the cap; counts what it sent.
class EndlessAnswer {
public:
    EndlessAnswer() {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~EndlessAnswer() {
        ::shutdown(_listener, SHUT_RDWR);
        if (_thread.joinable()) _thread.join();
        ::close(_listener);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // Waits for the answer to end (the client went, or the ceiling was reached); the bytes sent.
    qint64 sent() {
        if (_thread.joinable()) _thread.join();
        return _sent;
    }

    static constexpr qint64 kCeiling = 1024LL * 1024 * 1024;

private:
    void serve() {
        const int connection = ::accept(_listener, nullptr, nullptr);
        if (connection < 0) return;
        char request[4096];
        // The request's head (no body comes with a GET).
        QByteArray head;
        while (!head.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(connection, request, sizeof request, 0);
            if (got <= 0) break;
            head.append(request, got);
        }
        const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "1\r\n[\r\n";
        ::send(connection, start.constData(), size_t(start.size()), MSG_NOSIGNAL);
        QByteArray notes;
        while (notes.size() < kMiB) notes += R"({"id":"n","title":"endless"},)";
        const QByteArray chunk = QByteArray::number(notes.size(), 16) + "\r\n" + notes + "\r\n";
        while (_sent < kCeiling) {
            const ssize_t went = ::send(connection, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (went <= 0) break;
            _sent += went;
        }
        ::close(connection);
    }

    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
    qint64 _sent = 0;
};

TEST(AnswerCapAtSpeed, AnEndlessAnswerAtLoopbackSpeedIsTakenNoFurtherThanTheCap) {
    EndlessAnswer server;
    const TamvoClient client(server.origin() + QStringLiteral("/api/v1"), test::fixedToken(QStringLiteral("tok")));
    EXPECT_THROW(run(client.listNotes()), ApiAnswerTooLargeError);
    // The network layer read only as fast as the client took the bytes: what went before the
    // client dropped the connection is the cap and the system's buffers, not what the server could
    // have sent meanwhile.
    EXPECT_LT(server.sent(), answer_limits::kJsonBytes + 16 * kMiB);
}

TEST_F(LimitTest, AnAnswerUnderTheCapIsRead) {
    answerAll(ScriptedResponse::json(notesOf(4 * kMiB)));
    EXPECT_GT(run(client().listNotes()).size(), 1000u);
}

TEST_F(LimitTest, AnUploadsAnswerHasItsOwnCap) {
    answerAll(ScriptedResponse::json(R"({"id":"m","title":")" + QByteArray(answer_limits::kUploadBytes, 'x') + R"("})"));
    MeetingSessionUpload upload;
    upload.audioPath = test::writeTempFile(QStringLiteral("meeting.m4a"), "audio");
    try {
        run(client().createMeetingSession(upload));
        FAIL() << "expected a failure";
    } catch (const ApiAnswerTooLargeError& e) {
        EXPECT_EQ(e.limitBytes(), answer_limits::kUploadBytes);
    }
}

TEST_F(LimitTest, AStreamedAssistantTurnPastTheCapFails) {
    ScriptedResponse r;
    r.headers = {{"Content-Type", "application/x-ndjson"}};
    const QByteArray line = R"({"type":"assistant","text":")" + QByteArray(kMiB, 'y') + "\"}\n";
    for (qint64 sent = 0; sent <= answer_limits::kUploadBytes; sent += line.size()) r.chunks.append(line);
    r.chunks.append(R"({"type":"done"})");
    answerAll(r);
    EXPECT_THROW(run(client().assistant(std::nullopt, QStringLiteral("hi"), std::nullopt)), ApiAnswerTooLargeError);
}

QByteArray nested(int depth, const QByteArray& open, const QByteArray& close) {
    return open.repeated(depth) + close.repeated(depth);
}

TEST_F(LimitTest, DeeplyNestedAnswersAreRefusedWithoutRecursing) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"arrays", nested(100000, "[", "]")},
        {"objects", nested(100000, R"({"a":)", "}").replace(QByteArray("{\"a\":}"), QByteArray("{\"a\":1}"))},
        {"just_past_the_limit", nested(257, "[", "]")},
        {"deep_after_a_string", R"({"title":"]]]]\"]]]","links":)" + nested(300, "[", "]") + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerAll(ScriptedResponse::json(c.body));
        const std::exception_ptr failure = failureOf([&] { run(client().getGraphData()); });
        try {
            std::rethrow_exception(failure);
        } catch (const ApiDecodingError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nests"))) << e.what();
        } catch (...) {
            ADD_FAILURE() << failureReason(failure).toStdString();
        }
    }
    // A deep error answer still fails with its status.
    answerAll(ScriptedResponse::json(nested(100000, "[", "]"), 500, "Internal Server Error"));
    try {
        run(client().getGraphData());
        FAIL() << "expected a failure";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 500);
    }
    // Nesting up to the limit is read, and brackets inside strings do not count.
    answerAll(ScriptedResponse::json(R"({"nodes":[],"links":[],"deep":)" + nested(200, "[", "]") + "}"));
    EXPECT_NO_THROW(run(client().getGraphData()));
    answerAll(ScriptedResponse::json(R"([{"id":"n","title":")" + QByteArray(100000, '[') + R"(\"{"}])"));
    const std::vector<WorkspaceNote> notes = run(client().listNotes());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title.size(), 100002);
}

TEST(ModelDepthTest, AMeetingWithADeeplyNestedTranscriptFailsClearly) {
    // Built without the parser, as any caller could.
    nlohmann::ordered_json transcript = nlohmann::ordered_json::array();
    for (int i = 0; i < 1000000; ++i) {
        nlohmann::ordered_json outer = nlohmann::ordered_json::array();
        outer.push_back(std::move(transcript));
        transcript = std::move(outer);
    }
    nlohmann::ordered_json meeting = {{"id", "m"}, {"summary", "s"}};
    meeting["transcript"] = nlohmann::ordered_json::object();
    meeting["transcript"]["text"] = std::move(transcript);
    EXPECT_THROW(MeetingItem::fromJson(meeting), ApiTypeError);
    meeting["transcript"] = nlohmann::ordered_json::object({{"text", nlohmann::ordered_json::array({nlohmann::ordered_json::array()})}});
    EXPECT_NO_THROW(MeetingItem::fromJson(meeting));
}

}  // namespace test_rest_limits
}  // namespace tamvo
