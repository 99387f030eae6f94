#include "server/backend_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The most the options may ask for: a terabyte of pending data, a day of silence.
constexpr long long kMaxPendingMb = 1024LL * 1024;
constexpr int kMaxIdleSeconds = 24 * 60 * 60;

int signalPipe[2] = {-1, -1};

// Only writes a byte: the event loop reads it and quits.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool quitOnSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

// The local stand-in for the backend service, for running and testing the app on one machine.
int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Request bodies are large and short-lived: blocks past 256 KB get memory of their own that
    // goes back to the system when freed. Left to itself the allocator raises this bar after each
    // large free and keeps the memory of later bodies.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // The toolkit's own event loop rather than GLib's: with thousands of connections open, GLib's
    // walks a list of them whenever one starts or stops waiting to write, which a burst of answers
    // made a long stop of the server. The choice is made as the application is; the programs the
    // server starts (the speech tools) do not inherit it.
    const bool setByCaller = qEnvironmentVariableIsSet("QT_NO_GLIB");
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!setByCaller) qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("tamvo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local development stand-in for the Tamvo backend service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8787; 0 picks one)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QString defaultData =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("tamvo-backend"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for the database and files."),
                                        QStringLiteral("dir"), defaultData);
    const QCommandLineOption feedOption(QStringLiteral("feed"), QStringLiteral("Folder of update feed files, served under /feed/."),
                                        QStringLiteral("dir"));
    const QCommandLineOption pendingOption(QStringLiteral("max-pending-mb"),
                                           QStringLiteral("Megabytes that everything held for clients (requests being read, answers not yet "
                                                          "taken, live sockets) may come to together (default 256)."),
                                           QStringLiteral("mb"), QStringLiteral("256"));
    const QCommandLineOption idleOption(QStringLiteral("idle-timeout-s"),
                                        QStringLiteral("Seconds after which a connection on which nothing moves is closed (default 60)."),
                                        QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption delayOption(QStringLiteral("transcribe-delay-ms"),
                                         QStringLiteral("Milliseconds every transcription waits before it starts: a slow server, for "
                                                        "tests (0 to 86400000, default 0)."),
                                         QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption secondOption(QStringLiteral("second-account"),
                                          QStringLiteral("The sign-in page offers \"Approve as second account\" too: a second "
                                                         "local account, for tests that switch accounts."));
    parser.addOption(delayOption);
    parser.addOption(secondOption);
    parser.addOption(pendingOption);
    parser.addOption(idleOption);
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(feedOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "tamvo-backend: invalid port '%s'\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    const qint64 pendingMb = parser.value(pendingOption).toLongLong(&ok);
    if (!ok || pendingMb < 1 || pendingMb > kMaxPendingMb) {
        std::fprintf(stderr, "tamvo-backend: invalid --max-pending-mb '%s' (1 to %lld)\n", qPrintable(parser.value(pendingOption)),
                     kMaxPendingMb);
        return 2;
    }

    const int idleSeconds = parser.value(idleOption).toInt(&ok);
    if (!ok || idleSeconds < 1 || idleSeconds > kMaxIdleSeconds) {
        std::fprintf(stderr, "tamvo-backend: invalid --idle-timeout-s '%s' (1 to %d)\n", qPrintable(parser.value(idleOption)),
                     kMaxIdleSeconds);
        return 2;
    }

    const qint64 delayMs = parser.value(delayOption).toLongLong(&ok);
    if (!ok || delayMs < 0 || delayMs > kMaxIdleSeconds * 1000LL) {
        std::fprintf(stderr, "tamvo-backend: invalid --transcribe-delay-ms '%s' (0 to %lld)\n", qPrintable(parser.value(delayOption)),
                     kMaxIdleSeconds * 1000LL);
        return 2;
    }

    tamvo::backend::BackendConfig config;
    config.transcribeDelay = std::chrono::milliseconds(delayMs);
    config.idleTimeout = std::chrono::seconds(idleSeconds);
    config.maxPendingBytes = pendingMb * 1024 * 1024;
    config.dataDir = QDir(parser.value(dataOption)).absolutePath();
    config.feedDir = parser.isSet(feedOption) ? QDir(parser.value(feedOption)).absolutePath() : QString();
    config.port = quint16(port);
    config.secondAccount = parser.isSet(secondOption);
    try {
        tamvo::backend::BackendServer server(config);
        const quint16 bound = server.start();
        if (bound == 0) {
            std::fprintf(stderr, "tamvo-backend: cannot listen on 127.0.0.1:%u\n", port);
            return 1;
        }
        if (!quitOnSignals()) {
            std::fprintf(stderr, "tamvo-backend: cannot watch for signals\n");
            return 1;
        }
        std::printf("tamvo-backend listening on http://127.0.0.1:%u/api/v1 (data %s)\n", unsigned(bound),
                    qPrintable(config.dataDir));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamvo-backend: %s\n", e.what());
        return 1;
    }
}
