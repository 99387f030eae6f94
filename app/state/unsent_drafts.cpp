#include "state/unsent_drafts.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "native/auth_channel.h"
#include "native/session_controller.h"
#include "os/private_files.h"
#include "os/standard_dirs.h"
#include "platform/debug_log.h"
#include "platform/labels.h"
#include "state/quick_sync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <exception>

namespace tamvo {

namespace {

using Json = nlohmann::ordered_json;
using Stage = UnsentDraft::Stage;

const QString kFolderName = QStringLiteral("unsent-drafts");
const QString kArea = QStringLiteral("unsent");

constexpr std::pair<UnsentKind, const char*> kKinds[] = {
    {UnsentKind::task, "task"}, {UnsentKind::reminder, "reminder"}, {UnsentKind::note, "note"},
    {UnsentKind::automation, "automation"}};
constexpr std::pair<Stage, const char*> kStages[] = {
    {Stage::unreached, "unreached"}, {Stage::sending, "sending"}, {Stage::waiting, "waiting"}};

template <typename T, std::size_t N>
const char* nameOf(const std::pair<T, const char*> (&names)[N], T value) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return names[0].second;
}

template <typename T, std::size_t N>
std::optional<T> valueNamed(const std::pair<T, const char*> (&names)[N], const std::string& name) {
    for (const auto& [v, n] : names)
        if (name == n) return v;
    return std::nullopt;
}

QString text(const Json& json, const char* key) { return unsentText(json, key); }

QStringList texts(const Json& json, const char* key) {
    QStringList out;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return out;
    for (const Json& item : *it)
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    return out;
}

Json textList(const QStringList& values) {
    Json out = Json::array();
    for (const QString& value : values) out.push_back(value.toStdString());
    return out;
}

// An earlier version named each draft's file by a digest of its backend, account and slot.
QString legacyFileOf(const QString& origin, const QString& account, const QString& slot) {
    const QByteArray key = (origin + u'\n' + account + u'\n' + slot).toUtf8();
    return UnsentDrafts::folder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

// Why the file holds no JSON object; never the text it holds, which is the user's.
std::optional<QString> readJsonFile(const QString& path, Json& into) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    try {
        into = Json::parse(file.readAll().toStdString());
    } catch (const Json::parse_error& e) {
        return QStringLiteral("not JSON from byte %1").arg(e.byte);
    }
    return into.is_object() ? std::nullopt : std::optional<QString>(QStringLiteral("not an object"));
}

// A draft as the store keeps it: its own fields in the item's data, its stage as the item's state.
KeptItem toItem(const KeptOwner& owner, const UnsentDraft& draft) {
    KeptItem item;
    item.key = draft.key;
    item.kind = KeptKind::draft;
    item.owner = owner;
    item.slot = draft.slot;
    item.madeAt = draft.keptAt;
    item.reason = draft.reason;
    item.state = draft.stage == Stage::sending ? KeptState::sending : KeptState::kept;
    item.held = draft.stage == Stage::waiting;
    item.data = Json{{"kind", nameOf(kKinds, draft.kind)},
                     {"request", draft.request},
                     {"form", draft.form},
                     {"stage", nameOf(kStages, draft.stage)},
                     {"before", textList(draft.before)}};
    return item;
}

std::optional<UnsentDraft> fromDisk(const Json& json) {
    const std::optional<UnsentKind> kind = valueNamed(kKinds, json.value("kind", std::string()));
    const std::optional<Stage> stage = valueNamed(kStages, json.value("stage", std::string()));
    const auto request = json.find("request");
    if (!kind || !stage || request == json.end() || !request->is_object() || text(json, "slot").isEmpty())
        return std::nullopt;
    UnsentDraft draft;
    draft.slot = text(json, "slot");
    draft.kind = *kind;
    draft.request = *request;
    if (const auto form = json.find("form"); form != json.end() && form->is_object()) draft.form = *form;
    draft.reason = text(json, "reason");
    draft.stage = *stage;
    draft.before = texts(json, "before");
    if (const auto at = json.find("keptAt"); at != json.end() && at->is_number_integer()) draft.keptAt = at->get<qint64>();
    return draft;
}

std::optional<UnsentDraft> fromItem(const KeptItem& item) {
    Json json = item.data;
    json["slot"] = item.slot.toStdString();
    json["reason"] = item.reason.toStdString();
    json["keptAt"] = item.madeAt;
    std::optional<UnsentDraft> draft = fromDisk(json);
    if (draft) draft->key = item.key;
    return draft;
}

CreateTaskOptions taskOptions(const Json& request) {
    const Json options = request.value("options", Json::object());
    CreateTaskOptions out;
    out.body = text(options, "body");
    if (const QString due = text(options, "dueAt"); !due.isEmpty()) out.dueAt = due;
    if (const auto priority = options.find("priority"); priority != options.end() && priority->is_number_integer())
        out.priority = priority->get<int64_t>();
    out.tags = texts(options, "tags");
    if (const QStringList mentions = texts(options, "mentionNoteIds"); !mentions.isEmpty()) out.mentionNoteIds = mentions;
    return out;
}

// An existing automation's save replaces its fields: sending it twice changes nothing more.
bool isUpdate(const UnsentDraft& draft) { return draft.kind == UnsentKind::automation && draft.request.contains("id"); }

QString idOf(const UnsentDelivery& item) {
    return std::visit([](const auto& made) { return made.id; }, item);
}

QString fallbackFor(UnsentKind kind) {
    switch (kind) {
    case UnsentKind::task: return QStringLiteral("Could not create task.");
    case UnsentKind::reminder: return QStringLiteral("Could not create reminder.");
    case UnsentKind::note: return QStringLiteral("Could not create note.");
    case UnsentKind::automation: break;
    }
    return QStringLiteral("Could not save automation.");
}

bool sameMoment(const QString& a, const QString& b) {
    const std::optional<QDateTime> x = parseIsoDate(a, QTimeZone::utc());
    const std::optional<QDateTime> y = parseIsoDate(b, QTimeZone::utc());
    return x && y ? *x == *y : a == b;
}

QCoro::Task<UnsentDelivery> create(std::shared_ptr<const TamvoClient> client, UnsentDraft draft) {
    const Json& request = draft.request;
    // Every send of the draft carries its key: the backend makes it once, however often it goes.
    const QString key = draft.key;
    switch (draft.kind) {
    case UnsentKind::task: {
        CreateTaskOptions options = taskOptions(request);
        options.idempotencyKey = key;
        WorkspaceTask task = co_await client->createTask(text(request, "title"), options);
        co_return task;
    }
    case UnsentKind::reminder: {
        WorkspaceReminder reminder = co_await client->createReminder(text(request, "message"), text(request, "remindAt"), key);
        co_return reminder;
    }
    case UnsentKind::note: {
        WorkspaceNote note = co_await client->createNote(text(request, "title"), std::nullopt, key);
        co_return note;
    }
    case UnsentKind::automation: break;
    }
    const Json body = request.value("body", Json::object());
    if (isUpdate(draft)) {
        Automation saved = co_await client->updateAutomation(text(request, "id"), body);
        co_return saved;
    }
    Automation made = co_await client->createAutomation(body, key);
    co_return made;
}

// The backend's items of the draft's kind that look like what the draft makes.
QCoro::Task<std::vector<UnsentDelivery>> lookAlikes(std::shared_ptr<const TamvoClient> client, UnsentDraft draft) {
    const Json& request = draft.request;
    std::vector<UnsentDelivery> out;
    switch (draft.kind) {
    case UnsentKind::task: {
        const QString title = text(request, "title");
        const QString body = taskOptions(request).body;
        for (WorkspaceTask& task : co_await client->listTasks())
            if (task.title.trimmed() == title && task.body.trimmed() == body) out.emplace_back(std::move(task));
        break;
    }
    case UnsentKind::reminder: {
        const QString message = text(request, "message");
        const QString at = text(request, "remindAt");
        for (WorkspaceReminder& reminder : co_await client->listReminders())
            if (reminder.message.trimmed() == message && sameMoment(reminder.remindAt, at)) out.emplace_back(std::move(reminder));
        break;
    }
    case UnsentKind::note: {
        const QString title = text(request, "title");
        for (WorkspaceNote& note : co_await client->listNotes())
            if (note.title.trimmed() == title && !note.parentId) out.emplace_back(std::move(note));
        break;
    }
    case UnsentKind::automation: {
        const Json body = request.value("body", Json::object());
        const QString name = text(body, "name");
        const QString instructions = text(body, "instructions");
        for (Automation& automation : co_await client->listAutomations())
            if (automation.name.trimmed() == name && automation.instructions.trimmed() == instructions)
                out.emplace_back(std::move(automation));
        break;
    }
    }
    co_return out;
}

}  // namespace

QString unsentText(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

void UnsentSlot::follow(UnsentDrafts& drafts, QString slot, const QObject* context,
                        std::function<void(const std::optional<QString>& reason)> kept, std::function<void()> gone) {
    if (_drafts) return;
    _drafts = &drafts;
    _slot = std::move(slot);
    _kept = std::move(kept);
    _gone = std::move(gone);
    QObject::connect(&drafts, &UnsentDrafts::changed, context, [this](const QString& changed) {
        if (changed == _slot) update();
    });
    update();
}

std::optional<UnsentDraft> UnsentSlot::draft() const { return _drafts ? _drafts->draft(_slot) : std::nullopt; }

void UnsentSlot::update() {
    const std::optional<UnsentDraft> kept = draft();
    const bool wasKept = std::exchange(_wasKept, kept.has_value());
    if (kept && _kept) _kept(_drafts->sending(_slot) ? std::nullopt : std::optional<QString>(kept->reason));
    else if (!kept && wasKept && _gone) _gone();
}

nlohmann::ordered_json unsentTaskRequest(const QString& title, const CreateTaskOptions& options) {
    Json out{{"body", options.body.toStdString()}, {"priority", options.priority}, {"tags", textList(options.tags)}};
    if (options.dueAt) out["dueAt"] = options.dueAt->toStdString();
    if (options.mentionNoteIds) out["mentionNoteIds"] = textList(*options.mentionNoteIds);
    return Json{{"title", title.toStdString()}, {"options", std::move(out)}};
}

UnsentDrafts::UnsentDrafts(std::shared_ptr<const TamvoClient> client, QObject* parent)
    : QObject(parent), _client(std::move(client)), _origin(_client ? _client->apiBase() : QString()) {}

UnsentDrafts::~UnsentDrafts() { dispose(); }

QString UnsentDrafts::folder() { return os::StandardDirs::appSupportDir() + QLatin1Char('/') + kFolderName; }

void UnsentDrafts::dispose() {
    for (const QMetaObject::Connection& listener : _listeners) disconnect(listener);
    _listeners.clear();
    _disposed = true;
    if (_quickSync) _quickSync->release();
    _quickSync = nullptr;
}

namespace {

KeptOwner& deskOwner() {
    static KeptOwner owner;
    return owner;
}

}  // namespace

const KeptOwner& deskKeptOwner() { return deskOwner(); }

void setDeskKeptOwner(const KeptOwner& owner) { deskOwner() = owner; }

void UnsentDrafts::setAccount(std::optional<QString> account) {
    setOwner(account && !account->isEmpty() ? KeptOwner{_origin, *account, {}} : KeptOwner{});
}

void UnsentDrafts::setOwner(KeptOwner owner) {
    if (!owner.present()) owner = KeptOwner{};
    if (owner == _owner) return;
    QStringList touched = _drafts.keys();
    QHash<QString, UnsentDraft> adopted;
    // Drafts kept before anyone was known to be signed in belong to the sign-in of that session.
    if (!_owner.present() && owner.present()) {
        for (const UnsentDraft& draft : std::as_const(_drafts)) {
            write(owner, draft);
            adopted.insert(draft.slot, draft);
        }
    }
    _owner = std::move(owner);
    // The desk's store follows the session: the note edits it keeps are this owner's.
    if (_session) deskOwner() = _owner;
    _account = _owner.account.isEmpty() ? std::nullopt : std::optional<QString>(_owner.account);
    _drafts.clear();
    if (_owner.present()) {
        for (UnsentDraft& draft : load(_owner)) {
            touched << draft.slot;
            _drafts.insert(draft.slot, std::move(draft));
        }
    }
    for (const UnsentDraft& draft : std::as_const(adopted)) _drafts.insert(draft.slot, draft);
    holdQuickSync();
    touched.removeDuplicates();
    for (const QString& slot : std::as_const(touched)) emit changed(slot);
}

void UnsentDrafts::follow(SessionController& session) {
    if (_disposed || _session) return;
    _session = &session;
    _listeners.push_back(connect(&session, &SessionController::changed, this, &UnsentDrafts::followSession));
    _listeners.push_back(connect(&session, &SessionController::syncSucceeded, this, [this] {
        followSession();
        recover();
    }));
    followSession();
    // A sync that went through before this listened does not come again for a while.
    if (session.me() && !session.syncFailure()) recover();
}

namespace {

QCoro::Task<void> reportAccount(QString account) {
    try {
        co_await AuthChannel::reportAccount(std::move(account));
    } catch (const std::exception& failure) {
        DebugLog::error(kArea, QStringLiteral("account"), failure);
    }
}

}  // namespace

void UnsentDrafts::followSession() {
    if (_disposed || !_session) return;
    SessionController& session = *_session;
    if (!session.signedIn()) {
        // Signed out: the next sign-in may be another account's.
        setOwner(KeptOwner{});
        return;
    }
    const QString named = session.me() ? session.me()->id : QString();
    const QString known = session.auth() ? session.auth()->userId : QString();
    const QString signIn = session.auth() ? session.auth()->signIn : QString();
    // The backend named the account of this sign-in: the native side keeps it, so that the next
    // start knows it before the backend answers, and so do the native side's kept takes and meetings.
    if (!named.isEmpty() && named != known && named + u'\n' + signIn != _reportedAccount) {
        _reportedAccount = named + u'\n' + signIn;
        reportAccount(named);
    }
    setOwner(KeptOwner{_origin, named.isEmpty() ? known : named, signIn});
}

void UnsentDrafts::holdQuickSync() {
    const bool waiting = std::any_of(_drafts.cbegin(), _drafts.cend(), [](const UnsentDraft& d) { return d.stage != Stage::waiting; });
    if (waiting && !_quickSync && _session && !_disposed) {
        _quickSync = &QuickSync::of(*_session);
        _quickSync->hold();
    } else if (!waiting && _quickSync) {
        _quickSync->release();
        _quickSync = nullptr;
    }
}

std::optional<UnsentDraft> UnsentDrafts::draft(const QString& slot) const {
    const auto it = _drafts.constFind(slot);
    if (it == _drafts.constEnd()) return std::nullopt;
    return *it;
}

std::vector<UnsentDraft> UnsentDrafts::drafts(const QString& prefix) const {
    std::vector<UnsentDraft> out;
    for (const UnsentDraft& draft : _drafts)
        if (draft.slot.startsWith(prefix)) out.push_back(draft);
    std::stable_sort(out.begin(), out.end(), [](const UnsentDraft& a, const UnsentDraft& b) {
        return a.keptAt != b.keptAt ? a.keptAt < b.keptAt : a.slot < b.slot;
    });
    return out;
}

void UnsentDrafts::write(const KeptOwner& owner, const UnsentDraft& draft) const {
    // Without the store the draft stays in memory, shown and sent as any other, until the app ends.
    if (!KeptWork(_store).put(toItem(owner, draft)))
        DebugLog::error(kArea, QStringLiteral("keep"), QStringLiteral("could not keep a draft in ") + _store.folder());
}

void UnsentDrafts::forget(const UnsentDraft& draft) const {
    if (!draft.key.isEmpty() && !KeptWork(_store).remove(draft.key))
        DebugLog::error(kArea, QStringLiteral("forget"), QStringLiteral("could not remove all of a delivered draft"));
}

void UnsentDrafts::takeOverLegacy(const KeptOwner& owner) const {
    const QDir dir(folder());
    if (owner.account.isEmpty() || !dir.exists()) return;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        Json json;
        if (path == dir.filePath(QStringLiteral("account.json"))) continue;
        if (const std::optional<QString> problem = readJsonFile(path, json)) {
            // Left in place for a look: it is neither read as a draft nor in the way of the others.
            DebugLog::error(kArea, QStringLiteral("load"),
                            QStringLiteral("skipped the kept draft %1, which cannot be read (%2)").arg(path, *problem));
            continue;
        }
        // Another account's or backend's drafts stay for them.
        if (text(json, "origin") != owner.backend || text(json, "account") != owner.account) continue;
        std::optional<UnsentDraft> draft = fromDisk(json);
        // A file is named after its slot: one that is not is nobody's draft.
        if (!draft || path != legacyFileOf(owner.backend, owner.account, draft->slot)) {
            DebugLog::error(kArea, QStringLiteral("load"), QStringLiteral("skipped the kept draft %1, which is not one").arg(path));
            continue;
        }
        draft->key = KeptWork::newKey();
        if (KeptWork(_store).put(toItem(owner, *draft))) QFile::remove(path);
    }
    if (dir.entryList({QStringLiteral("*.json")}, QDir::Files) == QStringList{QStringLiteral("account.json")})
        QFile::remove(dir.filePath(QStringLiteral("account.json")));
    QDir().rmdir(folder());
}

std::vector<UnsentDraft> UnsentDrafts::load(const KeptOwner& owner) const {
    takeOverLegacy(owner);
    std::vector<UnsentDraft> out;
    for (const KeptItem& item : _store.items(KeptKind::draft, owner)) {
        if (std::optional<UnsentDraft> draft = fromItem(item)) out.push_back(std::move(*draft));
        else DebugLog::error(kArea, QStringLiteral("load"), QStringLiteral("skipped the kept draft %1, which is not one").arg(item.key));
    }
    return out;
}

void UnsentDrafts::keep(UnsentDraft draft) {
    if (_disposed || draft.slot.isEmpty()) return;
    if (const auto old = _drafts.constFind(draft.slot); old != _drafts.constEnd()) {
        if (old->keptAt) draft.keptAt = old->keptAt;
        // Kept again in its place: the same request under the same key, unless the screen sent it
        // with a key of its own.
        if (draft.key.isEmpty()) draft.key = old->key;
        else if (draft.key != old->key) forget(*old);
    }
    if (draft.key.isEmpty()) draft.key = KeptWork::newKey();
    if (!draft.keptAt) draft.keptAt = clock().now().toMSecsSinceEpoch();
    if (_owner.present()) write(_owner, draft);
    const QString slot = draft.slot;
    _drafts.insert(slot, std::move(draft));
    holdQuickSync();
    emit changed(slot);
}

void UnsentDrafts::change(const QString& slot, nlohmann::ordered_json request, nlohmann::ordered_json form,
                          std::optional<UnsentKind> kind) {
    const auto it = _drafts.find(slot);
    if (_disposed || it == _drafts.end()) return;
    if (it->request == request && it->form == form && kind.value_or(it->kind) == it->kind) return;
    it->request = std::move(request);
    it->form = std::move(form);
    it->kind = kind.value_or(it->kind);
    if (it->stage == Stage::sending) {
        // The backend may hold what went under the old key: the changed draft is another request.
        forget(*it);
        it->key = KeptWork::newKey();
        it->before.clear();
    }
    // Changed, it waits for the user.
    it->stage = Stage::waiting;
    if (_owner.present()) write(_owner, *it);
    holdQuickSync();
    emit changed(slot);
}

void UnsentDrafts::discard(const QString& slot) {
    const auto it = _drafts.find(slot);
    if (_disposed || it == _drafts.end()) return;
    if (_owner.present()) forget(*it);
    _drafts.erase(it);
    holdQuickSync();
    emit changed(slot);
}

void UnsentDrafts::recover() {
    if (_disposed || !_owner.present()) return;
    emit recovering();
    for (const UnsentDraft& draft : drafts())
        if (draft.stage != Stage::waiting && !_inFlight.contains(draft.slot)) send(draft.slot);
}

QCoro::Task<void> UnsentDrafts::send(QString slot) {
    const auto found = _drafts.constFind(slot);
    if (_disposed || !_owner.present() || found == _drafts.constEnd() || _inFlight.contains(slot)) co_return;
    const QPointer<UnsentDrafts> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const KeptOwner owner = _owner;
    UnsentDraft sent = *found;
    _inFlight.insert(slot);
    emit changed(slot);

    std::optional<UnsentDelivery> item;
    std::exception_ptr failure;
    bool posted = false;
    try {
        if (sent.stage == Stage::sending && !sent.before.isEmpty() && !isUpdate(sent)) {
            // Sent by an earlier version, without a key, before it ended: only an item that was
            // not there before that send is this one.
            const std::vector<UnsentDelivery> seen = co_await lookAlikes(client, sent);
            for (const UnsentDelivery& alike : seen)
                if (!sent.before.contains(idOf(alike))) {
                    item = alike;
                    break;
                }
        }
        // Sent only with the token of the account it was typed for, and only while still kept.
        const bool stopped = !self || !current(owner) || !_drafts.contains(slot);
        if (!item && !stopped) {
            // On disk as on its way before it goes: if the app ends before the answer, the next
            // start sends it again with the same key, and the backend tells the repeat.
            sent.before.clear();
            sent.stage = Stage::sending;
            write(owner, sent);
            UnsentDraft& kept = _drafts[slot];
            kept.stage = Stage::sending;
            kept.before.clear();
            posted = true;
            item = co_await create(client, sent);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _inFlight.remove(slot);
    const auto now = current(owner) ? _drafts.find(slot) : _drafts.end();
    const bool changedMeanwhile = now != _drafts.end() && (now->request != sent.request || now->form != sent.form);
    if (item) {
        forget(sent);
        if (changedMeanwhile) {
            // What the user typed while it was on its way is a draft of its own, not yet sent.
            now->key = KeptWork::newKey();
            now->stage = Stage::waiting;
            now->before.clear();
            now->reason.clear();
            write(owner, *now);
        } else if (now != _drafts.end()) {
            _drafts.erase(now);
        }
        holdQuickSync();
        emit delivered(slot, *item);
        emit changed(slot);
        co_return;
    }
    if (failure) {
        DebugLog::error(kArea, QStringLiteral("send"), failureReason(failure));
        Stage stage = sent.stage;
        if (failedToReachBackend(failure)) {
            // Never got there: neither this request nor, when it was the look before it, the last.
            if (posted || stage == Stage::waiting) stage = Stage::unreached;
        } else if (posted) {
            // Its outcome unknown (no answer, 503, 429): it goes again by itself with the same key.
            // A refusal waits for the user.
            stage = sendOutcomeOf(failure, true) == SendOutcome::refused ? Stage::waiting : Stage::sending;
        }
        if (now != _drafts.end()) {
            now->reason = boardFailureText(failure, fallbackFor(sent.kind));
            now->stage = changedMeanwhile ? Stage::waiting : stage;
            write(owner, *now);
        } else if (posted && !current(owner)) {
            // The session ended while it was on its way: it stays the other account's.
            sent.reason = boardFailureText(failure, fallbackFor(sent.kind));
            sent.stage = stage;
            write(owner, sent);
        }
    }
    holdQuickSync();
    emit changed(slot);
}

}  // namespace tamvo
