#include "core/release_signer.h"

#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/openssl_handles.h"
#include "core/update_errors.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tamvo::update {

struct Ed25519PrivateKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

Ed25519PrivateKey::Ed25519PrivateKey(std::unique_ptr<Key> key) : _key(std::move(key)) {}
Ed25519PrivateKey::~Ed25519PrivateKey() = default;
Ed25519PrivateKey::Ed25519PrivateKey(Ed25519PrivateKey&&) noexcept = default;
Ed25519PrivateKey& Ed25519PrivateKey::operator=(Ed25519PrivateKey&&) noexcept = default;

Ed25519PrivateKey Ed25519PrivateKey::generate() {
    const PkeyCtxHandle ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    auto key = std::make_unique<Key>();
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key->pkey) != 1) {
        throw UpdateError(QStringLiteral("Could not generate an Ed25519 key."));
    }
    return Ed25519PrivateKey(std::move(key));
}

Ed25519PrivateKey Ed25519PrivateKey::fromPem(const QByteArray& pem) {
    const BioHandle bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    auto key = std::make_unique<Key>();
    key->pkey = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key->pkey) throw UpdateError(QStringLiteral("The key file is not a PEM private key."));
    if (EVP_PKEY_get_id(key->pkey) != EVP_PKEY_ED25519) {
        throw UpdateError(QStringLiteral("The key file does not hold an Ed25519 key."));
    }
    return Ed25519PrivateKey(std::move(key));
}

QByteArray Ed25519PrivateKey::toPem() const {
    const BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key->pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw UpdateError(QStringLiteral("Could not encode the private key."));
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

QByteArray Ed25519PrivateKey::publicKey() const {
    QByteArray out(32, '\0');
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(_key->pkey, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 ||
        length != 32) {
        throw UpdateError(QStringLiteral("Could not read the public key."));
    }
    return out;
}

QString Ed25519PrivateKey::publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

QByteArray Ed25519PrivateKey::sign(const QByteArray& message) const {
    const MdCtxHandle ctx(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = 64;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, _key->pkey) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1 ||
        length != 64) {
        throw UpdateError(QStringLiteral("Could not sign."));
    }
    return signature;
}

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
