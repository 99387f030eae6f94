#pragma once

#include "core/json_fields.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace tamvo::update {

// A publisher's Ed25519 private key. The key material never leaves this object except as PEM
// written to a file the caller chose.
class Ed25519PrivateKey {
public:
    ~Ed25519PrivateKey();
    Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept;
    Ed25519PrivateKey& operator=(Ed25519PrivateKey&&) noexcept;

    static Ed25519PrivateKey generate();
    // PKCS#8 PEM ("BEGIN PRIVATE KEY"); throws UpdateError for anything else or another key type.
    static Ed25519PrivateKey fromPem(const QByteArray& pem);

    QByteArray toPem() const;
    // The raw 32-byte public key and its Base64, the form trusted keys are configured in.
    QByteArray publicKey() const;
    QString publicKeyBase64() const;
    // The 64-byte RFC 8032 signature.
    QByteArray sign(const QByteArray& message) const;

private:
    struct Key;
    explicit Ed25519PrivateKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> _key;
};

enum class SignedDocumentKind { ReleaseIndex, ReleaseDescriptor };

// Parses `document` as the given kind (every format rule applies), signs its canonical bytes with
// `key` under `publicKeyId` and answers the serialised form carrying the signature: exactly what
// the client will verify.
Json signReleaseDocument(const Json& document, SignedDocumentKind kind, const Ed25519PrivateKey& key,
                         const QString& publicKeyId);

// "ReleaseIndex" when the document carries "items" or no "artifact", else "ReleaseDescriptor".
SignedDocumentKind guessSignedDocumentKind(const Json& document);

}  // namespace tamvo::update
