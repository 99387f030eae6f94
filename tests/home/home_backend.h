#pragma once

#include "api/tamvo_client.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <memory>

namespace tamvo::test {

// The backend the home screen talks to, on a loopback server: the four lists answer with what a
// test sets (empty lists by default), and the two create calls echo an id.
class HomeBackend {
public:
    HomeBackend();

    std::shared_ptr<const TamvoClient> client() const { return _client; }
    FakeHttpServer& server() { return _server; }

    void setTasks(QByteArray json, int status = 200);
    void setNotes(QByteArray json, int status = 200);
    void setReminders(QByteArray json, int status = 200);
    void setEvents(QByteArray json, int status = 200);
    void setCreatedTask(QByteArray json, int status = 200);
    void setCreatedNote(QByteArray json, int status = 200);

    QList<RecordedRequest> posts(const QByteArray& path) const;

private:
    void answer(const QByteArray& method, const QByteArray& path, QByteArray json, int status);

    FakeHttpServer _server;
    std::shared_ptr<const TamvoClient> _client;
    // What each route answers now; a test changes it between loads.
    std::shared_ptr<QHash<QByteArray, ScriptedResponse>> _answers;
};

// The moment the tests pin the clock to, and the zone they read it in (UTC+2, no clock changes).
QTimeZone homeZone();
QDateTime localTime(int year, int month, int day, int hour, int minute = 0);

}  // namespace tamvo::test
