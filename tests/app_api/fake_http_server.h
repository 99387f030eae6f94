#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tamvo::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent
    QList<std::pair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Header names in order, lower-cased.
    QList<QByteArray> headerNames() const;
};

struct ScriptedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A loopback HTTP/1.1 server for the client tests: one request per connection, answered by a
// scripted handler and recorded. Requests are bounded in size; larger ones get 413.
class FakeHttpServer : public QObject {
public:
    FakeHttpServer();
    ~FakeHttpServer() override;

    // "http://127.0.0.1:<port>"
    QString origin() const;
    quint16 port() const;

    std::function<ScriptedResponse(const RecordedRequest&)> handler;
    QList<RecordedRequest> requests;
    int connections = 0;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);

    QTcpServer* _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

// A parsed multipart/form-data body.
struct FormPart {
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};
QList<FormPart> parseMultipart(const QByteArray& contentType, const QByteArray& body);

}  // namespace tamvo::test
