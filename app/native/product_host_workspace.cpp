// "workspaceAction": what a card in an assistant bubble can do to its task, reminder, event or page.

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "engine/method_channel.h"
#include "native/bubble_items.h"
#include "native/capture_channel.h"
#include "native/product_host.h"
#include "native/reminder_sync.h"
#include "platform/debug_log.h"

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::PlatformException;

namespace {

const QString kCode = QStringLiteral("workspaceAction");

enum class Backend { UpdateTask, DeleteTask, UpdateReminder, SnoozeReminder, DeleteEvent, Open };

struct WorkspaceVerb {
    Backend backend;
    const char* status = nullptr;  // the new status of an update
};

// Every pair a card can send; anything else is refused before the backend hears of it.
const std::map<QString, WorkspaceVerb>& verbs() {
    static const std::map<QString, WorkspaceVerb> table{
        {QStringLiteral("task:complete"), {Backend::UpdateTask, "done"}},
        {QStringLiteral("task:doing"), {Backend::UpdateTask, "doing"}},
        {QStringLiteral("task:reopen"), {Backend::UpdateTask, "todo"}},
        {QStringLiteral("task:delete"), {Backend::DeleteTask}},
        {QStringLiteral("reminder:done"), {Backend::UpdateReminder, "done"}},
        {QStringLiteral("reminder:snooze"), {Backend::SnoozeReminder}},
        {QStringLiteral("event:delete"), {Backend::DeleteEvent}},
        {QStringLiteral("task:open"), {Backend::Open}},
        {QStringLiteral("reminder:open"), {Backend::Open}},
        {QStringLiteral("event:open"), {Backend::Open}},
        {QStringLiteral("page:open"), {Backend::Open}},
    };
    return table;
}

nlohmann::ordered_json change(const char* key, const std::string& value) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body[key] = value;
    return body;
}

EncodableMap deletedAnswer(const QString& kind, const QString& id) {
    return EncodableMap{{QStringLiteral("ok"), true},
                        {QStringLiteral("deleted"), true},
                        {QStringLiteral("kind"), kind},
                        {QStringLiteral("id"), id}};
}

EncodableMap openedAnswer(const QString& kind, const QString& id) {
    return EncodableMap{{QStringLiteral("ok"), true}, {QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}};
}

QString snoozePreset(const EncodableMap& body) {
    const QString preset = body.getString(QStringLiteral("preset"));
    if (preset != QLatin1String("10m") && preset != QLatin1String("1h") && preset != QLatin1String("tomorrow"))
        throw PlatformException(kCode, QStringLiteral("Unknown snooze preset"));
    return preset;
}

}  // namespace

QCoro::Task<EncodableMap> ProductHost::_workspaceAction(EncodableMap arguments) {
    const QString kind = product_args::text(arguments, QStringLiteral("kind"));
    const QString id = product_args::text(arguments, QStringLiteral("id"));
    const QString op = product_args::text(arguments, QStringLiteral("op"));
    const EncodableValue* bodyValue = arguments.find(QStringLiteral("body"));
    const EncodableMap body = bodyValue && bodyValue->isMap() ? bodyValue->toMap() : EncodableMap();

    if (id.isEmpty()) throw PlatformException(kCode, QStringLiteral("Missing workspace id"));
    const auto verb = verbs().find(kind + QLatin1Char(':') + op);
    if (verb == verbs().end())
        throw PlatformException(kCode, QStringLiteral("Unknown workspaceAction ") + kind + QLatin1Char(' ') + op);
    const std::shared_ptr<const TamvoClient> client = _requireClient();

    EncodableMap answer;
    switch (verb->second.backend) {
    case Backend::UpdateTask:
        answer = bubbleItemFromDto(QStringLiteral("task"), co_await client->updateTaskJson(id, change("status", verb->second.status)));
        break;
    case Backend::DeleteTask:
        co_await client->deleteTask(id);
        answer = deletedAnswer(kind, id);
        break;
    case Backend::UpdateReminder:
        answer = bubbleItemFromDto(QStringLiteral("reminder"),
                                   co_await client->updateReminderJson(id, change("status", verb->second.status)));
        break;
    case Backend::SnoozeReminder: {
        const QString remindAt = ReminderSync::snoozeIso(snoozePreset(body));
        answer = bubbleItemFromDto(QStringLiteral("reminder"),
                                   co_await client->updateReminderJson(id, change("remindAt", remindAt.toStdString())));
        break;
    }
    case Backend::DeleteEvent:
        co_await client->deleteEvent(id);
        answer = deletedAnswer(kind, id);
        break;
    case Backend::Open:
        co_await _revealWorkspaceItem(client, kind, id);
        answer = openedAnswer(kind, id);
        break;
    }

    // The notifier must not keep announcing a reminder the card just finished or moved.
    if (kind == QLatin1String("reminder") && op != QLatin1String("delete") && op != QLatin1String("open"))
        co_await ReminderSync::pull(client);

    DebugLog::line(QStringLiteral("product"), QStringLiteral("workspaceAction"),
                   QStringLiteral("kind=%1 op=%2 id=%3 ok").arg(kind, op, id));
    co_return answer;
}

QCoro::Task<void> ProductHost::_revealWorkspaceItem(std::shared_ptr<const TamvoClient> client, QString kind, QString id) {
    // Fetched first, so a card of a deleted item fails instead of opening the desk on nothing.
    if (kind == QLatin1String("task")) co_await client->getTask(id);
    else if (kind == QLatin1String("reminder")) co_await client->getReminder(id);
    else if (kind == QLatin1String("event")) co_await client->getEvent(id);
    else co_await client->getNote(id);
    co_await CaptureChannel::openDesk();
}

}  // namespace tamvo
