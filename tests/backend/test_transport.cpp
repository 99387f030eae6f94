// The connection rules of the backend: the token before the body, a cap on what unanswered
// bodies hold together, closing after the answer when asked, and masked frames on the live socket.

#include "backend_fixture.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::backend::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kCap = 32 * kMiB;

// Runs the event loop, waiting for events, until `done()` holds or `ms` milliseconds passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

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
#if !defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer freed blocks stay resident in its quarantine (the test's own
    // clients free 160 MB of chunks here), so only the counters above can tell there.
    EXPECT_LT(residentBytes() - before, kCap);
#else
    (void)before;
#endif
}

TEST_F(TransportTest, UnfinishedUploadsTogetherNeverHoldMoreThanTheCap) {
    const QString token = signIn();
    auto clients = openUploads(10, 8 * kMiB, token, true);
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

}  // namespace
}  // namespace tamvo::backend::test
