#include "kept_dictation_takes.h"

#include "os/private_files.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace tamvo {

namespace {

// Ids are ours (a UUID's digits): anything else found in the folder is not read as one.
bool isKeptId(const QString& id) {
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; });
}

}  // namespace

QString KeptDictationTakes::folder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/dictation-takes"); }

QString KeptDictationTakes::keep(Take take) {
    if (take.id.isEmpty()) take.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!isKeptId(take.id) || os::PrivateFiles::dataFolder(QStringLiteral("dictation-takes")).isEmpty()) return {};
    QJsonObject meta{{QStringLiteral("presetId"), take.presetId}};
    if (take.appLabel) meta.insert(QStringLiteral("appLabel"), *take.appLabel);
    const QString base = folder() + u'/' + take.id;
    // The WAV first: a description without its take is never read.
    if (!os::PrivateFiles::write(base + QStringLiteral(".wav"), take.wav) ||
        !os::PrivateFiles::write(base + QStringLiteral(".json"), QJsonDocument(meta).toJson(QJsonDocument::Compact))) {
        discard(take.id);
        return {};
    }
    return take.id;
}

void KeptDictationTakes::discard(const QString& id) {
    if (!isKeptId(id)) return;
    const QString base = folder() + u'/' + id;
    QFile::remove(base + QStringLiteral(".json"));
    QFile::remove(base + QStringLiteral(".wav"));
}

std::vector<KeptDictationTakes::Take> KeptDictationTakes::load() {
    std::vector<Take> takes;
    QDir dir(folder());
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& entry : entries) {
        const QString id = entry.completeBaseName();
        if (!isKeptId(id)) continue;
        QFile meta(entry.filePath());
        QFile wav(dir.filePath(id + QStringLiteral(".wav")));
        if (!meta.open(QIODevice::ReadOnly) || !wav.open(QIODevice::ReadOnly)) continue;
        const QJsonObject object = QJsonDocument::fromJson(meta.readAll()).object();
        Take take{id, wav.readAll(), object.value(QStringLiteral("presetId")).toString(), std::nullopt};
        if (object.contains(QStringLiteral("appLabel"))) take.appLabel = object.value(QStringLiteral("appLabel")).toString();
        if (!take.wav.isEmpty()) takes.push_back(std::move(take));
    }
    return takes;
}

}  // namespace tamvo
