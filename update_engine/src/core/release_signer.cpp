#include "core/release_signer.h"

#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/release_tools.h"
#include "core/update_errors.h"

namespace tamvo::update {

struct Ed25519PrivateKey::Key {
    void* key = nullptr;
    explicit Key(void* made) : key(made) {}
    ~Key() {
        if (key) releaseTools().freeKey(key);
    }
};

Ed25519PrivateKey::Ed25519PrivateKey(std::unique_ptr<Key> key) : _key(std::move(key)) {}
Ed25519PrivateKey::~Ed25519PrivateKey() = default;
Ed25519PrivateKey::Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept = default;
Ed25519PrivateKey& Ed25519PrivateKey::operator=(Ed25519PrivateKey&&) noexcept = default;

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    return Ed25519PrivateKey(std::make_unique<Key>(releaseTools().generateKey()));
}

Ed25519PrivateKey Ed25519PrivateKey::fromPem(const QByteArray& pem) {
    return Ed25519PrivateKey(std::make_unique<Key>(releaseTools().keyFromPem(pem)));
}

QByteArray Ed25519PrivateKey::toPem() const { return releaseTools().keyToPem(_key->key); }

QByteArray Ed25519PrivateKey::publicKey() const { return releaseTools().publicKeyOf(_key->key); }

QString Ed25519PrivateKey::publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

QByteArray Ed25519PrivateKey::sign(const QByteArray& message) const { return releaseTools().sign(_key->key, message); }

SignedDocumentKind guessSignedDocumentKind(const Json& document) {
    if (document.is_object() && !document.contains("items") && document.contains("artifact")) {
        return SignedDocumentKind::ReleaseDescriptor;
    }
    return SignedDocumentKind::ReleaseIndex;
}

Json signReleaseDocument(const Json& document, SignedDocumentKind kind, const Ed25519PrivateKey& key,
                         const QString& publicKeyId) {
    if (publicKeyId.trimmed().isEmpty()) throw UpdateError(QStringLiteral("The public key id must not be blank."));
    const ReleaseSignature blank(QStringLiteral("ed25519"), publicKeyId.trimmed(), QString());
    const auto signatureOver = [&](const QByteArray& bytes) {
        return ReleaseSignature(blank.algorithm(), blank.publicKeyId(), QString::fromLatin1(key.sign(bytes).toBase64()));
    };
    if (kind == SignedDocumentKind::ReleaseIndex) {
        const ReleaseIndex index = ReleaseIndex::fromJson(document).withSignature(blank);
        return index.withSignature(signatureOver(index.canonicalSignatureBytes())).toJson();
    }
    const ReleaseDescriptor descriptor = ReleaseDescriptor::fromJson(document).withSignature(blank);
    return descriptor.withSignature(signatureOver(descriptor.canonicalSignatureBytes())).toJson();
}

}  // namespace tamvo::update
