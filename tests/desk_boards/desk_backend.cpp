#include "desk_backend.h"

namespace tamvo::test {

namespace desk_backend {

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-desk"); }

const QByteArray kBase = "/api/v1";

}  // namespace desk_backend
using namespace desk_backend;

DeskBackend::DeskBackend()
    : _client(std::make_shared<const TamvoClient>(_server.origin() + QString::fromLatin1(kBase), [] { return token(); })),
      _answers(std::make_shared<QHash<QByteArray, ScriptedResponse>>()) {}

void DeskBackend::answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status) {
    const QByteArray reason = status >= 200 && status < 300 ? QByteArray("OK") : QByteArray("Failed");
    set(method, path, ScriptedResponse::json(std::move(json), status, reason));
}

void DeskBackend::answerEmpty(const QByteArray& method, const QByteArray& path) {
    set(method, path, ScriptedResponse::empty());
}

void DeskBackend::set(const QByteArray& method, const QByteArray& path, ScriptedResponse response) {
    const QByteArray key = method + ' ' + path;
    if (!_answers->contains(key))
        _server.route(method, kBase + path, [answers = _answers, key](const RecordedRequest&) { return answers->value(key); });
    _answers->insert(key, std::move(response));
}

void DeskBackend::fail(const QByteArray& method, const QByteArray& path, const QByteArray& message, int status) {
    answer(method, path, R"({"error":{"message":")" + message + R"("}})", status);
}

QList<RecordedRequest> DeskBackend::requests(const QByteArray& method, const QByteArray& path) const {
    return _server.requestsTo(method, kBase + path);
}

}  // namespace tamvo::test
