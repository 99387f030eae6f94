#pragma once

#include "api/tamvo_client.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QHash>

#include <memory>

namespace tamvo::test {

// The backend the boards talk to, on a loopback server. Each route answers what the test set last
// (lists empty, writes echo a task by default).
class BoardsBackend {
public:
    BoardsBackend();

    std::shared_ptr<const TamvoClient> client() const { return _client; }
    FakeHttpServer& server() { return _server; }

    // `path` below "/api/v1", a "*" standing for one id segment.
    void answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status = 200);
    QList<RecordedRequest> requests(const QByteArray& method, const QByteArray& path) const;

private:
    FakeHttpServer _server;
    std::shared_ptr<const TamvoClient> _client;
    std::shared_ptr<QHash<QByteArray, ScriptedResponse>> _answers;
};

}  // namespace tamvo::test
