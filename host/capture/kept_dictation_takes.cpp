#include "kept_dictation_takes.h"

#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tamvo {

namespace {

const QString kWav = QStringLiteral("take.wav");

// Ids are ours (a UUID's digits): anything else found in the old folder is not read as one.
bool isKeptId(const QString& id) {
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; });
}

// The takes an earlier version kept beside each other, each as a WAV and a description, become
// the store's, for the account signed in when they are first read.
void takeOverLegacy(const KeptOwner& owner) {
    QDir dir(KeptDictationTakes::legacyFolder());
    if (!owner.present() || !dir.exists()) return;
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& entry : entries) {
        const QString id = entry.completeBaseName();
        QFile meta(entry.filePath());
        QFile wav(dir.filePath(id + QStringLiteral(".wav")));
        if (!isKeptId(id) || !meta.open(QIODevice::ReadOnly) || !wav.open(QIODevice::ReadOnly)) continue;
        const QJsonObject object = QJsonDocument::fromJson(meta.readAll()).object();
        KeptDictationTakes::Take take{QString(), wav.readAll(), object.value(QStringLiteral("presetId")).toString(), std::nullopt, owner};
        if (object.contains(QStringLiteral("appLabel"))) take.appLabel = object.value(QStringLiteral("appLabel")).toString();
        if (take.wav.isEmpty() || KeptDictationTakes::keep(take).isEmpty()) continue;
        meta.remove();
        wav.remove();
    }
    dir.rmdir(dir.absolutePath());
}

}  // namespace

QString KeptDictationTakes::legacyFolder() { return os::StandardDirs::appSupportDir() + QStringLiteral("/dictation-takes"); }

QString KeptDictationTakes::keep(Take take) {
    if (take.id.isEmpty()) take.id = KeptWork::newKey();
    KeptWork store;
    if (!take.owner.present()) return {};
    KeptItem item;
    item.key = take.id;
    item.kind = KeptKind::take;
    item.owner = take.owner;
    item.data = {{"presetId", take.presetId.toStdString()}};
    if (take.appLabel) item.data["appLabel"] = take.appLabel->toStdString();
    item.files = {kWav};
    // The WAV first: a description is never read without its take.
    if (!store.attach(take.id, kWav, take.wav) || !store.put(item)) {
        store.remove(take.id);
        return {};
    }
    return take.id;
}

void KeptDictationTakes::discard(const QString& id) {
    if (!id.isEmpty()) KeptWork().remove(id);
}

std::vector<KeptDictationTakes::Take> KeptDictationTakes::load(const KeptOwner& owner) {
    takeOverLegacy(owner);
    std::vector<Take> takes;
    const KeptWork store;
    for (const KeptItem& item : store.items(KeptKind::take, owner)) {
        std::optional<QByteArray> wav = store.readFile(item.key, kWav);
        if (!wav || wav->isEmpty()) continue;
        Take take{item.key, std::move(*wav), QString::fromStdString(item.data.value("presetId", std::string())), std::nullopt, item.owner};
        if (item.data.contains("appLabel")) take.appLabel = QString::fromStdString(item.data.value("appLabel", std::string()));
        takes.push_back(std::move(take));
    }
    return takes;
}

QString KeptDictationTakes::wavPath(const QString& id) { return KeptWork().pathOf(id, kWav); }

}  // namespace tamvo
