#include "home_backend.h"

#include <utility>

namespace tamvo::test {

namespace home_backend {

QCoro::Task<std::optional<QString>> token() { co_return QStringLiteral("tok-home"); }

const QByteArray kBase = "/api/v1";

}  // namespace
using namespace home_backend;

HomeBackend::HomeBackend()
    : _client(std::make_shared<const TamvoClient>(_server.origin() + QString::fromLatin1(kBase), [] { return token(); })),
      _answers(std::make_shared<QHash<QByteArray, ScriptedResponse>>()) {
    for (const auto& [method, path] : {std::pair<QByteArray, QByteArray>{"GET", "/workspace/tasks"},
                                       {"GET", "/workspace/notes"},
                                       {"GET", "/workspace/reminders"},
                                       {"GET", "/workspace/calendar"},
                                       {"POST", "/workspace/tasks"},
                                       {"POST", "/workspace/notes"}}) {
        const QByteArray key = method + ' ' + path;
        _server.route(method, kBase + path, [answers = _answers, key](const RecordedRequest&) { return answers->value(key); });
    }
    setTasks("[]");
    setNotes("[]");
    setReminders("[]");
    setEvents("[]");
    setCreatedTask(R"({"id":"t-new","title":"made","status":"todo"})");
    setCreatedNote(R"({"id":"n-new","title":"made","source":"manual"})");
}

void HomeBackend::answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status) {
    const QByteArray reason = status == 200 ? QByteArray("OK") : QByteArray("Failed");
    _answers->insert(method + ' ' + path, ScriptedResponse::json(std::move(json), status, reason));
}

void HomeBackend::setTasks(QByteArray json, int status) { answer("GET", "/workspace/tasks", std::move(json), status); }
void HomeBackend::setNotes(QByteArray json, int status) { answer("GET", "/workspace/notes", std::move(json), status); }
void HomeBackend::setReminders(QByteArray json, int status) {
    answer("GET", "/workspace/reminders", std::move(json), status);
}
void HomeBackend::setEvents(QByteArray json, int status) { answer("GET", "/workspace/calendar", std::move(json), status); }
void HomeBackend::setCreatedTask(QByteArray json, int status) {
    answer("POST", "/workspace/tasks", std::move(json), status);
}
void HomeBackend::setCreatedNote(QByteArray json, int status) {
    answer("POST", "/workspace/notes", std::move(json), status);
}

QList<RecordedRequest> HomeBackend::posts(const QByteArray& path) const {
    return _server.requestsTo("POST", kBase + path);
}

QTimeZone homeZone() { return QTimeZone(2 * 3600); }

QDateTime localTime(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), homeZone()).toUTC();
}

}  // namespace tamvo::test
