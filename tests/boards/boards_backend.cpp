#include "boards_backend.h"

namespace tamvo::test {

namespace boards_backend {

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-boards"); }

const QByteArray kBase = "/api/v1";

}  // namespace boards_backend
using namespace boards_backend;

BoardsBackend::BoardsBackend()
    : _client(std::make_shared<const TamvoClient>(_server.origin() + QString::fromLatin1(kBase), [] { return token(); })),
      _answers(std::make_shared<QHash<QByteArray, ScriptedResponse>>()) {
    for (const auto& [method, path] : {std::pair<QByteArray, QByteArray>{"GET", "/workspace/tasks"},
                                       {"GET", "/workspace/notes"},
                                       {"POST", "/workspace/tasks"},
                                       {"PATCH", "/workspace/tasks/*"},
                                       {"DELETE", "/workspace/tasks/*"},
                                       {"GET", "/workspace/reminders"},
                                       {"POST", "/workspace/reminders"},
                                       {"PATCH", "/workspace/reminders/*"},
                                       {"DELETE", "/workspace/reminders/*"}}) {
        const QByteArray key = method + ' ' + path;
        _server.route(method, kBase + path, [answers = _answers, key](const RecordedRequest&) { return answers->value(key); });
    }
    answer("GET", "/workspace/tasks", "[]");
    answer("GET", "/workspace/notes", "[]");
    answer("GET", "/workspace/reminders", "[]");
    answer("POST", "/workspace/tasks", R"({"id":"t-new","title":"made","status":"todo"})");
    answer("PATCH", "/workspace/tasks/*", R"({"id":"t1","title":"changed","status":"doing"})");
    _answers->insert("DELETE /workspace/tasks/*", ScriptedResponse::empty());
    answer("POST", "/workspace/reminders", R"({"id":"r-new","message":"made","remindAt":"2026-03-03T12:00:00Z","status":"pending"})");
    answer("PATCH", "/workspace/reminders/*", R"({"id":"r1","message":"changed","remindAt":"2026-03-03T12:00:00Z","status":"done"})");
    _answers->insert("DELETE /workspace/reminders/*", ScriptedResponse::empty());
}

void BoardsBackend::answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status) {
    const QByteArray reason = status == 200 ? QByteArray("OK") : QByteArray("Failed");
    _answers->insert(method + ' ' + path, ScriptedResponse::json(std::move(json), status, reason));
}

QList<RecordedRequest> BoardsBackend::requests(const QByteArray& method, const QByteArray& path) const {
    return _server.requestsTo(method, kBase + path);
}

}  // namespace tamvo::test
