#pragma once

#include "api/tamvo_client.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QHash>

#include <memory>

namespace tamvo::test {

// A loopback backend for the desk's pages: every route answers what the test set last, and a
// route nobody set answers 404.
class DeskBackend {
public:
    DeskBackend();

    std::shared_ptr<const TamvoClient> client() const { return _client; }
    FakeHttpServer& server() { return _server; }

    // `path` below "/api/v1", a "*" standing for one id segment.
    void answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status = 200);
    // An answer without a body.
    void answerEmpty(const QByteArray& method, const QByteArray& path);
    // A failure whose body carries {"error":{"message": message}}.
    void fail(const QByteArray& method, const QByteArray& path, const QByteArray& message, int status = 500);
    QList<RecordedRequest> requests(const QByteArray& method, const QByteArray& path) const;

private:
    void set(const QByteArray& method, const QByteArray& path, ScriptedResponse response);

    FakeHttpServer _server;
    std::shared_ptr<const TamvoClient> _client;
    std::shared_ptr<QHash<QByteArray, ScriptedResponse>> _answers;
};

}  // namespace tamvo::test
