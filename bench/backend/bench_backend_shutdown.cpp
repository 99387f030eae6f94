// How long the local backend takes to end on SIGTERM: the built tamvo-backend starts on a free
// port, takes a few connections (idle, halfway through a head, halfway through an upload) and is
// sent SIGTERM; the time from the signal to the process's end is measured over several rounds.
// The target is 0.5 s.
//
// Usage: bench_backend_shutdown [--rounds 20] [--backend <tamvo-backend>]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// One round: the milliseconds from SIGTERM to the end, or -1 when the backend did not start or end.
double measureRound(const QString& backend) {
    QTemporaryDir data;
    QProcess process;
    process.start(backend, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path()});
    if (!process.waitForStarted(10000)) return -1;
    QByteArray out;
    QElapsedTimer started;
    started.start();
    while (!out.contains('\n') && started.elapsed() < 10000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    static const QRegularExpression listening(QStringLiteral(R"(127\.0\.0\.1:(\d+)/)"));
    const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
    if (!m.hasMatch()) return -1;
    const quint16 port = quint16(m.captured(1).toUInt());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    const QByteArray openings[] = {QByteArray(), QByteArray("GET /api/v1/hea"),
                                   QByteArray("POST /api/v1/desktop-auth/begin HTTP/1.1\r\nContent-Length: 900\r\n\r\n{")};
    for (const QByteArray& opening : openings) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(5000);
        if (!opening.isEmpty()) socket->write(opening);
        socket->flush();
        clients.push_back(std::move(socket));
    }
    settle(100);
    QElapsedTimer timer;
    timer.start();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 20;
    QString backend = QStringLiteral(TAMVO_BACKEND_PATH);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--backend")) backend = args[i + 1];
    }
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double ms = measureRound(backend);
        if (ms < 0) {
            std::fprintf(stderr, "round %d: the backend did not start or end\n", i + 1);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("SIGTERM to end over %d rounds: median %.1f ms, worst %.1f ms (target 500 ms): %s\n", rounds, median,
                worst, worst <= 500 ? "met" : "missed");
    return worst <= 500 ? 0 : 2;
}
