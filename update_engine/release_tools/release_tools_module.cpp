// libtamvo_release_tools.so: the digests, keys, signatures and archives the update engine hands
// to OpenSSL and libzip (see core/release_tools.h), so that nothing loads either library before
// it is needed.

#include "core/release_tools.h"

#include "core/update_errors.h"
#include "openssl_handles.h"
#include "zip_extraction.h"

#include <openssl/pem.h>

namespace tamvo::update {

namespace {

EVP_PKEY* pkey(const void* key) { return static_cast<EVP_PKEY*>(const_cast<void*>(key)); }

void* newDigest() {
    MdCtxHandle context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw UpdateError(QStringLiteral("SHA-256 is unavailable."));
    return context.release();
}

void updateDigest(void* digest, const void* data, std::size_t size) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest), data, size) != 1)
        throw UpdateError(QStringLiteral("SHA-256 update failed."));
}

QByteArray finishDigest(void* digest) {
    QByteArray out(32, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(digest), reinterpret_cast<unsigned char*>(out.data()), &length) !=
            1 ||
        length != 32) {
        throw UpdateError(QStringLiteral("SHA-256 finish failed."));
    }
    return out;
}

void freeDigest(void* digest) noexcept { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digest)); }

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const PkeyHandle key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    if (!key) return false;
    const MdCtxHandle ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
}

void* generateKey() {
    const PkeyCtxHandle ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
        EVP_PKEY_free(key);
        throw UpdateError(QStringLiteral("Could not generate an Ed25519 key."));
    }
    return key;
}

void* keyFromPem(const QByteArray& pem) {
    const BioHandle bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    PkeyHandle key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) throw UpdateError(QStringLiteral("The key file is not a PEM private key."));
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw UpdateError(QStringLiteral("The key file does not hold an Ed25519 key."));
    return key.release();
}

QByteArray keyToPem(const void* key) {
    const BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey(key), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw UpdateError(QStringLiteral("Could not encode the private key."));
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

QByteArray publicKeyOf(const void* key) {
    QByteArray out(32, '\0');
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(pkey(key), reinterpret_cast<unsigned char*>(out.data()), &length) != 1 ||
        length != 32) {
        throw UpdateError(QStringLiteral("Could not read the public key."));
    }
    return out;
}

QByteArray sign(const void* key, const QByteArray& message) {
    const MdCtxHandle ctx(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = 64;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey(key)) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1 ||
        length != 64) {
        throw UpdateError(QStringLiteral("Could not sign."));
    }
    return signature;
}

void freeKey(void* key) noexcept { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

const ReleaseTools kTools{newDigest, updateDigest, finishDigest, freeDigest, ed25519Verify, generateKey, keyFromPem,
                          keyToPem,  publicKeyOf,  sign,         freeKey,    extractZipArchive};

}  // namespace

}  // namespace tamvo::update

extern "C" __attribute__((visibility("default"))) const tamvo::update::ReleaseTools* tamvo_release_tools() {
    return &tamvo::update::kTools;
}
static_assert(std::is_same_v<decltype(&tamvo_release_tools), tamvo::update::ReleaseToolsEntry>);
