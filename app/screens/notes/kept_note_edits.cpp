#include "screens/notes/kept_note_edits.h"

#include "os/private_files.h"
#include "os/standard_dirs.h"

#include <QCryptographicHash>
#include <QFile>

namespace tamvo {

namespace {

// Note ids come from the backend: the file is named by a digest, never by the id itself.
QString fileOf(const QString& origin, const QString& noteId) {
    const QByteArray key = (origin + u'\n' + noteId).toUtf8();
    return KeptNoteEdits::folder() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) + QStringLiteral(".json");
}

}  // namespace

QString KeptNoteEdits::folder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/kept-notes"); }

void KeptNoteEdits::write(const QString& origin, const WorkspaceNote& base, const nlohmann::ordered_json& fields) {
    if (os::PrivateFiles::dataFolder(QStringLiteral("kept-notes")).isEmpty()) return;
    nlohmann::ordered_json kept;
    kept["origin"] = origin.toStdString();
    kept["id"] = base.id.toStdString();
    kept["base"] = {{"id", base.id.toStdString()},         {"title", base.title.toStdString()},
                    {"body", base.body.toStdString()},     {"icon", base.icon.toStdString()},
                    {"tagsCsv", base.tagsCsv.toStdString()}, {"version", base.version}};
    kept["fields"] = fields;
    os::PrivateFiles::write(fileOf(origin, base.id), QByteArray::fromStdString(kept.dump()));
}

std::optional<KeptNoteEdit> KeptNoteEdits::read(const QString& origin, const QString& noteId) {
    QFile file(fileOf(origin, noteId));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        const nlohmann::ordered_json kept = nlohmann::ordered_json::parse(file.readAll().toStdString());
        if (kept.value("id", std::string()) != noteId.toStdString() ||
            kept.value("origin", std::string()) != origin.toStdString() || !kept.contains("fields") ||
            !kept["fields"].is_object())
            return std::nullopt;
        return KeptNoteEdit{WorkspaceNote::fromJson(kept.at("base")), kept.at("fields")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void KeptNoteEdits::remove(const QString& origin, const QString& noteId) {
    const QString path = fileOf(origin, noteId);
    if (QFile::exists(path)) QFile::remove(path);
}

}  // namespace tamvo
