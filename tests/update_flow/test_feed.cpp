#include "test_feed.h"

#include "core/sha256.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tamvo::update::test {

namespace {

void merge(Json& target, const Json& patch) {
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.value().is_null()) {
            target.erase(it.key());
        } else {
            target[it.key()] = it.value();
        }
    }
}

}  // namespace

QByteArray appFolderZip(const QString& version, const QByteArray& topFolder) {
    ZipPlan plan;
    plan.entries << ZipEntryPlan::directory(topFolder + "/")
                 << ZipEntryPlan::file(topFolder + "/tamvo-app", "#!/bin/sh\nexit 0\n", 0100755)
                 << ZipEntryPlan::file(topFolder + "/VERSION", version.toUtf8() + "\n");
    return buildZip(plan);
}

QString fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
    file.write(bytes);
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QStringList entriesWithPrefix(const QString& directory, const QString& prefix) {
    return QDir(directory).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

TestFeed::TestFeed(QString root) : _root(std::move(root)), _key(Ed25519PrivateKey::generate()) {}

std::vector<std::pair<QString, QString>> TestFeed::trustedKeys() const { return {{keyId(), _key.publicKeyBase64()}}; }

QString TestFeed::releaseDirectory(const QString& version) const { return _root + QStringLiteral("/releases/") + version; }

UpdateClientOptions TestFeed::clientOptions(const QString& temporaryParent, const DesktopVersionInfo& running) const {
    UpdateClientOptions o;
    o.appArchiveUrl = indexUrl();
    o.currentVersion = running;
    o.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
    o.trustedKeys = trustedKeys();
    o.temporaryParent = temporaryParent;
    o.urlPolicy = ReleaseUrlPolicy::anyScheme;  // a file: feed
    return o;
}

QUrl TestFeed::indexUrl() const { return QUrl::fromLocalFile(_root + QStringLiteral("/app-archive.json")); }

void TestFeed::writeSigned(const QString& path, const Json& document, SignedDocumentKind kind,
                           const Ed25519PrivateKey* signingKey) const {
    const Json signed_ = signReleaseDocument(document, kind, signingKey ? *signingKey : _key, keyId());
    writeBytes(path, QByteArray::fromStdString(signed_.dump(2)));
}

Json TestFeed::addRelease(const TestRelease& release) {
    const QString directory = releaseDirectory(release.version);
    const QByteArray artifact = release.artifact.isEmpty() ? appFolderZip(release.version) : release.artifact;
    const QString artifactPath = directory + QStringLiteral("/tamvo-linux.zip");
    writeBytes(artifactPath, artifact);

    Json descriptor = Json::object();
    descriptor["schemaVersion"] = 3;
    descriptor["packageId"] = "com.tamvolabs.tamvo";
    descriptor["appName"] = "Tamvo Assistant";
    descriptor["version"] = json::toStd(release.version);
    if (release.buildNumber) descriptor["buildNumber"] = *release.buildNumber;
    descriptor["platform"] = "linux";
    descriptor["channel"] = "stable";
    descriptor["artifact"] = {{"kind", "zip"},
                              {"url", json::toStd(release.artifactUrl.isEmpty() ? fileUrl(artifactPath) : release.artifactUrl)},
                              {"sha256", json::toStd(Sha256::hexDigest(artifact))},
                              {"length", artifact.size()}};
    descriptor["install"] = {{"strategy", "wholeBundleReplace"}};
    descriptor["generatedAt"] = "2026-12-01T10:00:00.000Z";
    merge(descriptor, release.descriptorPatch);
    const QString descriptorPath = directory + QStringLiteral("/release.json");
    writeSigned(descriptorPath, descriptor, SignedDocumentKind::ReleaseDescriptor);

    Json item = Json::object();
    item["version"] = json::toStd(release.version);
    if (release.buildNumber) item["buildNumber"] = *release.buildNumber;
    item["platform"] = "linux";
    item["channel"] = "stable";
    item["mandatory"] = release.mandatory;
    item["release"] = json::toStd(fileUrl(descriptorPath));
    merge(item, release.itemPatch);
    return item;
}

QUrl TestFeed::writeIndex(const std::vector<Json>& items, std::optional<Json> supportPolicy,
                          const Ed25519PrivateKey* signingKey) {
    Json index = Json::object();
    index["schemaVersion"] = 3;
    index["appName"] = "Tamvo Assistant";
    if (supportPolicy) index["supportPolicy"] = *supportPolicy;
    index["items"] = Json::array();
    for (const Json& item : items) index["items"].push_back(item);
    writeSigned(_root + QStringLiteral("/app-archive.json"), index, SignedDocumentKind::ReleaseIndex, signingKey);
    return indexUrl();
}

}  // namespace tamvo::update::test
