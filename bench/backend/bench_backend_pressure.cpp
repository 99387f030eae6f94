// Clients that do not read, send slowly or hold connections, against the built tamvo-backend
// process: what the backend holds (its resident memory, from /proc) must stay within its
// --max-pending-mb budget, come back once the clients go, and the health check and signing in
// must go on answering. Each scenario starts a backend of its own on a free loopback port:
//
//   unread-unknown   one connection sends requests to an unknown route ahead, never reading
//   unread-notes     twenty signed-in connections ask for a 126 KB notes list again and again,
//                    never reading
//   unread-pongs     a live socket sends pings and never reads the pongs
//   slow-heads       4,000 connections each send 63 KB of a request head that never ends, then a
//                    byte every 20 s
//   live-held        60 live sockets each send 31 MB of a 32 MB message and stop
//   idle-live        1,063 live sockets stay silent on a backend whose descriptor limit is 1,024
//   idle-open        1,000 connections open and send nothing on a backend whose descriptor limit
//                    is 1,024, each opened again as soon as the server closes it, for 75 s (past
//                    the idle close at 60 s)
//
// For each it prints the backend's resident memory at the start, its peak and what it holds once
// the clients are gone, the slowest health check meanwhile and whether a sign-in went through,
// and a verdict: the peak over the start within the budget (plus the connections' own objects and
// socket buffers, up to 32 KB each, which the budget leaves out: their number is bounded by the
// descriptor limit; and 4 MB for what the server's own work meanwhile, the health checks' among
// it, leaves to the allocator),
// the memory back within 16 MB of the start, every health check answered within a second. Exits 1
// when a scenario fails.
//
// Usage: bench_backend_pressure [--budget-mb 256] [--seconds 20] [scenario...]
//                               [--backend <tamvo-backend>]

#include "client_frame.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr qint64 kMiB = 1024 * 1024;
// What an open connection's own objects and socket buffers take, outside the budget (about 10 KB
// for an idle one).
constexpr qint64 kConnectionBytes = 32 * 1024;
// What the server's own work during a scenario may add, beside what it holds for the clients.
constexpr double kOwnWorkMiB = 4;
// Resident memory the allocator may keep once the clients are gone.
constexpr qint64 kKeptAfterMiB = 16;
// Past this the whole run is abandoned: the bench must always end.
constexpr int kWatchdogSeconds = 900;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// ---- plain sockets -------------------------------------------------------------------------

int connectTo(quint16 port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (!blocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sends what the system takes now; answers how many bytes went (-1 once the connection is gone).
qint64 offer(int fd, const QByteArray& bytes, qint64 from) {
    const ssize_t sent = ::send(fd, bytes.constData() + from, size_t(bytes.size() - from), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

// Whether the server ended the connection (reads and drops what arrived).
bool endedByServer(int fd) {
    char chunk[4096];
    while (true) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) continue;
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// One whole exchange on a connection of its own, with a time limit; the answer, or empty.
QByteArray exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000) {
    const int fd = connectTo(port, true);
    if (fd < 0) return {};
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char chunk[16384];
        while (true) {
            const qsizetype headEnd = answer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                static const QRegularExpression lengthHeader(QStringLiteral("(?i)content-length: *(\\d+)"));
                const auto m = lengthHeader.match(QString::fromLatin1(answer.left(headEnd)));
                if (m.hasMatch() && answer.size() - headEnd - 4 >= m.captured(1).toLongLong()) break;
            }
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            answer.append(chunk, got);
        }
    }
    ::close(fd);
    return answer;
}

int statusOf(const QByteArray& answer) { return answer.startsWith("HTTP/1.") ? answer.mid(9, 3).toInt() : 0; }

QByteArray bodyOf(const QByteArray& answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

QByteArray jsonRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body, const QByteArray& token = {}) {
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty()) request += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty()) request += "Content-Type: application/json\r\n";
    return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The sign-in handshake, approving as the browser would; the token, or empty.
QByteArray signIn(quint16 port) {
    const QByteArray verifier = "bench-verifier-0123456789abcdef0123456789abcdef";
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toHex();
    const QByteArray begun = exchange(port, jsonRequest("POST", "/api/v1/desktop-auth/begin",
                                                        R"({"challenge":")" + challenge + R"(","client":"macos","label":"Bench"})"));
    if (statusOf(begun) != 200) return {};
    const nlohmann::json b = nlohmann::json::parse(bodyOf(begun).toStdString(), nullptr, false);
    if (!b.is_object()) return {};
    const QByteArray state = QByteArray::fromStdString(b.value("state", std::string()));
    const QByteArray form = "state=" + QUrl::toPercentEncoding(QString::fromLatin1(state)) + "&decision=approve";
    const QByteArray approve = "POST /api/v1/desktop-auth/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               QByteArray::number(form.size()) + "\r\n\r\n" + form;
    if (statusOf(exchange(port, approve)) != 303) return {};
    const QByteArray exchanged = exchange(port, jsonRequest("POST", "/api/v1/desktop-auth/exchange",
                                                            R"({"state":")" + state + R"(","verifier":")" + verifier + R"("})"));
    const nlohmann::json e = nlohmann::json::parse(bodyOf(exchanged).toStdString(), nullptr, false);
    return e.is_object() ? QByteArray::fromStdString(e.value("token", std::string())) : QByteArray();
}

// A masked client frame.
QByteArray frame(int opcode, const QByteArray& payload, bool fin = true) {
    return tamvo::backend::test::maskedClientFrame(opcode, payload, fin, 0x12345678);
}

// Opens the live socket on a connection of its own and waits for its "ready"; the descriptor
// (non-blocking), or -1 when the server refused it.
int openLive(quint16 port, const QByteArray& token) {
    const int fd = connectTo(port, true);
    if (fd < 0) return -1;
    const QByteArray opening = "GET /api/v1/assistant/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray answer;
    if (::send(fd, opening.constData(), size_t(opening.size()), MSG_NOSIGNAL) == opening.size()) {
        char chunk[4096];
        while (!answer.contains("\"ready\"") && !(answer.startsWith("HTTP/1.1 ") && !answer.startsWith("HTTP/1.1 101") &&
                                                 answer.contains("\r\n\r\n"))) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            answer.append(chunk, got);
        }
    }
    if (!answer.contains("\"ready\"")) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// ---- the backend -----------------------------------------------------------------------------

class Backend {
public:
    Backend(const QString& program, qint64 budgetMb, int descriptorLimit) {
        _process.setProgram(program);
        _process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), _dir.path(),
                               QStringLiteral("--max-pending-mb"), QString::number(budgetMb)});
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (descriptorLimit > 0) {
            _process.setChildProcessModifier([descriptorLimit] {
                const rlimit limit{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        _process.start();
        if (!_process.waitForStarted(10000) || !_process.waitForReadyRead(20000)) return;
        static const QRegularExpression listening(QStringLiteral(R"(127\.0\.0\.1:(\d+)/)"));
        const auto m = listening.match(QString::fromUtf8(_process.readAllStandardOutput()));
        _port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }
    ~Backend() {
        _process.terminate();
        if (!_process.waitForFinished(5000)) _process.kill();
        _process.waitForFinished(5000);
    }
    quint16 port() const { return _port; }
    bool running() const { return _process.state() == QProcess::Running; }
    // "VmRSS" (now) or "VmHWM" (the peak so far), in MiB.
    double memory(const char* field) const {
        FILE* status = std::fopen(QStringLiteral("/proc/%1/status").arg(_process.processId()).toUtf8().constData(), "r");
        if (!status) return -1;
        char line[256];
        double value = -1;
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atof(line + length + 1) / 1024.0;
        }
        std::fclose(status);
        return value;
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    quint16 _port = 0;
};

// Asks /health every 250 ms on a thread of its own while a scenario runs.
class HealthProbe {
public:
    explicit HealthProbe(quint16 port) : _port(port), _thread([this] { run(); }) {}
    ~HealthProbe() { stop(); }
    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    double slowestMs() const { return _slowestMs; }
    int failures() const { return _failures; }
    int asked() const { return _asked; }

private:
    void run() {
        while (!_stop) {
            const auto start = SteadyClock::now();
            const QByteArray answer = exchange(_port, "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            const double ms = secondsSince(start) * 1000;
            ++_asked;
            if (statusOf(answer) != 200) ++_failures;
            _slowestMs = std::max(_slowestMs.load(), ms);
            for (int i = 0; i < 25 && !_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    quint16 _port;
    std::atomic<bool> _stop{false};
    std::atomic<double> _slowestMs{0};
    std::atomic<int> _failures{0};
    std::atomic<int> _asked{0};
    std::thread _thread;
};

struct Result {
    std::string name;
    double startMiB = 0;
    double peakMiB = 0;
    double afterMiB = 0;
    double slowestHealthMs = 0;
    int healthFailures = 0;
    int peakConnections = 0;
    bool signedIn = true;
    std::string note;
};

struct Options {
    QString backend = QStringLiteral(TAMVO_BACKEND_PATH);
    qint64 budgetMb = 256;
    int seconds = 20;
};

// Runs `load` against a fresh backend; `load` gets the port and a function to call once it has
// prepared (signed in, stored notes), where the start's memory is taken, and answers a note for
// the report. The clients it opened are gone when it returns.
using Load = std::function<std::string(quint16, const std::function<void()>& prepared)>;
Result runScenario(const std::string& name, const Options& options, int descriptorLimit, int peakConnections, const Load& load) {
    Result result;
    result.name = name;
    result.peakConnections = peakConnections;
    Backend backend(options.backend, options.budgetMb, descriptorLimit);
    if (backend.port() == 0) {
        result.note = "the backend did not start";
        result.healthFailures = 1;
        return result;
    }
    result.startMiB = backend.memory("VmRSS");
    HealthProbe probe(backend.port());
    result.note = load(backend.port(), [&] { result.startMiB = backend.memory("VmRSS"); });
    result.peakMiB = backend.memory("VmHWM");
    // What the clients took goes back once they are gone.
    const auto settle = SteadyClock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        result.afterMiB = backend.memory("VmRSS");
    } while (result.afterMiB - result.startMiB > kKeptAfterMiB && secondsSince(settle) < 10);
    probe.stop();
    result.slowestHealthMs = probe.slowestMs();
    result.healthFailures = probe.failures() + (backend.running() ? 0 : 1);
    return result;
}

// Sends `stream` on `fd` for `seconds` whenever the system takes it; answers the bytes that went.
qint64 pushFor(const std::vector<int>& fds, const QByteArray& stream, double seconds) {
    std::vector<qint64> at(fds.size(), 0);
    qint64 total = 0;
    const auto start = SteadyClock::now();
    while (secondsSince(start) < seconds) {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLOUT, 0});
        ::poll(polls.data(), polls.size(), 100);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (at[i] < 0 || !(polls[i].revents & POLLOUT)) continue;
            const qint64 went = offer(fds[i], stream, at[i]);
            if (went < 0) {
                at[i] = -1;
                continue;
            }
            total += went;
            at[i] = (at[i] + went) % stream.size();
        }
    }
    return total;
}

std::string megabytes(qint64 bytes) { return std::to_string(bytes / kMiB) + " MB"; }

Result unreadUnknown(const Options& o) {
    return runScenario("unread-unknown", o, 0, 1, [&](quint16 port, const std::function<void()>&) {
        QByteArray stream;
        while (stream.size() < kMiB) stream += "GET /api/v1/no/such/route HTTP/1.1\r\nHost: x\r\n\r\n";
        const int fd = connectTo(port, false);
        const qint64 sent = pushFor({fd}, stream, o.seconds);
        ::close(fd);
        return "sent " + megabytes(sent) + " of requests in " + std::to_string(o.seconds) + " s";
    });
}

Result unreadNotes(const Options& o) {
    Result r = runScenario("unread-notes", o, 0, 20, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        const QByteArray token = signIn(port);
        if (token.isEmpty()) return "no sign-in";
        // About 126 KB of notes.
        for (int i = 0; i < 120; ++i) {
            exchange(port, jsonRequest("POST", "/api/v1/workspace/notes",
                                       R"({"title":"Note )" + QByteArray::number(i) + R"(","body":")" + QByteArray(950, 'n') + "\"}",
                                       token));
        }
        const QByteArray list = exchange(port, jsonRequest("GET", "/api/v1/workspace/notes", {}, token));
        prepared();
        QByteArray stream;
        const QByteArray request = "GET /api/v1/workspace/notes HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        while (stream.size() < 256 * 1024) stream += request;
        std::vector<int> fds;
        for (int i = 0; i < 20; ++i) fds.push_back(connectTo(port, false));
        const qint64 sent = pushFor(fds, stream, o.seconds);
        for (const int fd : fds) ::close(fd);
        return "list of " + std::to_string(bodyOf(list).size() / 1024) + " KB, " + std::to_string(sent / request.size()) +
               " requests went";
    });
    return r;
}

Result unreadPongs(const Options& o) {
    return runScenario("unread-pongs", o, 0, 1, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        const QByteArray token = signIn(port);
        const int fd = token.isEmpty() ? -1 : openLive(port, token);
        if (fd < 0) return "no live socket";
        prepared();
        QByteArray stream;
        while (stream.size() < kMiB) stream += frame(9, QByteArray(125, 'p'));
        const qint64 sent = pushFor({fd}, stream, o.seconds);
        ::close(fd);
        return "sent " + megabytes(sent) + " of pings";
    });
}

Result slowHeads(const Options& o) {
    return runScenario("slow-heads", o, 0, 4000, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        prepared();
        const QByteArray head = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(63 * 1024, 'p');
        std::vector<int> fds;
        std::vector<qint64> at;
        for (int i = 0; i < 4000; ++i) {
            const int fd = connectTo(port, false);
            if (fd < 0) break;
            fds.push_back(fd);
            at.push_back(0);
        }
        const auto start = SteadyClock::now();
        int ended = 0;
        double allEndedAt = -1;
        double nextTrickle = 0;
        std::vector<bool> gone(fds.size(), false);
        // The heads, then a byte every 20 s, until the server ended every connection.
        while (secondsSince(start) < 45 && ended < int(fds.size())) {
            const bool trickle = secondsSince(start) >= nextTrickle;
            if (trickle) nextTrickle += 20;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (gone[i]) continue;
                if (at[i] < head.size()) {
                    const qint64 went = offer(fds[i], head, at[i]);
                    if (went > 0) at[i] += went;
                } else if (trickle) {
                    offer(fds[i], "p", 0);
                }
                if (endedByServer(fds[i])) {
                    gone[i] = true;
                    ++ended;
                }
            }
            if (ended == int(fds.size())) allEndedAt = secondsSince(start);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const int fd : fds) ::close(fd);
        return std::to_string(fds.size()) + " connections, " + std::to_string(ended) + " ended by the server" +
               (allEndedAt >= 0 ? " (all by " + std::to_string(int(allEndedAt)) + " s)" : "");
    });
}

Result liveHeld(const Options& o) {
    return runScenario("live-held", o, 0, 60, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        const QByteArray token = signIn(port);
        if (token.isEmpty()) return "no sign-in";
        prepared();
        const QByteArray message = frame(2, QByteArray(32 * kMiB, 'a'));
        const qint64 part = 14 + 31 * kMiB;
        std::vector<int> fds;
        for (int i = 0; i < 60; ++i) {
            const int fd = openLive(port, token);
            if (fd >= 0) fds.push_back(fd);
        }
        std::vector<qint64> at(fds.size(), 0);
        int closed = 0;
        const auto start = SteadyClock::now();
        while (secondsSince(start) < o.seconds) {
            bool busy = false;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (at[i] < 0 || at[i] >= part) continue;
                busy = true;
                const qint64 went = ::send(fds[i], message.constData() + at[i], size_t(part - at[i]), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (went > 0) at[i] += went;
                if ((went < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || endedByServer(fds[i])) {
                    at[i] = -1;
                    ++closed;
                }
            }
            if (!busy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Those still open hold their part for a moment more.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (const int fd : fds) ::close(fd);
        return std::to_string(fds.size()) + " sockets, " + std::to_string(closed) + " closed by the server";
    });
}

Result idleLive(const Options& o) {
    constexpr int kLimit = 1024;
    Result r = runScenario("idle-live", o, kLimit, 1063, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        const QByteArray token = signIn(port);
        if (token.isEmpty()) return "no sign-in";
        prepared();
        std::vector<int> fds;
        int refused = 0;
        for (int i = 0; i < 1063; ++i) {
            const int fd = openLive(port, token);
            if (fd >= 0) {
                fds.push_back(fd);
            } else {
                ++refused;
            }
        }
        // Signing in goes on while the sockets stay silent.
        const bool signedIn = !signIn(port).isEmpty();
        const auto start = SteadyClock::now();
        int closed = 0;
        std::vector<bool> gone(fds.size(), false);
        while (secondsSince(start) < 75 && closed < int(fds.size())) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!gone[i] && endedByServer(fds[i])) {
                    gone[i] = true;
                    ++closed;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (const int fd : fds) ::close(fd);
        return std::to_string(fds.size()) + " open, " + std::to_string(refused) + " refused, " + std::to_string(closed) +
               " closed idle within 75 s, sign-in " + (signedIn ? "went through" : "FAILED");
    });
    r.signedIn = r.note.find("FAILED") == std::string::npos;
    return r;
}

Result idleOpen(const Options& o) {
    constexpr int kLimit = 1024;
    constexpr int kClients = 1000;
    Result r = runScenario("idle-open", o, kLimit, kClients, [&](quint16 port, const std::function<void()>& prepared) -> std::string {
        prepared();
        std::vector<int> fds;
        for (int i = 0; i < kClients; ++i) fds.push_back(connectTo(port, false));
        const auto start = SteadyClock::now();
        int reopened = 0;
        int signIns = 0;
        int signedIn = 0;
        double nextSignIn = 5;
        while (secondsSince(start) < 75) {
            for (int& fd : fds) {
                if (fd >= 0 && !endedByServer(fd)) continue;
                if (fd >= 0) ::close(fd);
                fd = connectTo(port, false);
                ++reopened;
            }
            // Signing in goes on meanwhile, every 15 s.
            if (secondsSince(start) >= nextSignIn) {
                nextSignIn += 15;
                ++signIns;
                if (!signIn(port).isEmpty()) ++signedIn;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
        return std::to_string(kClients) + " silent connections held for 75 s, " + std::to_string(reopened) +
               " opened again after the server closed them; sign-in " + std::to_string(signedIn) + " of " +
               std::to_string(signIns) + (signedIn == signIns ? " went through" : " FAILED");
    });
    r.signedIn = r.note.find("FAILED") == std::string::npos;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    std::vector<std::string> chosen;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--budget-mb") && i + 1 < args.size()) {
            options.budgetMb = args[++i].toLongLong();
        } else if (args[i] == QStringLiteral("--seconds") && i + 1 < args.size()) {
            options.seconds = args[++i].toInt();
        } else if (args[i] == QStringLiteral("--backend") && i + 1 < args.size()) {
            options.backend = args[++i];
        } else {
            chosen.push_back(args[i].toStdString());
        }
    }
    // Thousands of client connections of our own.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kWatchdogSeconds));
        std::fprintf(stderr, "bench_backend_pressure: abandoned after %d s\n", kWatchdogSeconds);
        std::_Exit(3);
    }).detach();

    const std::map<std::string, std::function<Result(const Options&)>> scenarios = {
        {"unread-unknown", unreadUnknown}, {"unread-notes", unreadNotes}, {"unread-pongs", unreadPongs},
        {"slow-heads", slowHeads},         {"live-held", liveHeld},       {"idle-live", idleLive},
        {"idle-open", idleOpen},
    };
    const std::vector<std::string> order = {"unread-unknown", "unread-notes", "unread-pongs", "slow-heads",
                                            "live-held",      "idle-live",    "idle-open"};
    if (chosen.empty()) chosen = order;
    std::printf("budget %lld MB; memory in MB (resident at the start, peak, once the clients went)\n", options.budgetMb);
    bool allMet = true;
    for (const std::string& name : chosen) {
        const auto found = scenarios.find(name);
        if (found == scenarios.end()) {
            std::fprintf(stderr, "unknown scenario %s\n", name.c_str());
            return 2;
        }
        const Result r = found->second(options);
        const double allowed = double(options.budgetMb) + double(r.peakConnections * kConnectionBytes) / double(kMiB) + kOwnWorkMiB;
        const bool memoryMet = r.peakMiB - r.startMiB <= allowed && r.afterMiB - r.startMiB <= kKeptAfterMiB;
        const bool healthMet = r.healthFailures == 0 && r.slowestHealthMs <= 1000;
        const bool met = memoryMet && healthMet && r.signedIn;
        allMet = allMet && met;
        std::printf("%-15s start %6.1f  peak %6.1f (+%6.1f of %6.1f allowed)  after %6.1f  health slowest %7.1f ms, %d failed  %s\n  %s\n",
                    r.name.c_str(), r.startMiB, r.peakMiB, r.peakMiB - r.startMiB, allowed, r.afterMiB, r.slowestHealthMs,
                    r.healthFailures, met ? "met" : "MISSED", r.note.c_str());
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}
