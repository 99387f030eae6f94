#include "state/unsent_drafts.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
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

// Slots and accounts come from screens and the backend: the file is named by a digest of them.
QString fileOf(const QString& origin, const QString& account, const QString& slot) {
    const QByteArray key = (origin + u'\n' + account + u'\n' + slot).toUtf8();
    return UnsentDrafts::folder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

// The account last known to be signed in on this backend, for a start while it does not answer.
QString accountRecordFile() { return UnsentDrafts::folder() + QStringLiteral("/account.json"); }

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

Json toDisk(const QString& origin, const QString& account, const UnsentDraft& draft) {
    return Json{{"origin", origin.toStdString()},
                {"account", account.toStdString()},
                {"slot", draft.slot.toStdString()},
                {"kind", nameOf(kKinds, draft.kind)},
                {"request", draft.request},
                {"form", draft.form},
                {"reason", draft.reason.toStdString()},
                {"stage", nameOf(kStages, draft.stage)},
                {"before", textList(draft.before)},
                {"keptAt", draft.keptAt}};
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
    switch (draft.kind) {
    case UnsentKind::task: {
        WorkspaceTask task = co_await client->createTask(text(request, "title"), taskOptions(request));
        co_return task;
    }
    case UnsentKind::reminder: {
        WorkspaceReminder reminder = co_await client->createReminder(text(request, "message"), text(request, "remindAt"));
        co_return reminder;
    }
    case UnsentKind::note: {
        WorkspaceNote note = co_await client->createNote(text(request, "title"));
        co_return note;
    }
    case UnsentKind::automation: break;
    }
    const Json body = request.value("body", Json::object());
    if (isUpdate(draft)) {
        Automation saved = co_await client->updateAutomation(text(request, "id"), body);
        co_return saved;
    }
    Automation made = co_await client->createAutomation(body);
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

// A send that failed after the request went out: an answer of the backend refused it; anything
// else (no answer in time, a dropped or unreadable answer) leaves open whether it arrived.
bool refusedByBackend(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        return e.statusCode() >= 400;
    } catch (...) {
    }
    return false;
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

void UnsentDrafts::setAccount(std::optional<QString> account) {
    if (account && account->isEmpty()) account.reset();
    if (account == _account) return;
    QStringList touched = _drafts.keys();
    QHash<QString, UnsentDraft> adopted;
    // Drafts kept before anyone knew whose they were belong to the account of that same session.
    if (!_account && account) {
        for (const UnsentDraft& draft : std::as_const(_drafts)) {
            write(*account, draft);
            adopted.insert(draft.slot, draft);
        }
    }
    _account = std::move(account);
    _drafts.clear();
    if (_account) {
        for (UnsentDraft& draft : load(*_account)) {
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

void UnsentDrafts::followSession() {
    if (_disposed || !_session) return;
    SessionController& session = *_session;
    const QString record = accountRecordFile();
    if (!session.signedIn()) {
        // Signed out: the next sign-in may be another account's.
        if (!session.loading()) QFile::remove(record);
        setAccount(std::nullopt);
        return;
    }
    QString known = session.me() ? session.me()->id : QString();
    if (known.isEmpty() && session.auth()) known = session.auth()->userId;
    Json kept;
    const bool recorded = !readJsonFile(record, kept) && text(kept, "origin") == _origin;
    if (!known.isEmpty()) {
        if ((!recorded || text(kept, "account") != known) && !os::PrivateFiles::dataFolder(kFolderName).isEmpty())
            os::PrivateFiles::write(record, QByteArray::fromStdString(
                                                Json{{"origin", _origin.toStdString()}, {"account", known.toStdString()}}.dump()));
        setAccount(known);
        return;
    }
    setAccount(recorded ? std::optional<QString>(text(kept, "account")) : std::nullopt);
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

void UnsentDrafts::write(const QString& account, const UnsentDraft& draft) const {
    // Without the folder the draft stays in memory, shown and sent as any other, until the app ends.
    if (os::PrivateFiles::dataFolder(kFolderName).isEmpty() ||
        !os::PrivateFiles::write(fileOf(_origin, account, draft.slot), QByteArray::fromStdString(toDisk(_origin, account, draft).dump())))
        DebugLog::error(kArea, QStringLiteral("keep"), QStringLiteral("could not write a draft to ") + folder());
}

void UnsentDrafts::forget(const QString& account, const QString& slot) const {
    const QString path = fileOf(_origin, account, slot);
    if (QFile::exists(path) && !QFile::remove(path))
        DebugLog::error(kArea, QStringLiteral("forget"), QStringLiteral("could not remove a delivered draft"));
}

std::vector<UnsentDraft> UnsentDrafts::load(const QString& account) const {
    std::vector<UnsentDraft> out;
    const QDir dir(folder());
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (path == accountRecordFile()) continue;
        Json json;
        if (const std::optional<QString> problem = readJsonFile(path, json)) {
            // Left in place for a look: it is neither read as a draft nor in the way of the others.
            DebugLog::error(kArea, QStringLiteral("load"),
                            QStringLiteral("skipped the kept draft %1, which cannot be read (%2)").arg(path, *problem));
            continue;
        }
        // Another account's or backend's drafts stay for them, unread.
        if (text(json, "origin") != _origin || text(json, "account") != account) continue;
        std::optional<UnsentDraft> draft = fromDisk(json);
        // A file is named after its slot: one that is not is nobody's draft.
        if (draft && path == fileOf(_origin, account, draft->slot)) out.push_back(std::move(*draft));
        else DebugLog::error(kArea, QStringLiteral("load"), QStringLiteral("skipped the kept draft %1, which is not one").arg(path));
    }
    return out;
}

void UnsentDrafts::keep(UnsentDraft draft) {
    if (_disposed || draft.slot.isEmpty()) return;
    if (const auto old = _drafts.constFind(draft.slot); old != _drafts.constEnd() && old->keptAt) draft.keptAt = old->keptAt;
    if (!draft.keptAt) draft.keptAt = clock().now().toMSecsSinceEpoch();
    if (_account) write(*_account, draft);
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
    // One the backend may already hold keeps what it knows of that send.
    if (it->stage == Stage::unreached) it->stage = Stage::waiting;
    if (_account) write(*_account, *it);
    holdQuickSync();
    emit changed(slot);
}

void UnsentDrafts::discard(const QString& slot) {
    if (_disposed || !_drafts.remove(slot)) return;
    if (_account) forget(*_account, slot);
    holdQuickSync();
    emit changed(slot);
}

void UnsentDrafts::recover() {
    if (_disposed || !_account) return;
    for (const UnsentDraft& draft : drafts())
        if (draft.stage != Stage::waiting && !_inFlight.contains(draft.slot)) send(draft.slot);
}

QCoro::Task<void> UnsentDrafts::send(QString slot) {
    const auto found = _drafts.constFind(slot);
    if (_disposed || !_account || found == _drafts.constEnd() || _inFlight.contains(slot)) co_return;
    const QPointer<UnsentDrafts> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const QString account = *_account;
    UnsentDraft sent = *found;
    _inFlight.insert(slot);
    emit changed(slot);

    std::optional<UnsentDelivery> item;
    std::exception_ptr failure;
    bool posted = false;
    bool stopped = false;
    try {
        std::optional<std::vector<UnsentDelivery>> seen;
        if (sent.stage == Stage::sending && !isUpdate(sent)) {
            // The last send may have arrived: only an item that was not there before it is this one.
            seen = co_await lookAlikes(client, sent);
            for (const UnsentDelivery& alike : *seen)
                if (!sent.before.contains(idOf(alike))) {
                    item = alike;
                    break;
                }
        }
        // Sent only with the token of the account it was typed for, and only while still kept.
        stopped = !self || !current(account) || !_drafts.contains(slot);
        if (!item && !stopped) {
            if (!isUpdate(sent) && !seen) {
                seen = co_await lookAlikes(client, sent);
                stopped = !self || !current(account) || !_drafts.contains(slot);
            }
            sent.before.clear();
            for (const UnsentDelivery& alike : seen.value_or(std::vector<UnsentDelivery>{})) sent.before << idOf(alike);
            if (!stopped) {
                // On disk before it goes: if the app ends before the answer, the next start asks
                // the backend whether it arrived instead of sending it again blindly.
                sent.stage = Stage::sending;
                write(account, sent);
                UnsentDraft& kept = _drafts[slot];
                kept.stage = Stage::sending;
                kept.before = sent.before;
                posted = true;
                item = co_await create(client, sent);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _inFlight.remove(slot);
    const auto now = current(account) ? _drafts.find(slot) : _drafts.end();
    const bool changedMeanwhile = now != _drafts.end() && (now->request != sent.request || now->form != sent.form);
    if (item) {
        if (changedMeanwhile) {
            // What the user typed while it was on its way is a draft of its own, not yet sent.
            now->stage = Stage::waiting;
            now->before.clear();
            now->reason.clear();
            write(account, *now);
        } else {
            forget(account, slot);
            if (now != _drafts.end()) _drafts.erase(now);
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
            stage = refusedByBackend(failure) ? Stage::waiting : Stage::sending;
        }
        if (now != _drafts.end()) {
            now->reason = boardFailureText(failure, fallbackFor(sent.kind));
            now->stage = changedMeanwhile ? Stage::waiting : stage;
            if (posted) now->before = sent.before;
            write(account, *now);
        } else if (posted && !current(account)) {
            // The session ended while it was on its way: it stays the other account's.
            sent.reason = boardFailureText(failure, fallbackFor(sent.kind));
            sent.stage = stage;
            write(account, sent);
        }
    }
    holdQuickSync();
    emit changed(slot);
}

}  // namespace tamvo
