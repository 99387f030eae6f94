// The backend program itself: what it holds in memory while unauthenticated clients send huge
// bodies, and that it ends at once on SIGTERM.

#include "raw_web_socket.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace tamvo::backend::test {
namespace test_backend_process {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kCapMiB = 32;

// The backend program on a free port with its own data folder.
class BackendProgram {
public:
    bool start() {
        if (!_dir.isValid()) return false;
        _process.setProgram(QStringLiteral(TAMVO_BACKEND_PROGRAM));
        _process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), _dir.path(),
                               QStringLiteral("--max-pending-mb"), QString::number(kCapMiB)});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(10000)) return false;
        static const QRegularExpression listening(QStringLiteral(R"(127\.0\.0\.1:(\d+)/)"));
        QByteArray out;
        waitUntil([&] {
            out += _process.readAllStandardOutput();
            return out.contains('\n') || _process.state() != QProcess::Running;
        });
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        _port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return _port != 0;
    }
    ~BackendProgram() {
        if (_process.state() == QProcess::Running) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    quint16 port() const { return _port; }
    QProcess& process() { return _process; }

    // "VmRSS" (now) or "VmHWM" (the peak so far) of the program, in bytes.
    qint64 memory(const QByteArray& field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    quint16 _port = 0;
};

// One socket of the system's TCP table (IPv4).
struct TcpEntry {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    bool listening = false;
    // Bytes received and not yet read by the socket's owner; for a listening socket, the
    // connections not yet accepted.
    qint64 unread = 0;
};

std::vector<TcpEntry> tcpTable() {
    std::vector<TcpEntry> entries;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields[1].contains(':')) continue;
        TcpEntry entry;
        entry.localPort = quint16(fields[1].split(':').value(1).toUInt(nullptr, 16));
        entry.remotePort = quint16(fields[2].split(':').value(1).toUInt(nullptr, 16));
        entry.listening = fields[3] == "0A";
        entry.unread = fields[4].split(':').value(1).toLongLong(nullptr, 16);
        entries.push_back(entry);
    }
    return entries;
}

// A client that announces a body and sends it in 1 MB pieces until it is answered or cut off.
struct Uploader {
    Uploader(quint16 port, QByteArray head, qint64 length) : head(std::move(head)), length(length) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Queues more of the body when the socket has room; false once this client is done.
    bool pump(const QByteArray& chunk) {
        if (closed || sent >= length) return false;
        if (socket.state() != QAbstractSocket::ConnectedState) return true;
        if (!headSent) {
            socket.write(head);
            headSent = true;
        }
        if (socket.bytesToWrite() < 2 * kMiB) {
            const qint64 piece = std::min<qint64>(chunk.size(), length - sent);
            socket.write(chunk.constData(), piece);
            sent += piece;
        }
        return true;
    }
    int status() const { return received.startsWith("HTTP/1.") ? received.mid(9, 3).toInt() : 0; }

    QTcpSocket socket;
    QByteArray head;
    qint64 length;
    qint64 sent = 0;
    bool headSent = false;
    QByteArray received;
    bool closed = false;
};

struct RouteKind {
    const char* name;
    QByteArray requestLine;
    QByteArray extraHeaders;
    int status;
};
void PrintTo(const RouteKind& k, std::ostream* os) { *os << k.name; }

class BackendProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_program.start()); }
    BackendProgram _program;
};

TEST_F(BackendProgramTest, UnauthenticatedHugeBodiesHoldNoMemory) {
    if (tamvo::test::kAddressSanitized) GTEST_SKIP() << tamvo::test::kResidentMemoryUnderSanitizer;
    const std::vector<RouteKind> kinds = {
        {"token_route_without_token", "POST /api/v1/meeting/sessions HTTP/1.1", "Authorization: Bearer nope\r\n", 401},
        {"public_route_as_multipart", "POST /api/v1/desktop-auth/begin HTTP/1.1", "", 413},
        {"unknown_route", "POST /api/v1/no/such/route HTTP/1.1", "", 413},
        {"feed", "POST /feed/release.json HTTP/1.1", "", 413},
        {"outside_the_api", "PUT /upload HTTP/1.1", "", 413},
    };
    const qint64 length = 60 * kMiB;
    const QByteArray chunk(kMiB, 'x');
    const qint64 baseline = _program.memory("VmRSS");
    ASSERT_GT(baseline, 0);
    for (const RouteKind& kind : kinds) {
        std::vector<std::unique_ptr<Uploader>> clients;
        for (int i = 0; i < 10; ++i) {
            const QByteArray head = kind.requestLine + "\r\nHost: 127.0.0.1\r\n" + kind.extraHeaders +
                                    "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                                    QByteArray::number(length) + "\r\n\r\n";
            clients.push_back(std::make_unique<Uploader>(_program.port(), head, length));
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                bool busy = false;
                for (auto& c : clients) busy = c->pump(chunk) || busy;
                return !busy;
            },
            120000))
            << kind.name;
        for (auto& c : clients) {
            ASSERT_TRUE(waitUntil([&] { return c->status() != 0 || c->closed; })) << kind.name;
            if (c->status() != 0) {
                EXPECT_EQ(c->status(), kind.status) << kind.name;
            }
        }
        const qint64 peak = _program.memory("VmHWM");
        std::printf("%s: peak %lld MB over a start of %lld MB\n", kind.name, peak / kMiB, baseline / kMiB);
        EXPECT_LT(peak - baseline, (kCapMiB + 16) * kMiB) << kind.name << ": peak " << peak / kMiB << " MB";
    }
    // Whatever the connections took goes back once they are gone.
    EXPECT_TRUE(waitUntil([&] { return _program.memory("VmRSS") - baseline < 16 * kMiB; }))
        << "resident " << _program.memory("VmRSS") / kMiB << " MB, at the start " << baseline / kMiB << " MB";
}

TEST_F(BackendProgramTest, UnfinishedHeadsHoldNoMoreThanTheBudgetAndTheirMemoryGoesBack) {
    if (tamvo::test::kAddressSanitized) GTEST_SKIP() << tamvo::test::kResidentMemoryUnderSanitizer;
    const qint64 baseline = _program.memory("VmRSS");
    ASSERT_GT(baseline, 0);
    // Heads that never end, 60 KB each, half as many again as the budget holds.
    const QByteArray head = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(60 * 1024, 'p');
    std::vector<std::unique_ptr<RawWebSocket>> clients;
    for (int i = 0; i < int(3 * kCapMiB * kMiB / 2 / head.size()); ++i) {
        clients.push_back(std::make_unique<RawWebSocket>(_program.port()));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->write(head);
    }
    // Every head went, and those past the budget were refused.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->socket.bytesToWrite() == 0; }) &&
               std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->received.startsWith("HTTP/1.1 503"); }) >=
                   qsizetype(clients.size()) / 4;
    }, 60000));
    const qint64 peak = _program.memory("VmHWM");
    std::printf("heads: peak %lld MB over a start of %lld MB\n", peak / kMiB, baseline / kMiB);
    EXPECT_LT(peak - baseline, (kCapMiB + 16) * kMiB) << "peak " << peak / kMiB << " MB";
    clients.clear();
    EXPECT_TRUE(waitUntil([&] { return _program.memory("VmRSS") - baseline < 16 * kMiB; }))
        << "resident " << _program.memory("VmRSS") / kMiB << " MB, at the start " << baseline / kMiB << " MB";
}

TEST(BackendProgramOptions, OutOfRangeNumbersAreRefused) {
    struct Case {
        QString option;
        QString value;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("--max-pending-mb"), QStringLiteral("0")},
        {QStringLiteral("--max-pending-mb"), QStringLiteral("-5")},
        {QStringLiteral("--max-pending-mb"), QStringLiteral("1048577")},
        // Multiplied to bytes, this would wrap around to a small or negative budget.
        {QStringLiteral("--max-pending-mb"), QStringLiteral("17592186044417")},
        {QStringLiteral("--max-pending-mb"), QStringLiteral("lots")},
        {QStringLiteral("--idle-timeout-s"), QStringLiteral("0")},
        {QStringLiteral("--idle-timeout-s"), QStringLiteral("86401")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QProcess program;
        program.start(QStringLiteral(TAMVO_BACKEND_PROGRAM),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.path(), c.option, c.value});
        ASSERT_TRUE(program.waitForFinished(10000)) << c.option.toStdString() << ' ' << c.value.toStdString();
        EXPECT_EQ(program.exitCode(), 2) << c.option.toStdString() << ' ' << c.value.toStdString();
        EXPECT_TRUE(program.readAllStandardError().contains(("invalid " + c.option + " '" + c.value + "'").toUtf8()))
            << c.option.toStdString() << ' ' << c.value.toStdString();
    }
}

TEST_F(BackendProgramTest, SigtermEndsTheProgramWithConnectionsOpen) {
    // An idle connection, one halfway through a head and one halfway through a body.
    RawWebSocket idle(_program.port());
    RawWebSocket halfHead(_program.port());
    RawWebSocket halfBody(_program.port());
    ASSERT_TRUE(idle.connected() && halfHead.connected() && halfBody.connected());
    halfHead.write("GET /api/v1/hea");
    halfBody.write("POST /api/v1/desktop-auth/begin HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a\":");
    // The server has taken all three and read what they sent: each is where the test means it to be.
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<TcpEntry> table = tcpTable();
        const auto taken = [&](const QTcpSocket& client) {
            return std::any_of(table.begin(), table.end(), [&](const TcpEntry& e) {
                return e.localPort == _program.port() && e.remotePort == client.localPort() && e.unread == 0;
            });
        };
        const bool queued = std::any_of(table.begin(), table.end(), [&](const TcpEntry& e) {
            return e.localPort == _program.port() && e.listening && e.unread > 0;
        });
        return !queued && taken(idle.socket) && taken(halfHead.socket) && taken(halfBody.socket) &&
               halfHead.socket.bytesToWrite() == 0 && halfBody.socket.bytesToWrite() == 0;
    }));
    _program.process().terminate();
    ASSERT_TRUE(waitUntil([&] { return _program.process().state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(_program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(_program.process().exitCode(), 0);
}

}  // namespace test_backend_process
}  // namespace tamvo::backend::test
