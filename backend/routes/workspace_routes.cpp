#include "routes/routes.h"
#include "server/router.h"
#include "store/context.h"
#include "store/workspace_store.h"

namespace tamvo::backend {
namespace {

std::optional<QDateTime> requiredTime(const nlohmann::json& object, const char* key, const QString& zone) {
    const QString text = body::requiredText(object, key);
    const std::optional<QDateTime> time = parseIsoTime(text, zone);
    if (!time) throw HttpError(400, QStringLiteral("\"%1\" is not an ISO 8601 time").arg(QLatin1String(key)));
    return time;
}

}  // namespace

void addWorkspaceRoutes(Router& router, Context& context) {
    namespace ws = workspace;
    const Context* c = &context;
    const auto ok = [](const Json& value) { return Response::json(value); };

    router.addSync("GET", QStringLiteral("/workspace/notes"), [c, ok](const Request& r) { return ok(ws::listNotes(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/workspace/notes/graph"), [c, ok](const Request& r) { return ok(ws::graph(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/workspace/notes/{id}"),
                   [c, ok](const Request& r) { return ok(ws::note(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("POST", QStringLiteral("/workspace/notes"), [c](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        ws::NewNote fields;
        fields.title = body::text(body, "title").value_or(QString());
        fields.body = body::text(body, "body").value_or(QString());
        fields.icon = body::text(body, "icon").value_or(QString()).left(64);
        fields.parentId = body::text(body, "parentId");
        if (fields.parentId && fields.parentId->isEmpty()) fields.parentId.reset();
        fields.source = body::text(body, "source").value_or(QStringLiteral("manual")).left(32);
        fields.tags = body::textList(body, "tags").value_or(QStringList());
        return Response::json(ws::createNote(*c, r.userId, fields), 201);
    });
    router.addSync("PATCH", QStringLiteral("/workspace/notes/{id}"), [c, ok](const Request& r) {
        return ok(ws::updateNote(*c, r.userId, r.param(QStringLiteral("id")), r.jsonObject()));
    });
    router.addSync("DELETE", QStringLiteral("/workspace/notes/{id}"), [c](const Request& r) {
        ws::deleteNote(*c, r.userId, r.param(QStringLiteral("id")));
        return Response::empty();
    });
    router.addSync("GET", QStringLiteral("/workspace/notes/{id}/revisions"),
                   [c, ok](const Request& r) { return ok(ws::revisions(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("GET", QStringLiteral("/workspace/notes/{id}/forward-links"),
                   [c, ok](const Request& r) { return ok(ws::forwardLinks(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("GET", QStringLiteral("/workspace/notes/{id}/backlinks"),
                   [c, ok](const Request& r) { return ok(ws::backlinks(*c, r.userId, r.param(QStringLiteral("id")))); });

    router.addSync("GET", QStringLiteral("/workspace/tasks"), [c, ok](const Request& r) { return ok(ws::listTasks(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/workspace/tasks/{id}"),
                   [c, ok](const Request& r) { return ok(ws::task(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("POST", QStringLiteral("/workspace/tasks"), [c](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        ws::NewTask fields;
        fields.title = body::requiredText(body, "title");
        fields.body = body::text(body, "body").value_or(QString());
        if (body::text(body, "dueAt")) fields.dueAt = requiredTime(body, "dueAt", ws::userZone(*c, r.userId));
        fields.priority = ws::priorityValue(body::integer(body, "priority").value_or(4));
        fields.tags = body::textList(body, "tags").value_or(QStringList());
        fields.mentionNoteIds = body::textList(body, "mentionNoteIds").value_or(QStringList());
        return Response::json(ws::createTask(*c, r.userId, fields), 201);
    });
    router.addSync("PATCH", QStringLiteral("/workspace/tasks/{id}"), [c, ok](const Request& r) {
        return ok(ws::updateTask(*c, r.userId, r.param(QStringLiteral("id")), r.jsonObject()));
    });
    router.addSync("DELETE", QStringLiteral("/workspace/tasks/{id}"), [c](const Request& r) {
        ws::deleteTask(*c, r.userId, r.param(QStringLiteral("id")));
        return Response::empty();
    });

    router.addSync("GET", QStringLiteral("/workspace/reminders"),
                   [c, ok](const Request& r) { return ok(ws::listReminders(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/workspace/reminders/{id}"),
                   [c, ok](const Request& r) { return ok(ws::reminder(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("POST", QStringLiteral("/workspace/reminders"), [c](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        const QString message = body::requiredText(body, "message");
        const std::optional<QDateTime> at = requiredTime(body, "remindAt", ws::userZone(*c, r.userId));
        return Response::json(ws::createReminder(*c, r.userId, message, *at), 201);
    });
    router.addSync("PATCH", QStringLiteral("/workspace/reminders/{id}"), [c, ok](const Request& r) {
        return ok(ws::updateReminder(*c, r.userId, r.param(QStringLiteral("id")), r.jsonObject()));
    });
    router.addSync("DELETE", QStringLiteral("/workspace/reminders/{id}"), [c](const Request& r) {
        ws::deleteReminder(*c, r.userId, r.param(QStringLiteral("id")));
        return Response::empty();
    });

    router.addSync("GET", QStringLiteral("/workspace/calendar"), [c, ok](const Request& r) { return ok(ws::listEvents(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/workspace/calendar/{id}"),
                   [c, ok](const Request& r) { return ok(ws::event(*c, r.userId, r.param(QStringLiteral("id")))); });
    router.addSync("POST", QStringLiteral("/workspace/calendar"), [c](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        const QString zone = ws::userZone(*c, r.userId);
        ws::NewEvent fields;
        fields.title = body::requiredText(body, "title");
        fields.startsAt = *requiredTime(body, "startsAt", zone);
        if (body::text(body, "endsAt")) fields.endsAt = requiredTime(body, "endsAt", zone);
        fields.allDay = body::boolean(body, "allDay").value_or(false);
        fields.location = body::text(body, "location").value_or(QString());
        fields.notes = body::text(body, "notes").value_or(QString());
        return Response::json(ws::createEvent(*c, r.userId, fields), 201);
    });
    router.addSync("DELETE", QStringLiteral("/workspace/calendar/{id}"), [c](const Request& r) {
        ws::deleteEvent(*c, r.userId, r.param(QStringLiteral("id")));
        return Response::empty();
    });
}

}  // namespace tamvo::backend
