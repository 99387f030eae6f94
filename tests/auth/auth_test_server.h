#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tamvo::test {

struct SeenRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QByteArray path() const;
};

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// The backend's sign-in endpoints on a loopback port. Each request is recorded, then answered by
// `handler`; an empty answer leaves the request hanging (for time-outs).
class AuthTestServer : public QObject {
public:
    AuthTestServer();
    ~AuthTestServer() override;

    // "http://127.0.0.1:<port>/api/v1"
    QString apiBase() const;

    std::function<std::optional<Reply>(const SeenRequest&)> handler;
    QList<SeenRequest> requests;
    // Requests to one path, in order.
    QList<SeenRequest> requestsTo(const QByteArray& path) const;
    // Answers the requests the handler left hanging, oldest first.
    void answerHeld(const Reply& reply);
    qsizetype heldCount() const { return _held.size(); }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, const Reply& reply);

    QTcpServer* _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QList<QPointer<QTcpSocket>> _held;
};

// Runs the event loop until `done()` holds, letting loopback I/O arrive; false after `limitMs`.
bool waitFor(const std::function<bool()>& done, int limitMs = 5000);
// Runs the event loop briefly without any condition (replies, queued resumptions).
void settle(int ms = 30);

// A scripted backend: begin answers `beginBody`, each poll takes the next of `pollStatuses` (the
// last one repeats), exchange answers `exchangeReply`.
struct SignInScript {
    QByteArray beginBody;
    QList<QByteArray> pollStatuses{"authorized"};
    QList<Reply> exchangeReplies{Reply{200, R"({"token":"tok-123","user":{"id":"u1","email":"a@b.c","display_name":"Ann"}})"}};
    int revokeStatus = 204;

    void install(AuthTestServer& server);

private:
    int _polls = 0;
    int _exchanges = 0;
};

}  // namespace tamvo::test
