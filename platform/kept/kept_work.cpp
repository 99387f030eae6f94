#include "kept/kept_work.h"

#include "clock/clock.h"
#include "os/private_files.h"
#include "os/standard_dirs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo {

namespace {

Q_LOGGING_CATEGORY(lcKept, "tamvo.kept")

using Json = nlohmann::ordered_json;

const QString kItemFile = QStringLiteral("item.json");
const QString kAccountsFile = QStringLiteral("accounts.json");
const QString kDeliveredSuffix = QStringLiteral(".delivered");
// Sign-ins remembered per store: enough for the accounts one computer signs in with.
constexpr int kRememberedSignIns = 32;

constexpr std::pair<KeptKind, const char*> kKinds[] = {{KeptKind::draft, "draft"},
                                                       {KeptKind::noteEdit, "noteEdit"},
                                                       {KeptKind::take, "take"},
                                                       {KeptKind::meeting, "meeting"},
                                                       {KeptKind::request, "request"}};
constexpr std::pair<KeptState, const char*> kStates[] = {
    {KeptState::kept, "kept"}, {KeptState::sending, "sending"}, {KeptState::delivered, "delivered"}};

// Keys name folders: only ours (a UUID's digits and dashes) are taken.
bool isKey(const QString& key) {
    return key.size() >= 8 && key.size() <= 64 &&
           std::all_of(key.begin(), key.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'z') || c == u'-'; });
}

// A file of an item is a plain name inside its folder, never a path elsewhere.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.') && name != kItemFile;
}

QString text(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<Json> readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Json json = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// Makes `path` a folder of ours, 0700; false when it is something else.
bool privateFolder(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(encoded.constData(), 0700) == 0;
}

// An empty file made and synced with its folder: the mark is on disk once this returns true.
bool makeMark(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced && os::PrivateFiles::syncFolder(QFileInfo(path).absolutePath());
}

Json toJson(const KeptItem& item) {
    Json files = Json::array();
    for (const QString& name : item.files) files.push_back(name.toStdString());
    return Json{{"key", item.key.toStdString()},
                {"kind", KeptWork::kindName(item.kind).toStdString()},
                {"backend", item.owner.backend.toStdString()},
                {"account", item.owner.account.toStdString()},
                {"signIn", item.owner.signIn.toStdString()},
                {"state", kStates[static_cast<int>(item.state)].second},
                {"madeAt", item.madeAt},
                {"slot", item.slot.toStdString()},
                {"data", item.data},
                {"reason", item.reason.toStdString()},
                {"held", item.held},
                {"files", std::move(files)}};
}

std::optional<KeptItem> fromJson(const Json& json) {
    KeptItem item;
    item.key = text(json, "key");
    const std::optional<KeptKind> kind = KeptWork::kindNamed(text(json, "kind"));
    if (!isKey(item.key) || !kind) return std::nullopt;
    item.kind = *kind;
    item.owner = KeptOwner{text(json, "backend"), text(json, "account"), text(json, "signIn")};
    const QString state = text(json, "state");
    for (const auto& [value, name] : kStates)
        if (state == QLatin1String(name)) item.state = value;
    if (const auto at = json.find("madeAt"); at != json.end() && at->is_number_integer()) item.madeAt = at->get<qint64>();
    item.slot = text(json, "slot");
    if (const auto data = json.find("data"); data != json.end() && data->is_object()) item.data = *data;
    item.reason = text(json, "reason");
    item.held = json.value("held", false);
    if (const auto files = json.find("files"); files != json.end() && files->is_array())
        for (const Json& name : *files)
            if (name.is_string() && isPlainName(QString::fromStdString(name.get<std::string>())))
                item.files << QString::fromStdString(name.get<std::string>());
    return item;
}

// Deliveries under way in this process, by item folder.
QSet<QString>& deliveries() {
    static QSet<QString> running;
    return running;
}

}  // namespace

bool KeptOwner::owns(const KeptOwner& item) const {
    if (backend.isEmpty() || item.backend != backend) return false;
    if (!item.account.isEmpty()) return item.account == account;
    // Made before its account was known: the sign-in it was made under, or the account that
    // sign-in is known to be (the store adopts those as soon as it learns it).
    return !item.signIn.isEmpty() && item.signIn == signIn;
}

KeptWork::KeptWork(QString folder) : _folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {}

QString KeptWork::defaultFolder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/kept-work"); }

QString KeptWork::newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString KeptWork::signInOf(const QString& token) {
    if (token.isEmpty()) return {};
    // A digest, never the token: the file holds nothing that signs anyone in.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("tamvo-sign-in\n") + token.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString KeptWork::kindName(KeptKind kind) { return QString::fromLatin1(kKinds[static_cast<int>(kind)].second); }

std::optional<KeptKind> KeptWork::kindNamed(const QString& name) {
    for (const auto& [kind, n] : kKinds)
        if (name == QLatin1String(n)) return kind;
    return std::nullopt;
}

QString KeptWork::itemFolder(const QString& key) const { return _folder + u'/' + key; }

QString KeptWork::deliveredMark(const QString& key) const { return _folder + u'/' + key + kDeliveredSuffix; }

bool KeptWork::ensureFolder() const {
    if (!os::StandardDirs::ensureDir(QFileInfo(_folder).absolutePath())) return false;
    return privateFolder(_folder);
}

std::optional<KeptItem> KeptWork::load(const QString& key) const {
    if (!isKey(key)) return std::nullopt;
    const std::optional<Json> json = readJson(itemFolder(key) + u'/' + kItemFile);
    if (!json) return std::nullopt;
    std::optional<KeptItem> item = fromJson(*json);
    // A description names its own folder: one that does not is nobody's item.
    if (!item || item->key != key) {
        qCWarning(lcKept) << "skipped a kept item that cannot be read:" << key;
        return std::nullopt;
    }
    if (QFileInfo::exists(deliveredMark(key))) item->state = KeptState::delivered;
    return item;
}

std::vector<KeptItem> KeptWork::allItems() const {
    std::vector<KeptItem> out;
    const QDir dir(_folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (std::optional<KeptItem> item = load(name)) out.push_back(std::move(*item));
    std::stable_sort(out.begin(), out.end(), [](const KeptItem& a, const KeptItem& b) {
        return a.madeAt != b.madeAt ? a.madeAt < b.madeAt : a.key < b.key;
    });
    return out;
}

std::vector<KeptItem> KeptWork::items(KeptKind kind, const KeptOwner& owner) const {
    std::vector<KeptItem> out;
    for (KeptItem& item : allItems())
        if (item.kind == kind && item.state != KeptState::delivered && owner.owns(item.owner)) out.push_back(std::move(item));
    return out;
}

std::optional<KeptItem> KeptWork::item(const QString& key) const { return load(key); }

std::optional<KeptItem> KeptWork::itemInSlot(KeptKind kind, const KeptOwner& owner, const QString& slot) const {
    for (KeptItem& item : items(kind, owner))
        if (item.slot == slot) return std::move(item);
    return std::nullopt;
}

bool KeptWork::write(const KeptItem& item) const {
    if (!isKey(item.key) || !ensureFolder()) return false;
    const QString folder = itemFolder(item.key);
    const bool fresh = !QFileInfo(folder).isDir();
    if (!privateFolder(folder)) return false;
    // A new item's folder is only there after a crash once the store's folder is synced.
    if (fresh && !os::PrivateFiles::syncFolder(_folder)) return false;
    return os::PrivateFiles::write(folder + u'/' + kItemFile, QByteArray::fromStdString(toJson(item).dump()));
}

bool KeptWork::put(const KeptItem& item) {
    if (item.state == KeptState::delivered || QFileInfo::exists(deliveredMark(item.key))) return false;
    KeptItem stamped = item;
    if (!stamped.madeAt) stamped.madeAt = clock().now().toMSecsSinceEpoch();
    if (write(stamped)) return true;
    qCWarning(lcKept) << "could not keep an item in" << _folder;
    return false;
}

bool KeptWork::setState(const QString& key, KeptState state) {
    std::optional<KeptItem> item = load(key);
    if (!item || item->state == KeptState::delivered) return false;
    item->state = state;
    return write(*item);
}

QString KeptWork::pathOf(const QString& key, const QString& name) const {
    if (!isKey(key) || !isPlainName(name)) return {};
    return itemFolder(key) + u'/' + name;
}

bool KeptWork::attach(const QString& key, const QString& name, const QByteArray& bytes) {
    const QString path = pathOf(key, name);
    if (path.isEmpty() || !ensureFolder() || !privateFolder(itemFolder(key))) return false;
    return os::PrivateFiles::write(path, bytes);
}

bool KeptWork::attachFile(const QString& key, const QString& name, const QString& from) {
    const QString path = pathOf(key, name);
    if (path.isEmpty() || !ensureFolder() || !privateFolder(itemFolder(key))) return false;
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) return true;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) != 0) {
        // Another file system: the copy is whole and on disk before the original goes.
        QFile::remove(path);
        if (!QFile::copy(from, path)) {
            QFile::remove(path);
            return false;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!synced || !os::PrivateFiles::syncFolder(itemFolder(key))) {
            QFile::remove(path);
            return false;
        }
        QFile::remove(from);
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    os::PrivateFiles::syncFolder(QFileInfo(from).absolutePath());
    return os::PrivateFiles::syncFolder(itemFolder(key));
}

std::optional<QByteArray> KeptWork::readFile(const QString& key, const QString& name) const {
    QFile file(pathOf(key, name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

bool KeptWork::remove(const QString& key) {
    if (!isKey(key)) return false;
    const QString folder = itemFolder(key);
    if (!QFileInfo::exists(folder)) {
        QFile::remove(deliveredMark(key));
        return true;
    }
    // Marked first: whatever of it stays is never sent again. The mark sits beside the item, so
    // that an item folder that can no longer be written still gets it; failing that, the item says so.
    if (!makeMark(deliveredMark(key))) {
        if (std::optional<KeptItem> item = load(key)) {
            item->state = KeptState::delivered;
            if (!write(*item)) qCWarning(lcKept) << "could not mark a delivered item:" << key;
        }
    }
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name != kItemFile) dir.remove(name);
    // The description goes last, with nothing else left: until then it says what is left and whose.
    const QStringList left = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const bool gone = left == QStringList{kItemFile} && dir.remove(kItemFile) && QDir(_folder).rmdir(key);
    os::PrivateFiles::syncFolder(_folder);
    if (!gone) {
        qCWarning(lcKept) << "could not remove all of a delivered item:" << key;
        return false;
    }
    QFile::remove(deliveredMark(key));
    os::PrivateFiles::syncFolder(_folder);
    return true;
}

void KeptWork::sweep() {
    const QDir dir(_folder);
    for (const QString& mark : dir.entryList({QStringLiteral("*") + kDeliveredSuffix}, QDir::Files)) {
        const QString key = mark.chopped(kDeliveredSuffix.size());
        if (isKey(key)) remove(key);
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<Json> json = readJson(itemFolder(name) + u'/' + kItemFile);
        if (json && isKey(name) && text(*json, "state") == QLatin1String("delivered")) remove(name);
    }
}

bool KeptWork::delivering(const QString& key) const { return deliveries().contains(itemFolder(key)); }

QCoro::Task<KeptDelivery> KeptWork::deliver(QString key, KeptOwner current, Sender send, FailureReader read) const {
    // A copy: the caller's store may go while the send is out.
    const KeptWork store = *this;
    std::optional<KeptItem> item = store.load(key);
    if (!item || item->state == KeptState::delivered) co_return KeptDelivery::gone;
    if (!current.owns(item->owner)) co_return KeptDelivery::notOwner;
    const QString running = store.itemFolder(key);
    if (deliveries().contains(running)) co_return KeptDelivery::busy;
    deliveries().insert(running);
    // On disk before it goes: should the app end before the answer, the next start sends it again
    // with the same key, and the backend tells the repeat.
    item->state = KeptState::sending;
    item->held = false;
    if (!store.write(*item)) qCWarning(lcKept) << "could not note a send of" << key;
    std::exception_ptr failure;
    try {
        co_await send(*item);
    } catch (...) {
        failure = std::current_exception();
    }
    deliveries().remove(running);
    if (!failure) {
        KeptWork(store).remove(key);
        co_return KeptDelivery::delivered;
    }
    const KeptSendFailure described = read(failure);
    const SendOutcome outcome = classifySend(described.failure);
    // Read again: the user may have let it go meanwhile.
    std::optional<KeptItem> now = store.load(key);
    if (!now || now->state == KeptState::delivered) co_return KeptDelivery::gone;
    now->reason = described.reason;
    now->held = outcome == SendOutcome::refused;
    // A refusal means it was not made: a later send is a new one. An unknown outcome keeps the key
    // in use.
    if (outcome == SendOutcome::refused && now->state == KeptState::sending) now->state = KeptState::kept;
    if (!store.write(*now)) qCWarning(lcKept) << "could not note a failed send of" << key;
    co_return outcome == SendOutcome::refused ? KeptDelivery::refused : KeptDelivery::unknown;
}

void KeptWork::adopt(const QString& backend, const QString& signIn, const QString& account) {
    if (backend.isEmpty() || signIn.isEmpty() || account.isEmpty()) return;
    for (KeptItem& item : allItems()) {
        if (item.state == KeptState::delivered || item.owner.backend != backend || !item.owner.account.isEmpty() ||
            item.owner.signIn != signIn)
            continue;
        item.owner.account = account;
        if (!write(item)) qCWarning(lcKept) << "could not give a kept item its account:" << item.key;
    }
}

void KeptWork::rememberAccount(const QString& backend, const QString& signIn, const QString& account) {
    if (backend.isEmpty() || signIn.isEmpty() || account.isEmpty() || accountOf(backend, signIn) == account) return;
    Json list = Json::array();
    list.push_back(Json{{"backend", backend.toStdString()}, {"signIn", signIn.toStdString()}, {"account", account.toStdString()}});
    if (const std::optional<Json> kept = readJson(_folder + u'/' + kAccountsFile))
        for (const Json& entry : kept->value("signIns", Json::array()))
            if (list.size() < kRememberedSignIns && entry.is_object() &&
                !(text(entry, "backend") == backend && text(entry, "signIn") == signIn))
                list.push_back(entry);
    if (!ensureFolder() ||
        !os::PrivateFiles::write(_folder + u'/' + kAccountsFile, QByteArray::fromStdString(Json{{"signIns", list}}.dump())))
        qCWarning(lcKept) << "could not remember the account of a sign-in";
}

QString KeptWork::accountOf(const QString& backend, const QString& signIn) const {
    if (backend.isEmpty() || signIn.isEmpty()) return {};
    const std::optional<Json> kept = readJson(_folder + u'/' + kAccountsFile);
    if (!kept) return {};
    for (const Json& entry : kept->value("signIns", Json::array()))
        if (entry.is_object() && text(entry, "backend") == backend && text(entry, "signIn") == signIn)
            return text(entry, "account");
    return {};
}

void KeptWork::forgetSignIn(const QString& backend, const QString& signIn) {
    const std::optional<Json> kept = readJson(_folder + u'/' + kAccountsFile);
    if (!kept || accountOf(backend, signIn).isEmpty()) return;
    Json list = Json::array();
    for (const Json& entry : kept->value("signIns", Json::array()))
        if (entry.is_object() && !(text(entry, "backend") == backend && text(entry, "signIn") == signIn)) list.push_back(entry);
    os::PrivateFiles::write(_folder + u'/' + kAccountsFile, QByteArray::fromStdString(Json{{"signIns", list}}.dump()));
}

}  // namespace tamvo
