#pragma once

#include "kept/send_outcome.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// What a kept item is: input typed into a composer, a note's unsaved edits, a dictation take, a
// meeting recording, an assistant request.
enum class KeptKind { draft, noteEdit, take, meeting, request };

// Where an item stands. `sending`: a send went out and its outcome is not known; the next send
// carries the same key, so the backend tells a repeat. `delivered`: it arrived (or the user let it
// go) and is never sent again, even while some of its files could not be removed yet.
enum class KeptState { kept, sending, delivered };

// Whose an item is: the backend it goes to (the API base) and the account signed in there.
struct KeptOwner {
    QString backend;
    QString account;
    // A digest of the sign-in (its token) the item was made under. An item made before its
    // account was known belongs to that sign-in alone until the account is learnt.
    QString signIn;

    // Someone is signed in on a backend: items can be made and sent for them.
    bool present() const { return !backend.isEmpty() && (!account.isEmpty() || !signIn.isEmpty()); }
    // An item of `item` is this owner's to show and send.
    bool owns(const KeptOwner& item) const;
    bool operator==(const KeptOwner&) const = default;
};

struct KeptItem {
    // Made on this computer; the Idempotency-Key of every send of the item.
    QString key;
    KeptKind kind = KeptKind::draft;
    KeptOwner owner;
    KeptState state = KeptState::kept;
    // When it was first kept, in milliseconds since the epoch: items are listed in that order.
    qint64 madeAt = 0;
    // Where it belongs for its kind, one item each (a draft's composer, a note edit's note id);
    // empty for kinds of which there may be many.
    QString slot;
    // What the kind needs to send it again; the user's text, never logged.
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    // Why the last send did not deliver it, in the words the user is shown; empty when none.
    QString reason;
    // The backend refused it (or the user changed it since): it waits for the user, Retry or a
    // discard, instead of going by itself.
    bool held = false;
    // The files of the item, plain names in its folder.
    QStringList files;
};

// How a failed send reads: what the classifier needs, and the words for the user.
struct KeptSendFailure {
    SendFailure failure;
    QString reason;
};

// What one delivery came to.
enum class KeptDelivery {
    // It arrived: the item is gone (or, when its files could not all be removed, marked so).
    delivered,
    // Nothing says whether it arrived: it stays `sending`, to go again with the same key.
    unknown,
    // The backend refused it: it is held for the user with the reason.
    refused,
    // Not sent: the item is another sign-in's, already on its way, or no longer kept.
    notOwner,
    busy,
    gone,
};

// The one store of work that could not be delivered yet, for every road that keeps some: one
// folder per item, private to the user (0700 folders, 0600 files) under "$XDG_DATA_HOME", each
// item's description written whole with its folder synced, so that neither a crash nor a logout
// loses or half-writes one. Items of another account or backend stay untouched until it is signed
// in again. An item goes away only once delivered or discarded; a removal that fails leaves it
// `delivered`, so that it is never sent again. Main thread only; each layer keeps its own view of
// the same folder and lists only its kinds.
class KeptWork {
public:
    // `folder` empty: defaultFolder().
    explicit KeptWork(QString folder = {});

    // "$XDG_DATA_HOME/TamvoAssistant/kept-work".
    static QString defaultFolder();
    // A new client-made key.
    static QString newKey();
    // The sign-in digest of a session token; empty for an empty token.
    static QString signInOf(const QString& token);

    const QString& folder() const { return _folder; }

    // The items of `kind` that `owner` owns and that are not delivered, oldest first.
    std::vector<KeptItem> items(KeptKind kind, const KeptOwner& owner) const;
    // Every readable item, whoever owns it, delivered ones too.
    std::vector<KeptItem> allItems() const;
    std::optional<KeptItem> item(const QString& key) const;
    // `owner`'s item of `kind` in `slot`, unless delivered.
    std::optional<KeptItem> itemInSlot(KeptKind kind, const KeptOwner& owner, const QString& slot) const;

    // Writes `item` whole (a new one gets its folder). False when it could not be written: the
    // caller keeps it in memory and says so. Never for a delivered one.
    bool put(const KeptItem& item);
    // The item's state alone, written as put() does.
    bool setState(const QString& key, KeptState state);
    // Writes `bytes` as the item's file `name` (whole, synced). False when it could not.
    bool attach(const QString& key, const QString& name, const QByteArray& bytes);
    // Moves the file at `from` into the item's folder as `name` (a copy, then the original
    // removed, across file systems). False when it is not there whole.
    bool attachFile(const QString& key, const QString& name, const QString& from);
    // The path of the item's file `name`; empty for a name that is not a plain one.
    QString pathOf(const QString& key, const QString& name) const;
    std::optional<QByteArray> readFile(const QString& key, const QString& name) const;

    // The item arrived or the user let it go: marked delivered (never sent again), then removed
    // with its files. False when some of it stays; sweep() removes that later.
    bool remove(const QString& key);
    // Removes what items marked delivered left.
    void sweep();
    // Sends the item `key` once with `send` (which throws on failure) when `current` owns it and
    // no other delivery of it runs: on disk as `sending` before it goes, removed once it arrived;
    // a failure is read by `read` and classified (classifySend): the outcome unknown keeps it
    // `sending` for a later send with the same key, a refusal holds it for the user. The store
    // object may go meanwhile.
    using Sender = std::function<QCoro::Task<void>(KeptItem item)>;
    using FailureReader = std::function<KeptSendFailure(const std::exception_ptr& failure)>;
    QCoro::Task<KeptDelivery> deliver(QString key, KeptOwner current, Sender send, FailureReader read) const;
    // Whether a delivery of `key` runs in this process.
    bool delivering(const QString& key) const;

    // Items made under `signIn` before its account was known are `account`'s from now on.
    void adopt(const QString& backend, const QString& signIn, const QString& account);

    // The account a sign-in is known to be, per backend: learnt once, it holds for that sign-in
    // until it ends, also while the backend does not answer.
    void rememberAccount(const QString& backend, const QString& signIn, const QString& account);
    QString accountOf(const QString& backend, const QString& signIn) const;
    // The sign-in ended: its account is no longer inferred from it.
    void forgetSignIn(const QString& backend, const QString& signIn);

    static QString kindName(KeptKind kind);
    static std::optional<KeptKind> kindNamed(const QString& name);

private:
    QString itemFolder(const QString& key) const;
    QString deliveredMark(const QString& key) const;
    bool ensureFolder() const;
    std::optional<KeptItem> load(const QString& key) const;
    bool write(const KeptItem& item) const;

    QString _folder;
};

}  // namespace tamvo
