#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QTcpServer>

#include <cstdio>

// The local stand-in for the backend service, for running and testing the app on one machine.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tamvo-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local development stand-in for the Tamvo backend service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8787)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("dir"),
                                        QDir::home().filePath(QStringLiteral(".local/share/tamvo-backend")));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    bool ok = false;
    const quint16 port = parser.value(portOption).toUShort(&ok);
    if (!ok) {
        std::fprintf(stderr, "tamvo-backend: invalid port '%s'\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    QHttpServer server;
    server.route(QStringLiteral("/api/v1/health"), []() {
        return QHttpServerResponse(QJsonObject{{QStringLiteral("ok"), true}});
    });
    const quint16 bound = server.listen(QHostAddress::LocalHost, port);
    if (bound == 0) {
        std::fprintf(stderr, "tamvo-backend: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("tamvo-backend listening on http://127.0.0.1:%u/api/v1\n", unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}
