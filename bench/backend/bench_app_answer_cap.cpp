// The app's REST client against an answer that never ends, sent as fast as the loopback takes it:
// a chunked notes list from a server process of its own. Each call must fail with the answer cap's
// error; the bench prints, per call, how long that took and how much the server sent before the
// client dropped the connection, then the client process's peak resident memory, which must stay
// under 150 MB. Exits 1 when a call does not fail with the cap or the peak is past that.
//
// Usage: bench_app_answer_cap [--calls 5]

#include "api/answer_limits.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kPeakLimitMiB = 150;
// The server stops by itself past this for one call, so that the bench always ends.
constexpr qint64 kCeilingBytes = 16LL * 1024 * 1024 * 1024;

// The server: one connection at a time, each answered with an endless chunked JSON list until
// the client goes; reports the bytes sent for each on `report`.
[[noreturn]] void serve(int listener, int report) {
    QByteArray notes;
    while (notes.size() < 1024 * 1024) notes += R"({"id":"n","title":"endless"},)";
    const QByteArray chunk = QByteArray::number(notes.size(), 16) + "\r\n" + notes + "\r\n";
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n[\r\n";
    while (true) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) _exit(0);
        char request[4096];
        QByteArray received;
        while (!received.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(connection, request, sizeof request, 0);
            if (got <= 0) break;
            received.append(request, got);
        }
        qint64 sent = 0;
        ::send(connection, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        while (sent < kCeilingBytes) {
            const ssize_t went = ::send(connection, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (went <= 0) break;
            sent += went;
        }
        ::close(connection);
        if (::write(report, &sent, sizeof sent) != sizeof sent) _exit(1);
    }
}

double peakMiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    double value = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) value = std::atof(line + 6) / 1024.0;
    }
    std::fclose(status);
    return value;
}

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("bench"); }

QCoro::Task<std::string> listOnce(const tamvo::TamvoClient& client) {
    try {
        const auto notes = co_await client.listNotes();
        co_return "answered with " + std::to_string(notes.size()) + " notes";
    } catch (const tamvo::ApiAnswerTooLargeError&) {
        co_return std::string();
    } catch (const std::exception& e) {
        co_return std::string("failed otherwise: ") + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::atoi(argv[++i]);
    }
    // The server is a process of its own, started before anything else, so that the peak measured
    // here is the client's alone.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench_app_answer_cap: listen");
        return 2;
    }
    int report[2];
    if (::pipe(report) != 0) return 2;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(report[0]);
        serve(listener, report[1]);
    }
    ::close(listener);
    ::close(report[1]);

    QCoreApplication app(argc, argv);
    const tamvo::TamvoClient client(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(ntohs(address.sin_port)), token);
    bool allCapped = true;
    std::printf("an endless notes list at loopback speed; the cap is %lld MB\n", tamvo::answer_limits::kJsonBytes >> 20);
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string outcome = QCoro::waitFor(listOnce(client));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        qint64 sent = -1;
        if (::read(report[0], &sent, sizeof sent) != sizeof sent) sent = -1;
        std::printf("call %d: %s after %.0f ms; the server sent %lld MB\n", i + 1,
                    outcome.empty() ? "the cap's error" : outcome.c_str(), ms, sent >> 20);
        allCapped = allCapped && outcome.empty();
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    const double peak = peakMiB();
    const bool met = allCapped && peak >= 0 && peak < kPeakLimitMiB;
    std::printf("client peak resident memory %.1f MB (limit %.0f MB): %s\n", peak, kPeakLimitMiB, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
