#include "server/backend_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

void quitOnSignal(int) {
    QCoreApplication::quit();
}

}  // namespace

// The local stand-in for the backend service, for running and testing the app on one machine.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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
                                           QStringLiteral("Megabytes that all unanswered request bodies may hold together (default 256)."),
                                           QStringLiteral("mb"), QStringLiteral("256"));
    parser.addOption(pendingOption);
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
    if (!ok || pendingMb < 1) {
        std::fprintf(stderr, "tamvo-backend: invalid --max-pending-mb '%s'\n", qPrintable(parser.value(pendingOption)));
        return 2;
    }

    tamvo::backend::BackendConfig config;
    config.maxPendingBytes = pendingMb * 1024 * 1024;
    config.dataDir = QDir(parser.value(dataOption)).absolutePath();
    config.feedDir = parser.isSet(feedOption) ? QDir(parser.value(feedOption)).absolutePath() : QString();
    config.port = quint16(port);
    try {
        tamvo::backend::BackendServer server(config);
        const quint16 bound = server.start();
        if (bound == 0) {
            std::fprintf(stderr, "tamvo-backend: cannot listen on 127.0.0.1:%u\n", port);
            return 1;
        }
        std::signal(SIGINT, quitOnSignal);
        std::signal(SIGTERM, quitOnSignal);
        std::printf("tamvo-backend listening on http://127.0.0.1:%u/api/v1 (data %s)\n", unsigned(bound),
                    qPrintable(config.dataDir));
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamvo-backend: %s\n", e.what());
        return 1;
    }
}
