#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tamvo::update::test {

// One scripted answer of the stub.
struct StubAnswer {
    enum class Mode {
        Whole,     // status line, headers, Content-Length (unless `omitLength`) and the body
        Chunked,   // the body in chunked transfer encoding, without Content-Length
        Stall,     // the head and the first `stallAfter` bytes of the body, then silence
        Drop,      // the connection closes before any answer
        Cut,       // the head and the first `stallAfter` bytes of the body, then the connection closes
        Endless,   // a chunked body that never ends, until the client goes away
    };
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Whole;
    bool omitLength = false;
    qsizetype stallAfter = 0;
    std::optional<qsizetype> declaredLength;  // a Content-Length other than the body's

    static StubAnswer ok(QByteArray body) { return {200, {}, std::move(body)}; }
    static StubAnswer failing(int code) { return {code, {}, QByteArray("error body")}; }
    static StubAnswer cut(QByteArray body, qsizetype after) {
        StubAnswer a{200, {}, std::move(body)};
        a.mode = Mode::Cut;
        a.stallAfter = after;
        return a;
    }
    static StubAnswer drop() {
        StubAnswer a;
        a.mode = Mode::Drop;
        return a;
    }
};

struct StubRequest {
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// A loopback HTTP/1.1 server with scripted answers, one per request, in order; the last repeats.
class UpdateHttpStub : public QObject {
public:
    UpdateHttpStub();
    ~UpdateHttpStub() override;

    QString url(const QString& path) const;
    void script(QList<StubAnswer> answers);

    QList<StubRequest> requests;
    // Bytes of body written by Endless answers, and whether a stalled answer is waiting.
    qint64 endlessBytesSent = 0;
    bool stalled = false;
    bool endlessClientGone = false;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const StubAnswer& answer);
    void pumpEndless(QTcpSocket* socket);

    QTcpServer* _server;
    std::deque<StubAnswer> _answers;
};

}  // namespace tamvo::update::test
