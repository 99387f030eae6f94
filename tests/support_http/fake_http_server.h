#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tamvo::test {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent
    HttpHeaders headers;  // in the order received
    QByteArray body;  // a chunked body arrives here already joined

    // The target before "?" and the text after it (empty when there is none).
    QByteArray path() const;
    QByteArray query() const;
    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Header names in order, lower-cased.
    QList<QByteArray> headerNames() const;
};

struct ScriptedResponse {
    int status = 200;
    QByteArray reason = "OK";
    HttpHeaders headers;
    QByteArray body;
    // When set, the body goes out with chunked transfer encoding, one chunk each (for streams).
    QList<QByteArray> chunks;

    // A JSON answer: Content-Type application/json and the given text as it is.
    static ScriptedResponse json(QByteArray body, int status = 200, QByteArray reason = "OK");
    static ScriptedResponse empty(int status = 204, QByteArray reason = "No Content");
};

using Responder = std::function<ScriptedResponse(const RecordedRequest&)>;

// A loopback HTTP/1.1 server for tests: one request per connection, recorded in arrival order and
// answered by route. Routes match the method and the path; a "*" segment matches any one segment,
// and the route with the fewest wildcards wins, so "/presets/reorder" beats "/presets/*". A route
// pattern with a "?" must match the query too. Unrouted requests go to `handler`, else 404.
// Requests are bounded in size; larger ones get 413.
class FakeHttpServer : public QObject {
public:
    FakeHttpServer();
    ~FakeHttpServer() override;

    // "http://127.0.0.1:<port>"
    QString origin() const;
    quint16 port() const;

    // Stops listening, as a backend that went down: connections are refused until `comeBack`,
    // which listens on the same port again (false when it cannot).
    void goDown();
    bool comeBack();

    // Answers in turn; the last one repeats.
    void route(const QByteArray& method, const QByteArray& pattern, QList<ScriptedResponse> responses);
    void route(const QByteArray& method, const QByteArray& pattern, Responder responder);
    void clearRoutes();

    // The recorded requests to one path (query ignored), in arrival order.
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;

    Responder handler;
    QList<RecordedRequest> requests;
    int connections = 0;

private:
    struct Route {
        QByteArray method;
        QList<QByteArray> segments;
        QByteArray query;
        bool matchQuery = false;
        int wildcards = 0;
        Responder responder;
    };

    void onConnection();
    void onReadable(QTcpSocket* socket);
    ScriptedResponse answer(const RecordedRequest& request);

    QTcpServer* _server;
    quint16 _port = 0;
    QHash<QTcpSocket*, QByteArray> _buffers;
    std::vector<Route> _routes;
};

// A parsed multipart/form-data body.
struct FormPart {
    HttpHeaders headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    // The name and filename parameters of Content-Disposition (filename null when absent).
    QByteArray name() const;
    QByteArray fileName() const;
};
QList<FormPart> parseMultipart(const QByteArray& contentType, const QByteArray& body);

}  // namespace tamvo::test
