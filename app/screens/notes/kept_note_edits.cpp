#include "screens/notes/kept_note_edits.h"

#include "kept/kept_work.h"
#include "platform/debug_log.h"
#include "screens/notes/note_editor_state.h"
#include "state/unsent_drafts.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>

namespace tamvo {

namespace {

using Json = nlohmann::ordered_json;

const QString kArea = QStringLiteral("notes");

Json baseJson(const WorkspaceNote& base) {
    return {{"id", base.id.toStdString()},         {"title", base.title.toStdString()},
            {"body", base.body.toStdString()},     {"icon", base.icon.toStdString()},
            {"tagsCsv", base.tagsCsv.toStdString()}, {"version", base.version}};
}

// The desk's account on `origin`: kept edits are its, and another's are never read.
std::optional<KeptOwner> ownerOn(const QString& origin) {
    const KeptOwner& owner = deskKeptOwner();
    if (!owner.present() || owner.backend != origin) return std::nullopt;
    return owner;
}

std::optional<KeptNoteEdit> editOf(const KeptItem& item) {
    try {
        const auto fields = item.data.find("fields");
        const auto base = item.data.find("base");
        if (fields == item.data.end() || !fields->is_object() || base == item.data.end()) return std::nullopt;
        return KeptNoteEdit{WorkspaceNote::fromJson(*base), *fields};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void put(const KeptOwner& owner, const WorkspaceNote& base, const Json& fields) {
    KeptWork store;
    KeptItem item;
    if (const std::optional<KeptItem> kept = store.itemInSlot(KeptKind::noteEdit, owner, base.id)) item = *kept;
    else item.key = KeptWork::newKey();
    item.kind = KeptKind::noteEdit;
    item.owner = owner;
    item.slot = base.id;
    item.data = Json{{"base", baseJson(base)}, {"fields", fields}};
    if (!store.put(item)) DebugLog::error(kArea, QStringLiteral("keep"), QStringLiteral("could not keep a note edit"));
}

// Edits an earlier version kept, named by a digest of their backend and note, become the store's,
// for the account signed in on that backend now.
void takeOverLegacy(const KeptOwner& owner) {
    const QDir dir(KeptNoteEdits::folder());
    if (!dir.exists()) return;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const Json kept = Json::parse(file.readAll().toStdString(), nullptr, false);
        file.close();
        if (!kept.is_object() || kept.value("origin", std::string()) != owner.backend.toStdString() || !kept.contains("fields") ||
            !kept["fields"].is_object() || !kept.contains("base"))
            continue;
        try {
            put(owner, WorkspaceNote::fromJson(kept.at("base")), kept.at("fields"));
            file.remove();
        } catch (const std::exception&) {
            DebugLog::error(kArea, QStringLiteral("load"), QStringLiteral("skipped a kept note edit that cannot be read: ") + name);
        }
    }
    QDir().rmdir(dir.absolutePath());
}

}  // namespace

QString KeptNoteEdits::folder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/kept-notes"); }

void KeptNoteEdits::write(const QString& origin, const WorkspaceNote& base, const nlohmann::ordered_json& fields) {
    if (const std::optional<KeptOwner> owner = ownerOn(origin)) put(*owner, base, fields);
}

std::optional<KeptNoteEdit> KeptNoteEdits::read(const QString& origin, const QString& noteId) {
    const std::optional<KeptOwner> owner = ownerOn(origin);
    if (!owner) return std::nullopt;
    takeOverLegacy(*owner);
    const std::optional<KeptItem> item = KeptWork().itemInSlot(KeptKind::noteEdit, *owner, noteId);
    if (!item) return std::nullopt;
    std::optional<KeptNoteEdit> edit = editOf(*item);
    if (!edit || edit->base.id != noteId) return std::nullopt;
    return edit;
}

void KeptNoteEdits::remove(const QString& origin, const QString& noteId) {
    const std::optional<KeptOwner> owner = ownerOn(origin);
    if (!owner) return;
    KeptWork store;
    if (const std::optional<KeptItem> item = store.itemInSlot(KeptKind::noteEdit, *owner, noteId)) store.remove(item->key);
}

void KeptNoteEdits::sendKept(const NoteEditorBackend& backend) {
    const std::optional<KeptOwner> owner = ownerOn(backend.origin);
    if (!owner) return;
    takeOverLegacy(*owner);
    for (const KeptItem& item : KeptWork().items(KeptKind::noteEdit, *owner)) {
        const std::optional<KeptNoteEdit> edit = editOf(item);
        if (!edit) continue;
        // The note's chain takes the kept edit up as it does when the note is opened, and sends it.
        const std::shared_ptr<NoteSaveChain> chain = NoteSaveChain::forNote(edit->base, backend);
        if (chain->running() || chain->owner) continue;
        chain->retryNow();
    }
}

}  // namespace tamvo
