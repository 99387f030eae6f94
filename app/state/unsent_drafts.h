#pragma once

#include "api/models/automation_models.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "kept/kept_work.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tamvo {

class QuickSync;
class SessionController;
class TamvoClient;

// What a kept draft asks the backend to make.
enum class UnsentKind { task, reminder, note, automation };

// Input the user typed that a send could not deliver: kept until it is delivered or the user
// discards it.
struct UnsentDraft {
    // What is known of its last send.
    enum class Stage {
        // It never got to the backend: it goes again by itself when the backend answers.
        unreached,
        // A send went out and its outcome is unknown (no answer came, or the app ended meanwhile):
        // the backend is asked whether it holds it before it goes again, by itself.
        sending,
        // The backend refused it, or the user changed it since: it waits for Retry.
        waiting,
    };

    // Where it was typed, one draft each: "task", "reminder", "capture", "automation:<id>",
    // "automation:new:<uuid>".
    QString slot;
    UnsentKind kind = UnsentKind::task;
    // What goes to the backend. task: {"title", "options": {"body", "dueAt", "priority", "tags",
    // "mentionNoteIds"}}; reminder: {"message", "remindAt"}; note: {"title"}; automation:
    // {"id" (only for an existing one), "body"}.
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    // What the screen shows besides, as it wrote it.
    nlohmann::ordered_json form = nlohmann::ordered_json::object();
    // Why the last send failed, in the words the screen shows.
    QString reason;
    Stage stage = Stage::unreached;
    // With `sending`: the ids of the items that looked like it before that send went out, so that
    // only another one counts as this draft having arrived.
    QStringList before;
    // When it was first kept (ms since the epoch): drafts are listed in that order.
    qint64 keptAt = 0;
    // Its key in the store of kept work: the Idempotency-Key of its sends. A draft the user changed
    // gets a new one, being a new request.
    QString key;
};

// A task's request as a draft keeps it.
nlohmann::ordered_json unsentTaskRequest(const QString& title, const CreateTaskOptions& options);

// What a delivered draft became on the backend.
using UnsentDelivery = std::variant<WorkspaceTask, WorkspaceReminder, WorkspaceNote, Automation>;

// The input of the signed-in account that could not be sent, kept in the store of kept work (so
// that neither a crash nor a logout loses it) and sent again once, by itself, when the backend
// answers, each send with the draft's key so that the backend tells a repeat; screens show their
// draft from here with its reason and Retry. Drafts belong to the account and backend they were
// typed for, and are never shown or sent for another.
class UnsentDrafts : public QObject {
    Q_OBJECT

public:
    explicit UnsentDrafts(std::shared_ptr<const TamvoClient> client, QObject* parent = nullptr);
    ~UnsentDrafts() override;

    // Where an earlier version kept drafts ("$XDG_DATA_HOME/TamvoAssistant/unsent-drafts"),
    // taken over into the store for their account.
    static QString folder();

    // Whose drafts are shown and sent: none while nobody is signed in. An owner whose account is
    // not known yet keeps its drafts under its sign-in, the account's once it is learnt.
    void setOwner(KeptOwner owner);
    // The same for `account` on this store's backend.
    void setAccount(std::optional<QString> account);
    const std::optional<QString>& account() const { return _account; }
    const KeptOwner& owner() const { return _owner; }
    // Follows `session`: its account (as the native side knows it for the sign-in, also while the
    // backend does not answer), a `recover` at each sync that goes through, and its quick sync held
    // while a draft waits for the backend. An account the backend names is told to the native side.
    void follow(SessionController& session);
    // Stops following; sends under way end, later ones never start.
    void dispose();

    std::optional<UnsentDraft> draft(const QString& slot) const;
    // The account's drafts whose slot begins with `prefix`, oldest first.
    std::vector<UnsentDraft> drafts(const QString& prefix = {}) const;
    bool sending(const QString& slot) const { return _inFlight.contains(slot); }

    // A send failed: keeps `draft` under its slot, in place of the one there.
    void keep(UnsentDraft draft);
    // The user changed a kept draft (and what it makes, with `kind`): it waits for them now.
    void change(const QString& slot, nlohmann::ordered_json request, nlohmann::ordered_json form,
                std::optional<UnsentKind> kind = std::nullopt);
    void discard(const QString& slot);
    // Sends a kept draft now (Retry): nothing when it is being sent already.
    QCoro::Task<void> send(QString slot);
    // The backend answers: every draft that never reached it goes, every one whose send ended
    // without an answer is looked for and goes only when the backend does not hold it.
    void recover();

signals:
    // A draft was kept, changed, discarded, began or ended a send, or the account changed.
    void changed(const QString& slot);
    // A draft reached the backend and became `item`; it is no longer kept, unless the user
    // changed it while it was on its way (it then stays, changed, waiting for them).
    void delivered(const QString& slot, const tamvo::UnsentDelivery& item);
    // The backend answers for the owner: kept work of other kinds may go too.
    void recovering();

private:
    bool current(const KeptOwner& owner) const { return !_disposed && _owner == owner; }
    void write(const KeptOwner& owner, const UnsentDraft& draft) const;
    void forget(const UnsentDraft& draft) const;
    std::vector<UnsentDraft> load(const KeptOwner& owner) const;
    // Drafts an earlier version kept for `owner`'s account become the store's.
    void takeOverLegacy(const KeptOwner& owner) const;
    void followSession();
    void holdQuickSync();

    std::shared_ptr<const TamvoClient> _client;
    QString _origin;
    std::optional<QString> _account;
    KeptOwner _owner;
    KeptWork _store;
    // The account last told to the native side, with the sign-in it was told for.
    QString _reportedAccount;
    QHash<QString, UnsentDraft> _drafts;
    QSet<QString> _inFlight;
    QPointer<SessionController> _session;
    QPointer<QuickSync> _quickSync;
    std::vector<QMetaObject::Connection> _listeners;
    bool _disposed = false;
};

// Who the desk keeps work for now (the owner the desk's drafts follow): the signed-in account on
// its backend; nobody while signed out.
const KeptOwner& deskKeptOwner();
void setDeskKeptOwner(const KeptOwner& owner);

// The text under `key` of a draft's request or form; empty when there is none.
QString unsentText(const nlohmann::ordered_json& json, const char* key);

// A screen's one slot in the drafts.
class UnsentSlot {
public:
    // Follows `slot` of `drafts` while `context` lives: `kept` with the reason to show beside the
    // draft (none while it is being sent) each time it is kept or changes, `gone` once a kept one
    // was delivered or discarded. Calls one of them now when a draft is kept there already.
    void follow(UnsentDrafts& drafts, QString slot, const QObject* context,
                std::function<void(const std::optional<QString>& reason)> kept, std::function<void()> gone);
    bool bound() const { return bool(_drafts); }
    std::optional<UnsentDraft> draft() const;
    // Only while bound.
    UnsentDrafts& drafts() const { return *_drafts; }
    const QString& slot() const { return _slot; }

private:
    void update();

    QPointer<UnsentDrafts> _drafts;
    QString _slot;
    std::function<void(const std::optional<QString>&)> _kept;
    std::function<void()> _gone;
    bool _wasKept = false;
};

// Calls `take` with what each draft of `slot` became, when it is a `T`, while `context` lives.
template <typename T, typename Take>
QMetaObject::Connection onUnsentDelivered(UnsentDrafts& drafts, QString slot, const QObject* context, Take take) {
    return QObject::connect(&drafts, &UnsentDrafts::delivered, context,
                            [slot = std::move(slot), take = std::move(take)](const QString& from, const UnsentDelivery& item) {
                                if (const T* made = std::get_if<T>(&item); made && from == slot) take(*made);
                            });
}

}  // namespace tamvo
