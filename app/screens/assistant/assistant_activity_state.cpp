#include "screens/assistant/assistant_activity_state.h"

#include "screens/boards/board_failure.h"
#include "screens/boards/board_loads.h"

#include <QPointer>

#include <exception>

namespace tamvo {

AssistantActivityState::AssistantActivityState(std::shared_ptr<const TamvoClient> client, QObject* parent)
    : QObject(parent), _client(std::move(client)), _loads(new BoardLoads([this](bool quiet) { return load(quiet); }, this)) {}

AssistantActivityState::~AssistantActivityState() = default;

void AssistantActivityState::dispose() { _disposed = true; }

std::vector<AssistantSessionSummary> AssistantActivityState::listed() const {
    std::vector<AssistantSessionSummary> out;
    for (const AssistantSessionSummary& s : _sessions)
        if (s.actionCount > 0) out.push_back(s);
    return out;
}

const std::vector<AssistantAction>* AssistantActivityState::actions(const QString& sessionId) const {
    const auto found = _actions.constFind(sessionId);
    return found == _actions.cend() ? nullptr : &*found;
}

QCoro::Task<void> AssistantActivityState::load() { return _loads->shown(); }

void AssistantActivityState::reloadAfterFailure() {
    if (_error && !_disposed) _loads->quiet();
}

QCoro::Task<void> AssistantActivityState::load(bool quiet) {
    const QPointer<AssistantActivityState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    if (!quiet) {
        _loading = true;
        _error.reset();
        emit changed();
    }
    std::exception_ptr failure;
    std::vector<AssistantSessionSummary> sessions;
    bool ok = false;
    try {
        QCoro::Task<std::vector<AssistantSessionSummary>> call = client->listAssistantSessions();
        sessions = co_await std::move(call);
        ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    const std::optional<QString> error = ok ? std::nullopt : std::optional<QString>(boardFailureText(failure));
    if (quiet && error == _error && (!ok || sessions == _sessions)) co_return;
    _error = error;
    if (ok && quiet && sessions != _sessions) {
        // A change made elsewhere (an undo in the assistant panel) may have changed the actions
        // shown too: they are asked for again.
        _actions.clear();
        if (_openId) fetchActions(*_openId);
    }
    if (ok) _sessions = std::move(sessions);
    if (!quiet) _loading = false;
    emit changed();
}

QCoro::Task<void> AssistantActivityState::toggle(AssistantSessionSummary session) {
    if (_openId == session.id) {
        _openId.reset();
        emit changed();
        co_return;
    }
    _openId = session.id;
    emit changed();
    if (_actions.contains(session.id)) co_return;
    QCoro::Task<void> fetch = fetchActions(session.id);
    co_await std::move(fetch);
}

QCoro::Task<void> AssistantActivityState::fetchActions(QString sessionId) {
    const QPointer<AssistantActivityState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    std::exception_ptr failure;
    std::vector<AssistantAction> actions;
    bool ok = false;
    try {
        QCoro::Task<std::vector<AssistantAction>> call = client->getAssistantActions(sessionId);
        actions = co_await std::move(call);
        ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (ok) _actions.insert(sessionId, std::move(actions));
    else _error = boardFailureText(failure);
    emit changed();
}

QCoro::Task<void> AssistantActivityState::undo(QString key, UndoCall call) {
    const QPointer<AssistantActivityState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _undoKey = key;
    _error.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<int64_t> undoing = call(client);
        co_await std::move(undoing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (failure) {
        _error = boardFailureText(failure);
    } else {
        _actions.clear();
        QCoro::Task<void> reload = load();
        co_await std::move(reload);
        if (!self || _disposed) co_return;
    }
    _undoKey.reset();
    emit changed();
}

QCoro::Task<void> AssistantActivityState::undoSession(QString sessionId) {
    QCoro::Task<void> run = undo(sessionId, [sessionId](std::shared_ptr<const TamvoClient> client) {
        return client->undoAssistantSession(sessionId);
    });
    co_await std::move(run);
}

QCoro::Task<void> AssistantActivityState::undoAction(QString sessionId, QString actionId) {
    QCoro::Task<void> run = undo(actionId, [sessionId, actionId](std::shared_ptr<const TamvoClient> client) {
        return client->undoAssistantAction(sessionId, actionId);
    });
    co_await std::move(run);
}

namespace activitytext {

QString verb(const QString& operation) {
    if (operation == QLatin1String("create")) return QStringLiteral("Created");
    if (operation == QLatin1String("update")) return QStringLiteral("Updated");
    if (operation == QLatin1String("delete")) return QStringLiteral("Deleted");
    return QStringLiteral("Changed");
}

QString kind(const QString& itemKind) {
    if (itemKind == QLatin1String("memory_pin")) return QStringLiteral("memory");
    if (itemKind == QLatin1String("event")) return QStringLiteral("calendar event");
    return itemKind;
}

QString actionLine(const AssistantAction& action) {
    return verb(action.operation) + QLatin1Char(' ') + kind(action.itemKind) + QStringLiteral(": ") + action.label;
}

QString changes(int64_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" change") : QStringLiteral(" changes"));
}

QString title(const AssistantSessionSummary& session) {
    return session.title.trimmed().isEmpty() ? QStringLiteral("Assistant session") : session.title;
}

QString when(const std::optional<QDateTime>& at) {
    if (!at || !at->isValid()) return {};
    const QDateTime local = at->toLocalTime();
    return QStringLiteral("%1/%2/%3  %4")
        .arg(local.date().day())
        .arg(local.date().month())
        .arg(local.date().year())
        .arg(local.toString(QStringLiteral("HH:mm")));
}

QString iconName(const QString& itemKind) {
    if (itemKind == QLatin1String("task")) return QStringLiteral("checkbox-checked-symbolic");
    if (itemKind == QLatin1String("note")) return QStringLiteral("text-x-generic-symbolic");
    if (itemKind == QLatin1String("reminder")) return QStringLiteral("alarm-symbolic");
    if (itemKind == QLatin1String("event")) return QStringLiteral("x-office-calendar-symbolic");
    if (itemKind == QLatin1String("memory") || itemKind == QLatin1String("memory_pin"))
        return QStringLiteral("user-bookmarks-symbolic");
    return QStringLiteral("emblem-system-symbolic");
}

}  // namespace activitytext

}  // namespace tamvo
