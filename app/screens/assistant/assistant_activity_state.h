#pragma once

#include "api/models/activity_models.h"
#include "api/tamvo_client.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class BoardLoads;

// The assistant activity page's state: the sessions that changed the workspace, the actions of
// the sessions opened so far, and the undo of one action or of a whole session. Every undo
// reloads the sessions and forgets the fetched actions.
class AssistantActivityState : public QObject {
    Q_OBJECT

public:
    using UndoCall = std::function<QCoro::Task<int64_t>(std::shared_ptr<const TamvoClient>)>;

    explicit AssistantActivityState(std::shared_ptr<const TamvoClient> client, QObject* parent = nullptr);
    ~AssistantActivityState() override;

    // A load the user sees; the page also loads quietly when the workspace changed elsewhere or
    // the backend answers again after a failed load (BoardLoads).
    QCoro::Task<void> load();
    void reloadAfterFailure();
    QCoro::Task<void> toggle(AssistantSessionSummary session);
    // Undoes with `call`; `key` is the action's id or the session's id while it runs.
    QCoro::Task<void> undo(QString key, UndoCall call);
    QCoro::Task<void> undoSession(QString sessionId);
    QCoro::Task<void> undoAction(QString sessionId, QString actionId);
    void dispose();

    const std::vector<AssistantSessionSummary>& sessions() const { return _sessions; }
    // The sessions the page lists: those with at least one action, in list order.
    std::vector<AssistantSessionSummary> listed() const;
    // The fetched actions of a session, none while not fetched.
    const std::vector<AssistantAction>* actions(const QString& sessionId) const;
    const std::optional<QString>& openId() const { return _openId; }
    const std::optional<QString>& undoKey() const { return _undoKey; }
    const std::optional<QString>& error() const { return _error; }
    bool loading() const { return _loading; }

signals:
    void changed();

private:
    QCoro::Task<void> load(bool quiet);
    QCoro::Task<void> fetchActions(QString sessionId);

    std::shared_ptr<const TamvoClient> _client;
    BoardLoads* _loads;
    std::vector<AssistantSessionSummary> _sessions;
    QHash<QString, std::vector<AssistantAction>> _actions;
    std::optional<QString> _openId;
    std::optional<QString> _undoKey;
    std::optional<QString> _error;
    bool _loading = true;
    bool _disposed = false;
};

// The texts of a session row and its actions.
namespace activitytext {
// "Created", "Updated", "Deleted", else "Changed".
QString verb(const QString& operation);
// The item kind as read: "memory_pin" is "memory", "event" is "calendar event".
QString kind(const QString& itemKind);
// verb + " " + kind + ": " + label.
QString actionLine(const AssistantAction& action);
// "1 change", else "N changes".
QString changes(int64_t count);
// The session's title, "Assistant session" when blank.
QString title(const AssistantSessionSummary& session);
// Local day/month/year (not padded), two spaces, hour:minute (padded); "" without a time.
QString when(const std::optional<QDateTime>& at);
// The theme icon name of an item kind.
QString iconName(const QString& itemKind);
}  // namespace activitytext

}  // namespace tamvo
