#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tamvo::backend {

struct Response;
struct RequestHead;
class WebSocketConnection;

struct BackendConfig {
    QString dataDir;
    // Update feed files, served read-only under "/feed/"; empty serves nothing.
    QString feedDir;
    quint16 port = 8787;
    // Empty looks the speech tools up on PATH; a non-existent path switches the tool off.
    QString recognizerPath;
    QString synthesizerPath;
    // What everything held for clients may come to together (request heads and bodies, unsent
    // answers, live sockets' frames and queues); a request that would pass it is refused with 503.
    qint64 maxPendingBytes = 256LL * 1024 * 1024;
    // A connection on which nothing moves for this long while no answer is being prepared is closed.
    std::chrono::milliseconds idleTimeout{60000};
    // A request head must be complete this long after its first byte.
    std::chrono::milliseconds headTimeout{10000};
    // Every transcription waits this long before it starts (a server made slow, for tests).
    std::chrono::milliseconds transcribeDelay{0};
    // Open connections past which only the health check and signing in are served (a few more);
    // 0 sets it from the process's descriptor limit.
    int maxConnections = 0;
    // The authorize page offers "Approve as second account" too: a second local account, for
    // tests that switch accounts.
    bool secondAccount = false;
};

// The local stand-in for the backend service: REST under "/api/v1", the sign-in pages, the live
// assistant socket and the update feed, on 127.0.0.1 only.
class BackendServer : public QObject {
    Q_OBJECT
public:
    explicit BackendServer(BackendConfig config, QObject* parent = nullptr);
    ~BackendServer() override;

    // Listens on 127.0.0.1 (port 0 picks a free one); the bound port, or 0 on failure.
    quint16 start();
    quint16 port() const;
    // Body bytes held for requests not yet answered, now and at most so far.
    qint64 pendingBodyBytes() const;
    qint64 pendingBodyPeak() const;
    // Everything held for clients, now and at most so far.
    qint64 heldBytes() const;
    qint64 heldPeak() const;

    // Open HTTP connections (live sockets not counted), and open live sockets.
    int connectionCount() const;
    int liveSocketCount() const;
    // Idle connections closed to make room for others.
    int closedForRoom() const;

private:
    void handleRequest(const RequestHead& head, QByteArray body, const std::function<void(const Response&)>& answer);
    void acceptWebSocket(std::unique_ptr<WebSocketConnection> socket);
    // The check of a request's head before its body is read: a token route needs a valid token,
    // and a JSON body must be small; a route that needs no token takes only a small body.
    std::optional<std::pair<int, QByteArray>> admit(const RequestHead& head) const;
    Response serveFeed(const RequestHead& head, const QString& encodedName) const;

    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace tamvo::backend
