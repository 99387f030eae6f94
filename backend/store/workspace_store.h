#pragma once

#include "server/http.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo::backend {

struct Context;

// Notes, tasks, reminders and events of one user. Every function runs in a transaction of its
// own (a savepoint inside a caller's), answers the client's JSON shape and throws HttpError for
// unknown ids or bad values.
namespace workspace {

struct NewNote {
    QString title;
    QString body;
    QString icon;
    std::optional<QString> parentId;
    QString source = QStringLiteral("manual");
    QStringList tags;
};
struct NewTask {
    QString title;
    QString body;
    std::optional<QDateTime> dueAt;
    int priority = 4;
    QStringList tags;
    QStringList mentionNoteIds;
};
struct NewEvent {
    QString title;
    QDateTime startsAt;
    std::optional<QDateTime> endsAt;
    bool allDay = false;
    QString location;
    QString notes;
    QString source = QStringLiteral("manual");
};

Json note(const Context& c, const QString& userId, const QString& id);
Json listNotes(const Context& c, const QString& userId);
Json createNote(const Context& c, const QString& userId, const NewNote& fields);
// Changes: "title", "body", "icon", "tags" (list) or "tagsCsv", "parentId", and "expectedVersion",
// which answers 409 when the note moved on.
Json updateNote(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes);
void deleteNote(const Context& c, const QString& userId, const QString& id);
Json revisions(const Context& c, const QString& userId, const QString& id);
Json forwardLinks(const Context& c, const QString& userId, const QString& id);
Json backlinks(const Context& c, const QString& userId, const QString& id);
Json graph(const Context& c, const QString& userId);

Json task(const Context& c, const QString& userId, const QString& id);
Json listTasks(const Context& c, const QString& userId);
Json createTask(const Context& c, const QString& userId, const NewTask& fields);
Json updateTask(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes);
void deleteTask(const Context& c, const QString& userId, const QString& id);

Json reminder(const Context& c, const QString& userId, const QString& id);
Json listReminders(const Context& c, const QString& userId);
Json createReminder(const Context& c, const QString& userId, const QString& message, const QDateTime& remindAt);
Json updateReminder(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes);
void deleteReminder(const Context& c, const QString& userId, const QString& id);

Json event(const Context& c, const QString& userId, const QString& id);
Json listEvents(const Context& c, const QString& userId);
Json createEvent(const Context& c, const QString& userId, const NewEvent& fields);
void deleteEvent(const Context& c, const QString& userId, const QString& id);

// The user's IANA time zone, for reading zone-less times.
QString userZone(const Context& c, const QString& userId);
// Validates a priority of 1..5.
int priorityValue(int64_t value);

}  // namespace workspace
}  // namespace tamvo::backend
