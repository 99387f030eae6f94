#pragma once

#include "client/update_client.h"
#include "core/json_fields.h"
#include "core/release_signer.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace tamvo::update::test {

// An app folder "Tamvo Assistant/" with an executable and a VERSION file, zipped.
QByteArray appFolderZip(const QString& version, const QByteArray& topFolder = "Tamvo Assistant");

// One release of a test feed; the patches change the documents before they are signed.
struct TestRelease {
    QString version = QStringLiteral("1.5.0");
    std::optional<int64_t> buildNumber = 58;
    QByteArray artifact;  // empty: appFolderZip(version)
    bool mandatory = false;
    Json descriptorPatch = Json::object();  // merged into the descriptor; null values remove keys
    Json itemPatch = Json::object();        // merged into the index item
    // Where the descriptor says the artifact lies; empty: the file written next to it.
    QString artifactUrl;
};

// A signed feed in a folder, reached through file:// URLs.
class TestFeed {
public:
    explicit TestFeed(QString root);

    const QString& root() const { return _root; }
    QString keyId() const { return QStringLiteral("test-key"); }
    const Ed25519PrivateKey& key() const { return _key; }
    std::vector<std::pair<QString, QString>> trustedKeys() const;

    // Writes the release's artifact and signed descriptor under "<root>/<version>/" and answers its
    // index item.
    Json addRelease(const TestRelease& release);
    // Writes the signed "app-archive.json" and answers its URL.
    QUrl writeIndex(const std::vector<Json>& items, std::optional<Json> supportPolicy = std::nullopt,
                    const Ed25519PrivateKey* signingKey = nullptr);
    QUrl indexUrl() const;
    // A client's options for this feed (file: URLs), running `running`, working in `temporaryParent`.
    UpdateClientOptions clientOptions(const QString& temporaryParent, const DesktopVersionInfo& running) const;
    QString releaseDirectory(const QString& version) const;
    // Signs `document` with the feed's key (or `signingKey`) and writes it.
    void writeSigned(const QString& path, const Json& document, SignedDocumentKind kind,
                     const Ed25519PrivateKey* signingKey = nullptr) const;

private:
    QString _root;
    Ed25519PrivateKey _key;
};

QString fileUrl(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// Names of the entries of `directory` that begin with `prefix`.
QStringList entriesWithPrefix(const QString& directory, const QString& prefix);

}  // namespace tamvo::update::test
