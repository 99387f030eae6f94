// The connection rules of the backend: the token before the body, a cap on what unanswered
// bodies hold together, closing after the answer when asked, requests and frames read exactly
// whatever the split of their bytes, and the WebSocket protocol on the live socket.

#include "backend_fixture.h"
#include "raw_web_socket.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tamvo::backend::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kCap = 32 * kMiB;

// One raw connection to the backend, read into `received`.
struct RawClient {
    explicit RawClient(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    int status() const {
        if (!received.startsWith("HTTP/1.")) return 0;
        return received.mid(9, 3).toInt();
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

QByteArray uploadHead(qint64 length, const QString& token) {
    return "POST /api/v1/meeting/sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() +
           "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

class TransportTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override { config.maxPendingBytes = kCap; }

    // Opens `count` uploads that announce 60 MB each and sends up to `perClient` bytes of each,
    // all at once, without finishing any. A client stops sending once answered only when
    // `stopWhenAnswered`; otherwise it goes on as a careless client would.
    std::vector<std::unique_ptr<RawClient>> openUploads(int count, qint64 perClient, const QString& token,
                                                        bool stopWhenAnswered) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < count; ++i) clients.push_back(std::make_unique<RawClient>(_port));
        for (auto& c : clients) {
            EXPECT_TRUE(c->connected());
            c->socket.write(uploadHead(60 * kMiB, token));
        }
        const QByteArray chunk(kMiB, 'x');
        std::vector<qint64> sent(clients.size(), 0);
        waitUntil(
            [&] {
                bool busy = false;
                for (std::size_t i = 0; i < clients.size(); ++i) {
                    RawClient& c = *clients[i];
                    if (c.closed || (stopWhenAnswered && c.status() != 0) || sent[i] >= perClient) continue;
                    busy = true;
                    if (c.socket.bytesToWrite() < kMiB) {
                        c.socket.write(chunk);
                        sent[i] += chunk.size();
                    }
                }
                return !busy;
            },
            60000);
        // Whatever is still under way settles.
        waitUntil([] { return false; }, 300);
        return clients;
    }
};

TEST_F(TransportTest, TenUnauthenticatedHugeUploadsAreRefusedAtTheirHeadAndHoldNothing) {
    const qint64 before = residentBytes();
    auto clients = openUploads(10, 16 * kMiB, QStringLiteral("not-a-token"), false);
    for (const auto& c : clients) {
        ASSERT_TRUE(waitUntil([&] { return c->status() != 0; }));
        EXPECT_EQ(c->status(), 401);
        EXPECT_TRUE(c->received.contains("Not signed in"));
    }
    EXPECT_EQ(_server->pendingBodyPeak(), 0);
    EXPECT_EQ(_server->pendingBodyBytes(), 0);
    // Under the address sanitizer freed blocks stay resident in its quarantine (the test's own
    // clients free 160 MB of chunks here), so only the counters above can tell there.
    if (tamvo::test::kAddressSanitized) GTEST_SKIP() << tamvo::test::kResidentMemoryUnderSanitizer;
    EXPECT_LT(residentBytes() - before, kCap);
}

TEST_F(TransportTest, UnfinishedUploadsTogetherNeverHoldMoreThanTheCap) {
    const QString token = signIn();
    auto clients = openUploads(10, 8 * kMiB, token, true);
    // What the clients sent may still sit in the system's socket buffers on a busy machine: the
    // server reads it all before the count below means anything.
    const auto answered503 = [&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->status() == 503; });
    };
    waitUntil([&] { return answered503() >= 6; }, 20000);
    int refused = 0;
    for (const auto& c : clients) {
        if (c->status() == 503) ++refused;
        else EXPECT_EQ(c->status(), 0) << c->received.left(200).constData();
    }
    // 80 MB announced and sent; the cap holds 32 MB of it.
    EXPECT_GE(refused, 6);
    EXPECT_LE(_server->pendingBodyPeak(), kCap);
    EXPECT_GT(_server->pendingBodyPeak(), 0);
    clients.clear();
    ASSERT_TRUE(waitUntil([&] { return _server->pendingBodyBytes() == 0; }));
    // Room again for the next upload.
    EXPECT_EQ(get(QStringLiteral("/workspace/notes"), token).status, 200);
}

TEST_F(TransportTest, TheTokenIsCheckedBeforeAnyBodyArrives) {
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    c.socket.write(uploadHead(1000, QStringLiteral("wrong")));
    ASSERT_TRUE(waitUntil([&] { return c.status() != 0; }));
    EXPECT_EQ(c.status(), 401);
    EXPECT_TRUE(c.received.contains("Connection: close"));
}

struct CloseCase {
    const char* name;
    QByteArray request;
    bool closes;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public TransportTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, TheConnectionClosesAfterTheAnswerWhenTheRequestAsks) {
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    c.socket.write(GetParam().request);
    ASSERT_TRUE(waitUntil([&] { return c.received.contains(R"({"ok":true})"); }));
    EXPECT_EQ(c.status(), 200);
    if (GetParam().closes) {
        EXPECT_TRUE(waitUntil([&] { return c.closed; }));
        EXPECT_TRUE(c.received.contains("Connection: close"));
        return;
    }
    // Kept alive: a second request on the same connection is answered too.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(c.closed);
    c.received.clear();
    c.socket.write("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return c.received.contains(R"({"ok":true})"); }));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseTest,
    ::testing::Values(CloseCase{"http10", "GET /api/v1/health HTTP/1.0\r\n\r\n", true},
                      CloseCase{"http11_close", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true},
                      CloseCase{"http10_keep_alive", "GET /api/v1/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
                      CloseCase{"http11", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, AnUnmaskedClientFrameEndsTheLiveSocket) {
    const QString token = signIn();
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    c.socket.write("GET /api/v1/assistant/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
                   token.toUtf8() + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return c.received.contains("\r\n\r\n"); }));
    ASSERT_TRUE(c.received.startsWith("HTTP/1.1 101")) << c.received.constData();
    c.received.clear();

    // A masked ping is answered with a pong carrying the same bytes.
    const QByteArray mask = QByteArray::fromHex("01020304");
    QByteArray payload("ab");
    for (int i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
    c.socket.write(QByteArray::fromHex("8982") + mask + payload);
    ASSERT_TRUE(waitUntil([&] { return c.received.contains(QByteArray::fromHex("8a02") + "ab"); }));
    EXPECT_FALSE(c.closed);

    c.socket.write(QByteArray::fromHex("8902") + "ab");
    ASSERT_TRUE(waitUntil([&] { return c.closed; }));
    // Closed with "protocol error" (1002), and the frame got no pong.
    EXPECT_TRUE(c.received.contains(QByteArray::fromHex("880203ea")));
    EXPECT_EQ(c.received.count(QByteArray::fromHex("8a02")), 1);
}

// ---- requests whatever the split of their bytes ----------------------------------------------

// Cuts `bytes` into pieces at the given positions, in order.
QList<QByteArray> cutAt(const QByteArray& bytes, const QList<qsizetype>& cuts) {
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        pieces.append(bytes.mid(from, cut - from));
        from = cut;
    }
    pieces.append(bytes.mid(from));
    return pieces;
}

// Sends each piece on its own and lets it arrive before the next.
void sendPieces(QTcpSocket& socket, const QList<QByteArray>& pieces) {
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.flush();
        waitUntil([&] { return socket.bytesToWrite() == 0; });
        waitUntil([] { return false; }, 30);
    }
}

TEST_F(TransportTest, ARequestSplitAnywhereIsReadWhole) {
    const QString token = signIn();
    const QByteArray body = R"({"title":"Split apart"})";
    const QByteArray request = "POST /api/v1/workspace/notes HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               "Authorization: Bearer " + token.toUtf8() + "\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    // Cuts inside the request line, inside the blank line that ends the head, right after it,
    // and inside the body.
    const QList<QList<qsizetype>> cases = {{1}, {headEnd + 1}, {headEnd + 2, headEnd + 3}, {headEnd + 4}, {request.size() - 1},
                                           {5, 40, headEnd + 1, headEnd + 10}};
    for (const QList<qsizetype>& cuts : cases) {
        RawClient c(_port);
        ASSERT_TRUE(c.connected());
        sendPieces(c.socket, cutAt(request, cuts));
        ASSERT_TRUE(waitUntil([&] { return c.received.contains("Split apart"); })) << c.received.constData();
        EXPECT_TRUE(c.status() == 200 || c.status() == 201) << c.received.left(100).constData();
    }
    // Byte by byte.
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < request.size(); ++i) everyByte.append(i);
    sendPieces(c.socket, cutAt(request, everyByte));
    ASSERT_TRUE(waitUntil([&] { return c.received.contains("Split apart"); }));
}

TEST_F(TransportTest, RequestsSentAheadAreAnsweredInOrder) {
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    const QByteArray health = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray missing = "GET /api/v1/no-such-thing HTTP/1.1\r\nHost: x\r\n\r\n";
    c.socket.write(health + missing + health);
    ASSERT_TRUE(waitUntil([&] { return c.received.count("HTTP/1.1 ") == 3 && c.received.endsWith("{\"ok\":true}"); }))
        << c.received.constData();
    const qsizetype first = c.received.indexOf("HTTP/1.1 200");
    const qsizetype second = c.received.indexOf("HTTP/1.1 404");
    const qsizetype third = c.received.indexOf("HTTP/1.1 200", second);
    EXPECT_TRUE(first == 0 && second > first && third > second) << c.received.constData();
}

TEST_F(TransportTest, ManyBlankLinesBeforeARequestAre400) {
    RawClient c(_port);
    ASSERT_TRUE(c.connected());
    c.socket.write(QByteArray(100 * 1024, '\n'));
    ASSERT_TRUE(waitUntil([&] { return c.status() != 0; }));
    EXPECT_EQ(c.status(), 400);
    EXPECT_TRUE(waitUntil([&] { return c.closed; }));

    // A couple of blank lines after a body are allowed.
    RawClient polite(_port);
    ASSERT_TRUE(polite.connected());
    polite.socket.write("\r\n\r\nGET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return polite.received.contains(R"({"ok":true})"); }));
    EXPECT_EQ(polite.status(), 200);
}

TEST_F(TransportTest, RequestsThatNeedNoTokenTakeOnlyASmallBody) {
    const QByteArray big(100 * 1024, 'x');
    // A public route sent as multipart, an unknown route, the feed and a path outside the API.
    for (const QByteArray& target :
         {QByteArray("/api/v1/desktop-auth/begin"), QByteArray("/api/v1/no-such-route"), QByteArray("/feed/x.json"), QByteArray("/elsewhere")}) {
        RawClient c(_port);
        ASSERT_TRUE(c.connected());
        c.socket.write("POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                       QByteArray::number(big.size()) + "\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return c.status() != 0; })) << target.constData();
        EXPECT_EQ(c.status(), 413) << target.constData();
        EXPECT_EQ(_server->pendingBodyPeak(), 0);
    }
    // A small one still reaches its route.
    const HttpResult small = send("POST", QStringLiteral("/no-such-route"), "{}", "application/json");
    EXPECT_EQ(small.status, 404);
}

class IdleTest : public TransportTest {
protected:
    void configure(BackendConfig& config) override { config.idleTimeout = std::chrono::milliseconds(300); }
};

TEST_F(IdleTest, AConnectionThatSendsNothingIsClosed) {
    RawClient silent(_port);
    ASSERT_TRUE(silent.connected());
    RawClient halfway(_port);
    ASSERT_TRUE(halfway.connected());
    halfway.socket.write("GET /api/v1/health HTTP/1.1\r\nHo");
    EXPECT_TRUE(waitUntil([&] { return silent.closed && halfway.closed; }));
    EXPECT_TRUE(waitUntil([&] { return _server->connectionCount() == 0; }));

    // One that keeps talking stays.
    RawClient busy(_port);
    ASSERT_TRUE(busy.connected());
    for (int i = 0; i < 4; ++i) {
        busy.received.clear();
        busy.socket.write("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return busy.received.contains(R"({"ok":true})"); }));
        waitUntil([] { return false; }, 150);
    }
    EXPECT_FALSE(busy.closed);
}

// ---- the live socket -------------------------------------------------------------------------

class OpeningSplitTest : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpeningSplitTest, AnOpeningInPiecesIsAnswered) {
    const QString token = signIn();
    RawWebSocket ws(_port);
    ASSERT_TRUE(ws.connected());
    const QByteArray opening = RawWebSocket::opening(token);
    const qsizetype cut = GetParam() >= 0 ? GetParam() : opening.size() + GetParam();
    sendPieces(ws.socket, cutAt(opening, {cut}));
    ASSERT_TRUE(ws.upgraded()) << ws.received.constData();
    EXPECT_FALSE(ws.waitForText("ready").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, OpeningSplitTest, ::testing::Values(1, 4, 20, 60, -4, -3, -2, -1));

TEST_F(TransportTest, LargeFramesSplitAtRandomBytesArriveWhole) {
    const QString token = signIn();
    std::mt19937 random(20240611);
    // About ten seconds of 16 kHz audio; no recognizer runs here, so the answer after a whole
    // message says the recognizer is missing, and one after a misread message names the length.
    QByteArray audio(320 * 1024, Qt::Uninitialized);
    for (char& byte : audio) byte = char(random());
    for (int round = 0; round < 3; ++round) {
        RawWebSocket ws(_port);
        ASSERT_TRUE(ws.connected());
        ws.write(RawWebSocket::opening(token));
        ASSERT_TRUE(ws.upgraded());
        ASSERT_FALSE(ws.waitForText("ready").isEmpty());
        const QByteArray announce =
            R"({"type":"utterance","speechBytes":)" + QByteArray::number(audio.size()) + R"(,"speechMime":"audio/wav"})";
        QByteArray wire = RawWebSocket::frame(1, announce, true, quint32(random()));
        // The audio as one message: one frame in the first round, then in fragments.
        qsizetype at = 0;
        while (at < audio.size()) {
            const qsizetype size = round == 0 ? audio.size() : std::min<qsizetype>(audio.size() - at, 1 + random() % 90000);
            const bool last = at + size == audio.size();
            wire += RawWebSocket::frame(at == 0 ? 2 : 0, audio.mid(at, size), last, quint32(random()));
            // A ping between fragments is allowed.
            if (!last && round == 2) wire += RawWebSocket::frame(9, "p", true, quint32(random()));
            at += size;
        }
        ws.writeInPieces(wire, random, 40000);
        const QByteArray error = ws.waitForText("error");
        ASSERT_FALSE(error.isEmpty()) << "round " << round;
        EXPECT_FALSE(error.contains("announced")) << error.constData();
        EXPECT_FALSE(ws.closed);
    }
}

struct FrameFault {
    const char* name;
    QByteArray frames;
    int closeCode;
};
void PrintTo(const FrameFault& f, std::ostream* os) { *os << f.name; }

class FrameFaultTest : public TransportTest, public ::testing::WithParamInterface<FrameFault> {};

TEST_P(FrameFaultTest, AFrameThatBreaksTheProtocolClosesTheSocket) {
    const QString token = signIn();
    RawWebSocket ws(_port);
    ASSERT_TRUE(ws.connected());
    ws.write(RawWebSocket::opening(token));
    ASSERT_TRUE(ws.upgraded());
    ASSERT_FALSE(ws.waitForText("ready").isEmpty());
    ws.write(GetParam().frames);
    EXPECT_EQ(ws.waitForClose(), GetParam().closeCode);
    EXPECT_TRUE(ws.closed);
}

QByteArray withFirstByte(QByteArray frame, char first) {
    frame[0] = first;
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FrameFaultTest,
    ::testing::Values(FrameFault{"reserved_bit", withFirstByte(RawWebSocket::frame(1, "{}"), char(0xC1)), 1002},
                      FrameFault{"continuation_first", RawWebSocket::frame(0, "{}"), 1002},
                      FrameFault{"unknown_opcode", RawWebSocket::frame(3, "{}"), 1002},
                      FrameFault{"long_ping", RawWebSocket::frame(9, QByteArray(126, 'p')), 1002},
                      FrameFault{"fragmented_ping", RawWebSocket::frame(9, "p", false), 1002},
                      FrameFault{"new_message_inside_one", RawWebSocket::frame(1, "{", false) + RawWebSocket::frame(1, "}"), 1002},
                      FrameFault{"not_utf8", RawWebSocket::frame(1, "\xff\xfe{}"), 1007},
                      FrameFault{"close_echoed", RawWebSocket::frame(8, QByteArray::fromHex("03e8")), 1000},
                      FrameFault{"close_application_code_echoed", RawWebSocket::frame(8, QByteArray::fromHex("0bb8")), 3000},
                      // Close codes no endpoint may send: below the range, reserved, or for use
                      // inside an endpoint only.
                      FrameFault{"close_999", RawWebSocket::frame(8, QByteArray::fromHex("03e7")), 1002},
                      FrameFault{"close_1004", RawWebSocket::frame(8, QByteArray::fromHex("03ec")), 1002},
                      FrameFault{"close_1005", RawWebSocket::frame(8, QByteArray::fromHex("03ed")), 1002},
                      FrameFault{"close_1006", RawWebSocket::frame(8, QByteArray::fromHex("03ee")), 1002},
                      FrameFault{"close_1015", RawWebSocket::frame(8, QByteArray::fromHex("03f7")), 1002},
                      FrameFault{"close_2999", RawWebSocket::frame(8, QByteArray::fromHex("0bb7")), 1002},
                      FrameFault{"close_5000", RawWebSocket::frame(8, QByteArray::fromHex("1388")), 1002},
                      FrameFault{"close_reason_not_utf8", RawWebSocket::frame(8, QByteArray::fromHex("03e8ff")), 1007}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, ASocketWithoutATokenIsClosedAndWhatItSendsIsNotKept) {
    RawWebSocket ws(_port);
    ASSERT_TRUE(ws.connected());
    ws.write(RawWebSocket::opening(QStringLiteral("wrong")));
    ASSERT_TRUE(ws.upgraded());
    EXPECT_TRUE(ws.waitForText("error").contains("Not signed in"));
    // Sent after the close: read past and dropped.
    ws.write(RawWebSocket::frame(2, QByteArray(2 * 1024 * 1024, 'a')));
    EXPECT_EQ(ws.waitForClose(), 4401);
    EXPECT_TRUE(ws.closed);
}

TEST_F(TransportTest, AnOpeningForAnotherPathIsClosedAsNoSuchSocket) {
    RawWebSocket ws(_port);
    ASSERT_TRUE(ws.connected());
    ws.write(RawWebSocket::opening({}, "/api/v1/elsewhere"));
    ASSERT_TRUE(ws.upgraded());
    EXPECT_EQ(ws.waitForClose(), 1008);
}

}  // namespace
}  // namespace tamvo::backend::test
