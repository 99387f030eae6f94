#include "screens/automations/automations_board_state.h"

#include "screens/boards/board_failure.h"
#include "api/models/account_models.h"

#include <QPointer>
#include <QUuid>

#include <exception>

namespace tamvo {

namespace {

// Where a save not taken yet is kept: "automation:<id>", or "automation:new:<uuid>" for a new one.
const QString kUnsentPrefix = QStringLiteral("automation:");

}  // namespace

AutomationsBoardState::AutomationsBoardState(std::shared_ptr<const TamvoClient> client, Dialogs dialogs, QObject* parent)
    : QObject(parent), _client(std::move(client)), _dialogs(std::move(dialogs)) {}

AutomationsBoardState::~AutomationsBoardState() = default;

void AutomationsBoardState::dispose() { _disposed = true; }

QString AutomationsBoardState::deleteQuestion(const Automation& automation) {
    return QStringLiteral("\"%1\" and its future runs will be removed.").arg(automation.name);
}

void AutomationsBoardState::setBusy(std::optional<QString> id) {
    _busyId = std::move(id);
    emit changed();
}

void AutomationsBoardState::put(const Automation& automation, bool insertAtFront) {
    bool found = false;
    for (Automation& a : _automations) {
        if (a.id == automation.id) {
            a = automation;
            found = true;
        }
    }
    if (!found && insertAtFront) _automations.insert(_automations.begin(), automation);
}

QCoro::Task<void> AutomationsBoardState::load() {
    const QPointer<AutomationsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _loading = true;
    _error.reset();
    emit changed();
    std::exception_ptr failure;
    std::vector<Automation> automations;
    std::optional<Me> me;
    try {
        // Both go out at once; the load holds only when both answer.
        QCoro::Task<std::vector<Automation>> list = client->listAutomations();
        QCoro::Task<Me> profile = client->me();
        automations = co_await std::move(list);
        me = co_await std::move(profile);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (failure) {
        _error = boardFailureText(failure);
    } else {
        _automations = std::move(automations);
        const QString zone = me ? me->timezone : QString();
        _defaultTimezone = zone.trimmed().isEmpty() ? QStringLiteral("UTC") : zone;
    }
    _loading = false;
    emit changed();
}

QCoro::Task<void> AutomationsBoardState::openEditor(std::optional<Automation> automation) {
    const QPointer<AutomationsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const auto editor = _dialogs.editor;
    if (!editor) co_return;
    QCoro::Task<std::optional<nlohmann::ordered_json>> asking = editor(_defaultTimezone, automation);
    const std::optional<nlohmann::ordered_json> body = co_await std::move(asking);
    if (!self || gone() || !body) co_return;
    setBusy(automation ? automation->id : kNewBusyId);
    std::exception_ptr failure;
    std::optional<Automation> saved;
    // A new automation's key: kept, it goes again as the same request.
    const QString key = KeptWork::newKey();
    try {
        if (automation) {
            QCoro::Task<Automation> call = client->updateAutomation(automation->id, *body);
            saved = co_await std::move(call);
        } else {
            QCoro::Task<Automation> call = client->createAutomation(*body, key);
            saved = co_await std::move(call);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    const QString slot = automation ? kUnsentPrefix + automation->id : QString();
    if (saved) {
        put(*saved, true);
        // What an earlier save that did not go through would have said is out of date now.
        if (_unsent && automation) _unsent->discard(slot);
    } else if (_unsent) {
        // The edit is kept, listed with why, and goes by itself once the backend answers.
        UnsentDraft draft;
        draft.slot = automation ? slot : kUnsentPrefix + QStringLiteral("new:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        draft.kind = UnsentKind::automation;
        draft.request = {{"body", *body}};
        if (automation) draft.request["id"] = automation->id.toStdString();
        draft.reason = boardFailureText(failure, QStringLiteral("Could not save automation."));
        if (!automation) draft.key = key;
        // Gone unanswered, it goes again by itself (a new one with its key); refused, it waits.
        draft.stage = sendOutcomeOf(failure, !automation) == SendOutcome::unknown
                          ? (automation || failedToReachBackend(failure) ? UnsentDraft::Stage::unreached : UnsentDraft::Stage::sending)
                          : UnsentDraft::Stage::waiting;
        _unsent->keep(std::move(draft));
    } else {
        _error = boardFailureText(failure);
    }
    setBusy(std::nullopt);
}

void AutomationsBoardState::keepUnsentIn(UnsentDrafts& drafts) {
    if (_unsent) return;
    _unsent = &drafts;
    connect(&drafts, &UnsentDrafts::changed, this, [this](const QString& slot) {
        if (slot.startsWith(kUnsentPrefix) && !gone()) emit changed();
    });
    connect(&drafts, &UnsentDrafts::delivered, this, [this](const QString& slot, const UnsentDelivery& item) {
        if (const auto* saved = std::get_if<Automation>(&item); saved && slot.startsWith(kUnsentPrefix) && !gone())
            put(*saved, true);
    });
    emit changed();
}

std::vector<UnsentDraft> AutomationsBoardState::unsentSaves() const {
    return _unsent ? _unsent->drafts(kUnsentPrefix) : std::vector<UnsentDraft>{};
}

void AutomationsBoardState::retryUnsent(const QString& slot) {
    if (_unsent) _unsent->send(slot);
}

void AutomationsBoardState::discardUnsent(const QString& slot) {
    if (_unsent) _unsent->discard(slot);
}

QCoro::Task<void> AutomationsBoardState::setActive(Automation automation, bool active) {
    const QPointer<AutomationsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(automation.id);
    std::exception_ptr failure;
    std::optional<Automation> saved;
    try {
        const nlohmann::ordered_json body = {{"status", active ? "active" : "paused"}};
        QCoro::Task<Automation> call = client->updateAutomation(automation.id, body);
        saved = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (saved) put(*saved, false);
    else _error = boardFailureText(failure);
    setBusy(std::nullopt);
}

QCoro::Task<void> AutomationsBoardState::run(Automation automation) {
    const QPointer<AutomationsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(automation.id);
    std::exception_ptr failure;
    try {
        QCoro::Task<AutomationRun> call = client->runAutomation(automation.id);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (failure) _error = boardFailureText(failure);
    else if (_dialogs.notice) _dialogs.notice(automation.name + QStringLiteral(" was queued."));
    setBusy(std::nullopt);
}

QCoro::Task<void> AutomationsBoardState::remove(Automation automation) {
    const QPointer<AutomationsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const auto confirm = _dialogs.confirmDelete;
    if (!confirm) co_return;
    QCoro::Task<std::optional<bool>> asking = confirm(automation);
    const std::optional<bool> yes = co_await std::move(asking);
    if (!self || gone() || !yes || !*yes) co_return;
    setBusy(automation.id);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> call = client->deleteAutomation(automation.id);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gone()) co_return;
    if (failure) _error = boardFailureText(failure);
    else std::erase_if(_automations, [&](const Automation& a) { return a.id == automation.id; });
    setBusy(std::nullopt);
}

QCoro::Task<void> AutomationsBoardState::showRuns(Automation automation) {
    const auto runs = _dialogs.runs;
    if (!runs) co_return;
    QCoro::Task<void> showing = runs(std::move(automation));
    co_await std::move(showing);
}

}  // namespace tamvo
