// Clients that do not read, send slowly or hold the server's connections: what the backend holds
// for them stays within its budget, they are held back or closed, and the health check and signing
// in still get through.

#include "backend_fixture.h"
#include "raw_web_socket.h"
#include "speech/speech.h"

#include <QFile>
#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamvo::backend::test {
namespace test_slow_clients {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;

// A client on a plain socket that reads only when told: what the server sends meanwhile waits in
// the system's buffers, as for a client that does not read. Its own buffers are small, so that it
// feels the server's back-pressure soon.
class SilentClient {
public:
    explicit SilentClient(quint16 port) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16 * 1024;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NONBLOCK);
    }
    ~SilentClient() { ::close(_fd); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    bool connected() const { return _connected; }
    // Writes what the system takes of `bytes` from `from` on; answers how many went.
    qsizetype offer(const QByteArray& bytes, qsizetype from) {
        const ssize_t sent = ::send(_fd, bytes.constData() + from, size_t(bytes.size() - from), MSG_NOSIGNAL);
        return sent > 0 ? qsizetype(sent) : 0;
    }
    // Reads what arrived; `closed` tells whether the server ended the connection.
    QByteArray take() {
        QByteArray out;
        char chunk[64 * 1024];
        while (true) {
            const ssize_t got = ::recv(_fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                out.append(chunk, got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
            return out;
        }
    }
    bool closed = false;

private:
    int _fd = -1;
    bool _connected = false;
};

// Offers `bytes` while the server's loop runs, until all went or nothing more went for a while;
// answers how many went.
qsizetype offerUntilHeld(SilentClient& client, const QByteArray& bytes) {
    qsizetype at = 0;
    int idleRounds = 0;
    while (at < bytes.size() && idleRounds < 50) {
        const qsizetype went = client.offer(bytes, at);
        at += went;
        idleRounds = went > 0 ? 0 : idleRounds + 1;
        waitUntil([] { return false; }, 20);
    }
    return at;
}

// Counts `pattern` in a stream read in pieces, a match split between two pieces included.
class StreamCount {
public:
    explicit StreamCount(QByteArray pattern) : _pattern(std::move(pattern)) {}
    void add(const QByteArray& piece) {
        _tail += piece;
        _count += _tail.count(_pattern);
        // What is kept cannot hold a whole match, so none is counted twice.
        _tail = _tail.right(_pattern.size() - 1);
    }
    qsizetype count() const { return _count; }

private:
    QByteArray _pattern;
    QByteArray _tail;
    qsizetype _count = 0;
};

QByteArray repeated(const QByteArray& request, int times) {
    QByteArray out;
    out.reserve(request.size() * times);
    for (int i = 0; i < times; ++i) out += request;
    return out;
}

class SlowClientTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override { config.maxPendingBytes = kBudget; }
    static constexpr qint64 kBudget = 2 * kMiB;
};

TEST_F(SlowClientTest, AClientThatNeverReadsItsAnswersIsNoLongerRead) {
    // Requests sent ahead on one connection, none of whose answers is read.
    const QByteArray request = "GET /api/v1/no-such-thing HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray flood = repeated(request, 400000);
    SilentClient client(_port);
    ASSERT_TRUE(client.connected());
    const qsizetype sent = offerUntilHeld(client, flood);
    // The server stopped reading once a little of the answers waited, so the client's sending
    // stopped too, long before the end, and the server holds little.
    EXPECT_LT(sent, flood.size());
    EXPECT_LT(_server->heldPeak(), 512 * kKiB);
    // Once the client reads, every request that went is answered.
    const qsizetype expected = sent / request.size();
    StreamCount answers("HTTP/1.1 404");
    ASSERT_TRUE(waitUntil([&] {
        answers.add(client.take());
        return answers.count() >= expected || client.closed;
    }, 120000)) << answers.count() << " of " << expected;
    EXPECT_EQ(answers.count(), expected);
    EXPECT_FALSE(client.closed);
}

TEST_F(SlowClientTest, UnreadAnswersCountInTheBudgetWhileTheHealthCheckAndSigningInGoOn) {
    const QString token = signIn();
    // A notes list of about 200 KB.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(sendJson("POST", QStringLiteral("/workspace/notes"),
                           {{"title", "Note " + std::to_string(i)}, {"body", std::string(10 * kKiB, 'n')}}, token)
                      .status,
                  201);
    }
    const QByteArray list = "GET /api/v1/workspace/notes HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
    std::vector<std::unique_ptr<SilentClient>> readers;
    for (int i = 0; i < 30; ++i) {
        readers.push_back(std::make_unique<SilentClient>(_port));
        ASSERT_TRUE(readers.back()->connected());
        ASSERT_EQ(readers.back()->offer(repeated(list, 20), 0), list.size() * 20);
    }
    // The unread lists spend the budget; then what is not reserved is refused.
    ASSERT_TRUE(waitUntil([&] { return _server->heldBytes() > kBudget; }, 30000)) << _server->heldBytes();
    EXPECT_EQ(get(QStringLiteral("/workspace/notes"), token).status, 503);
    EXPECT_EQ(get(QStringLiteral("/health"), {}).status, 200);
    EXPECT_EQ(sendJson("POST", QStringLiteral("/desktop-auth/begin"),
                       {{"challenge", sha256Hex("v").toStdString()}, {"client", "macos"}, {"label", "Busy"}}, {})
                  .status,
              200);
    // Past the budget only the answer that crossed it is held, and the refusals.
    EXPECT_LT(_server->heldPeak(), kBudget + 512 * kKiB);
    readers.clear();
    ASSERT_TRUE(waitUntil([&] { return _server->heldBytes() == 0; }));
    EXPECT_EQ(get(QStringLiteral("/workspace/notes"), token).status, 200);
}

TEST_F(SlowClientTest, UnfinishedHeadsCountInTheBudget) {
    // Heads that never end, 60 KB each: more of them than the budget holds.
    const QByteArray head = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(60 * kKiB, 'p');
    std::vector<std::unique_ptr<RawWebSocket>> clients;
    for (int i = 0; i < 60; ++i) {
        clients.push_back(std::make_unique<RawWebSocket>(_port));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->write(head);
    }
    const auto refused = [&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->received.startsWith("HTTP/1.1 503"); });
    };
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->socket.bytesToWrite() == 0; }) &&
               refused() >= 60 - kBudget / (60 * kKiB);
    }, 30000)) << refused();
    // Past the budget by one read at most (counted as the buffer it grew, which may be twice its
    // 64 KB), and the small heads that are always read.
    EXPECT_LE(_server->heldPeak(), kBudget + 2 * 64 * kKiB + 60 * 4 * kKiB);
    // A small head still gets through.
    EXPECT_EQ(get(QStringLiteral("/health"), {}).status, 200);
    clients.clear();
    EXPECT_TRUE(waitUntil([&] { return _server->heldBytes() == 0; }));
}

// A body counts in the budget with all the room it is given from its head on, not as it fills: one
// that fits is held at its full length before a byte of it came, one that does not is refused at
// once, and the health check still goes through.
TEST_F(SlowClientTest, ABodyCountsWithAllItsRoomFromItsHead) {
    const QString token = signIn();
    const auto uploadHead = [&](qint64 length) {
        return "POST /api/v1/meeting/sessions HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() +
               "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    };
    RawWebSocket fits(_port);
    ASSERT_TRUE(fits.connected());
    fits.write(uploadHead(kBudget * 3 / 4));
    ASSERT_TRUE(waitUntil([&] { return _server->heldBytes() >= kBudget * 3 / 4; })) << _server->heldBytes();
    RawWebSocket passes(_port);
    ASSERT_TRUE(passes.connected());
    passes.write(uploadHead(kBudget / 2));
    ASSERT_TRUE(waitUntil([&] { return passes.received.contains("\r\n\r\n"); })) << "no answer to a body that cannot fit";
    EXPECT_TRUE(passes.received.startsWith("HTTP/1.1 503")) << passes.received.constData();
    EXPECT_EQ(get(QStringLiteral("/health"), {}).status, 200);
    EXPECT_TRUE(fits.received.isEmpty()) << fits.received.constData();
    EXPECT_LE(_server->heldPeak(), kBudget);
}

class HeadTimeTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override { config.headTimeout = std::chrono::milliseconds(500); }
};

TEST_F(HeadTimeTest, AHeadMustBeCompleteInTimeHoweverItsBytesTrickle) {
    RawWebSocket slow(_port);
    ASSERT_TRUE(slow.connected());
    const QByteArray head = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 's');
    // A byte every 50 ms, each well within the idle time.
    qsizetype at = 0;
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &trickle, [&] {
        if (at < head.size()) slow.write(head.mid(at++, 1));
    });
    trickle.start(50);
    waitUntil([&] { return slow.closed || !slow.received.isEmpty(); }, 20000);
    trickle.stop();
    EXPECT_TRUE(slow.received.startsWith("HTTP/1.1 408")) << slow.received.constData();
    EXPECT_TRUE(waitUntil([&] { return slow.closed; }));
    EXPECT_LT(at, head.size());
    // A head that comes in time is served.
    EXPECT_EQ(get(QStringLiteral("/health"), {}).status, 200);
}

struct Malformed {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedHeadTest : public BackendFixture, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedHeadTest, BytesThatCannotBecomeARequestAreAnsweredAtOnce) {
    RawWebSocket client(_port);
    ASSERT_TRUE(client.connected());
    client.write(GetParam().bytes);
    // Well before the head time or the idle time.
    ASSERT_TRUE(waitUntil([&] { return client.closed; }, 5000)) << client.received.constData();
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 400")) << client.received.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Heads, MalformedHeadTest,
    ::testing::Values(
        // The start of a TLS hello, sent to the plain port.
        Malformed{"tls_hello", QByteArray::fromHex("16030100f5010000f10303") + QByteArray(40, '\x11')},
        Malformed{"bare_lf", "GET /api/v1/health HTTP/1.1\nHost: x\n\n"},
        Malformed{"bare_lf_in_headers", "GET /api/v1/health HTTP/1.1\r\nHost: x\nAccept: */*\r\n"},
        Malformed{"bare_cr", "GET /api/v1/health HTTP/1.1\rHost: x"},
        Malformed{"nul_in_a_header", QByteArray("GET /api/v1/health HTTP/1.1\r\nHost: x") + '\0' + "y\r\n"},
        Malformed{"not_a_request_line", "HELLO THERE\r\n"},
        Malformed{"two_spaces", "GET  /api/v1/health HTTP/1.1\r\n"},
        Malformed{"http2_preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the live socket -------------------------------------------------------------------------

class LiveSlowClientTest : public SlowClientTest {
protected:
    // A live socket, open and ready.
    std::unique_ptr<RawWebSocket> openLive(const QString& token) {
        auto socket = std::make_unique<RawWebSocket>(_port);
        EXPECT_TRUE(socket->connected());
        socket->write(RawWebSocket::opening(token));
        EXPECT_TRUE(socket->upgraded());
        EXPECT_FALSE(socket->waitForText("ready").isEmpty());
        return socket;
    }
    // A live socket opened by a client that reads only when told.
    std::unique_ptr<SilentClient> openSilently(const QString& token) {
        auto client = std::make_unique<SilentClient>(_port);
        EXPECT_TRUE(client->connected());
        const QByteArray opening = RawWebSocket::opening(token);
        EXPECT_EQ(client->offer(opening, 0), opening.size());
        QByteArray answer;
        EXPECT_TRUE(waitUntil([&] {
            answer += client->take();
            return answer.contains("\"ready\"");
        }));
        return client;
    }
};

TEST_F(LiveSlowClientTest, PingsWhosePongsAreNeverReadStopBeingRead) {
    const QString token = signIn();
    auto client = openSilently(token);
    const QByteArray ping = RawWebSocket::frame(9, QByteArray(125, 'p'));
    const QByteArray flood = repeated(ping, 200000);
    const qsizetype sent = offerUntilHeld(*client, flood);
    EXPECT_LT(sent, flood.size());
    EXPECT_LT(_server->heldPeak(), 512 * kKiB);
    // Once the client reads, every ping that went is answered, and the socket carries on.
    StreamCount pongs(QByteArray::fromHex("8a7d") + QByteArray(125, 'p'));
    ASSERT_TRUE(waitUntil([&] {
        pongs.add(client->take());
        return pongs.count() >= sent / ping.size() || client->closed;
    }, 120000)) << pongs.count() << " of " << sent / ping.size();
    EXPECT_FALSE(client->closed);
}

TEST_F(LiveSlowClientTest, MessagesHalfSentCountInTheBudget) {
    const QString token = signIn();
    // Binary messages announced at 30 MB, each sent a megabyte at a time and never finished.
    std::vector<std::unique_ptr<RawWebSocket>> sockets;
    const QByteArray frame = RawWebSocket::frame(2, QByteArray(30 * kMiB, 'a'));
    constexpr qsizetype kFrameHead = 14;
    for (int i = 0; i < 4; ++i) {
        sockets.push_back(openLive(token));
        sockets.back()->write(frame.left(kFrameHead));
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& s : sockets) {
            if (!s->closed) s->write(frame.mid(kFrameHead + round * kMiB, kMiB));
        }
        waitUntil([&] {
            return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s->closed || s->socket.bytesToWrite() == 0; });
        });
    }
    // 12 MB sent against a 2 MB budget: the sockets that would pass it are closed with "try again later".
    const auto closed = [&] { return std::count_if(sockets.begin(), sockets.end(), [](const auto& s) { return s->closed; }); };
    ASSERT_TRUE(waitUntil([&] { return closed() >= 2; })) << closed();
    for (auto& s : sockets) {
        if (s->closed) {
            EXPECT_EQ(s->waitForClose(), 1013);
        }
    }
    // Past the budget by one read at most (64 KB), counted as the buffer it grew, which may be twice that.
    EXPECT_LE(_server->heldPeak(), kBudget + 2 * 64 * kKiB);
    sockets.clear();
    EXPECT_TRUE(waitUntil([&] { return _server->heldBytes() == 0; }));
}

// A message counts with all the room it is given from its frame's head on: one whose room does not
// fit is refused at once with "try again later", before a byte of it came.
TEST_F(LiveSlowClientTest, AMessageCountsWithAllItsRoomFromItsFramesHead) {
    const QString token = signIn();
    const auto fits = openLive(token);
    constexpr qsizetype kFrameHead = 14;
    fits->write(RawWebSocket::frame(2, QByteArray(kBudget * 3 / 4, 'a')).left(kFrameHead));
    ASSERT_TRUE(waitUntil([&] { return _server->heldBytes() >= kBudget * 3 / 4; })) << _server->heldBytes();
    const auto passes = openLive(token);
    passes->write(RawWebSocket::frame(2, QByteArray(kBudget / 2, 'a')).left(kFrameHead));
    EXPECT_EQ(passes->waitForClose(), 1013);
    EXPECT_FALSE(fits->closed);
    EXPECT_LE(_server->heldPeak(), kBudget);
}

// A recognizer that never answers, so that a session stays busy with the first utterance.
class LiveBusyTest : public LiveSlowClientTest {
protected:
    void configure(BackendConfig& config) override {
        LiveSlowClientTest::configure(config);
        QFile script(_dir->filePath(QStringLiteral("recognizer")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec sleep 600\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        config.recognizerPath = script.fileName();
    }
};

TEST_F(LiveBusyTest, MessagesSentWhileTheSessionIsBusyWaitInTheClientsBuffers) {
    const QString token = signIn();
    auto client = openSilently(token);
    const QByteArray wav = Speech::wavFromPcm(QByteArray(3200, '\0'));
    const QByteArray utterance = RawWebSocket::frame(1, R"({"type":"utterance","speechBytes":)" + QByteArray::number(wav.size()) + "}") +
                                 RawWebSocket::frame(2, wav);
    ASSERT_EQ(client->offer(utterance, 0), utterance.size());
    // Typed words that must wait for the transcript before them: far more than the session keeps.
    const QByteArray typed = RawWebSocket::frame(1, R"({"type":"utterance","text":")" + QByteArray(8 * kKiB, 'w') + "\"}");
    const QByteArray flood = repeated(typed, 2000);
    const qsizetype sent = offerUntilHeld(*client, flood);
    EXPECT_LT(sent, flood.size());
    EXPECT_LT(_server->heldPeak(), 3 * kMiB / 2);
    client->take();
    EXPECT_FALSE(client->closed);
}

class LiveIdleTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override { config.idleTimeout = std::chrono::milliseconds(600); }
};

TEST_F(LiveIdleTest, ASilentSocketIsPingedThenClosedWhileOneThatAnswersStays) {
    const QString token = signIn();
    RawWebSocket silent(_port);
    RawWebSocket answering(_port);
    for (RawWebSocket* ws : {&silent, &answering}) {
        ASSERT_TRUE(ws->connected());
        ws->write(RawWebSocket::opening(token));
        ASSERT_TRUE(ws->upgraded());
        ASSERT_FALSE(ws->waitForText("ready").isEmpty());
    }
    int pongs = 0;
    const auto answerPings = [&] {
        for (qsizetype i = 0; i < answering.frames.size(); ++i) {
            if (answering.frames[i].opcode != 9) continue;
            answering.write(RawWebSocket::frame(10, answering.frames[i].payload));
            answering.frames.removeAt(i--);
            ++pongs;
        }
    };
    EXPECT_TRUE(waitUntil([&] {
        answerPings();
        return silent.closed;
    }));
    EXPECT_TRUE(std::any_of(silent.frames.begin(), silent.frames.end(), [](const ServerFrame& f) { return f.opcode == 9; }));
    EXPECT_EQ(silent.waitForClose(), 1001);
    // The answering socket outlives several idle times.
    waitUntil([&] {
        answerPings();
        return answering.closed || pongs >= 4;
    }, 10000);
    EXPECT_GE(pongs, 4);
    EXPECT_FALSE(answering.closed);
}

// ---- connections past the limit --------------------------------------------------------------

class ConnectionLimitTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override { config.maxConnections = kMax; }
    static constexpr int kMax = 4;
    static constexpr int kReserved = 16;
};

TEST_F(ConnectionLimitTest, PastTheLimitOnlyTheHealthCheckAndSigningInAreServed) {
    const QString token = signIn();
    std::vector<std::unique_ptr<RawWebSocket>> held;
    for (int i = 0; i < kMax; ++i) {
        held.push_back(std::make_unique<RawWebSocket>(_port));
        ASSERT_TRUE(held.back()->connected());
    }
    ASSERT_TRUE(waitUntil([&] { return _server->connectionCount() == kMax; }));
    struct Case {
        QByteArray request;
        int status;
    };
    const QByteArray auth = "Authorization: Bearer " + token.toUtf8() + "\r\n";
    const QByteArray begin = R"({"challenge":")" + sha256Hex("v") + R"(","client":"macos","label":"Past the limit"})";
    const std::vector<Case> cases = {
        {"GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"POST /api/v1/desktop-auth/begin HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
             QByteArray::number(begin.size()) + "\r\n\r\n" + begin,
         200},
        {"GET /api/v1/workspace/notes HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n", 503},
        {RawWebSocket::opening(token), 503},
    };
    for (const Case& c : cases) {
        RawWebSocket extra(_port);
        ASSERT_TRUE(extra.connected());
        extra.write(c.request);
        ASSERT_TRUE(waitUntil([&] { return extra.received.contains("\r\n\r\n") || extra.closed; })) << c.request.constData();
        EXPECT_TRUE(extra.received.startsWith("HTTP/1.1 " + QByteArray::number(c.status))) << extra.received.constData();
    }
    // The reserve all taken by health checks that stay open: each further one is answered at once,
    // the open connection idle longest (a silent one held from the start) closing to make room.
    int most = 0;
    std::vector<std::unique_ptr<RawWebSocket>> reserve;
    const auto answered = [&](const RawWebSocket& c) {
        most = std::max(most, _server->connectionCount());
        return c.received.contains(R"({"ok":true})");
    };
    for (int i = 0; i < kReserved + 2; ++i) {
        reserve.push_back(std::make_unique<RawWebSocket>(_port));
        ASSERT_TRUE(reserve.back()->connected());
        reserve.back()->write("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return answered(*reserve.back()); })) << i;
    }
    EXPECT_TRUE(waitUntil([&] { return held[0]->closed && held[1]->closed; }));
    EXPECT_FALSE(held[2]->closed || held[3]->closed) << "closed before it was the one idle longest";
    EXPECT_FALSE(std::any_of(reserve.begin(), reserve.end(), [](const auto& c) { return c->closed; }));
    EXPECT_EQ(_server->closedForRoom(), 2);
    EXPECT_LE(most, kMax + kReserved);
}

// Connections that open and say nothing, more of them than the server has places: the health
// check and signing in still get through, each at once, however long the silent ones stay.
TEST_F(ConnectionLimitTest, SilentConnectionsPastAllPlacesNeverKeepTheHealthCheckOut) {
    std::vector<std::unique_ptr<RawWebSocket>> silent;
    for (int i = 0; i < kMax + kReserved + 10; ++i) {
        silent.push_back(std::make_unique<RawWebSocket>(_port));
        ASSERT_TRUE(silent.back()->connected());
    }
    ASSERT_TRUE(waitUntil([&] { return _server->connectionCount() == kMax + kReserved && _server->closedForRoom() >= 10; }))
        << _server->connectionCount() << " open, " << _server->closedForRoom() << " closed for room";
    const QByteArray begin = R"({"challenge":")" + sha256Hex("v") + R"(","client":"macos","label":"Past every place"})";
    const QList<QByteArray> requests = {
        "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /api/v1/desktop-auth/begin HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(begin.size()) + "\r\n\r\n" + begin,
    };
    for (int round = 0; round < 3; ++round) {
        for (const QByteArray& request : requests) {
            RawWebSocket client(_port);
            ASSERT_TRUE(client.connected());
            client.write(request);
            // Well before the silent ones' idle time (a minute) would free a place.
            EXPECT_TRUE(waitUntil([&] { return client.received.contains("\r\n\r\n") || client.closed; }))
                << request.left(40).constData();
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.constData();
        }
    }
    EXPECT_LE(_server->connectionCount(), kMax + kReserved);
}

}  // namespace test_slow_clients
}  // namespace tamvo::backend::test
