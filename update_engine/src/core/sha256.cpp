#include "core/sha256.h"

#include "core/update_errors.h"

#include <QFile>
#include <openssl/evp.h>

#include <vector>

namespace tamvo::update {

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : _context(std::make_unique<Context>()) {
    _context->ctx = EVP_MD_CTX_new();
    if (!_context->ctx || EVP_DigestInit_ex(_context->ctx, EVP_sha256(), nullptr) != 1) {
        throw UpdateError(QStringLiteral("SHA-256 is unavailable."));
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
    if (size > 0 && EVP_DigestUpdate(_context->ctx, data, size) != 1) {
        throw UpdateError(QStringLiteral("SHA-256 update failed."));
    }
}

QByteArray Sha256::finish() {
    QByteArray out(32, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context->ctx, reinterpret_cast<unsigned char*>(out.data()), &length) != 1 ||
        length != 32) {
        throw UpdateError(QStringLiteral("SHA-256 finish failed."));
    }
    return out;
}

QByteArray Sha256::digest(const QByteArray& data) {
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish();
}

QString Sha256::hexDigest(const QByteArray& data) { return QString::fromLatin1(digest(data).toHex()); }

QString Sha256::hexDigestOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw UpdateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    Sha256 hasher;
    std::vector<char> block(1 << 20);
    for (;;) {
        const qint64 n = file.read(block.data(), qint64(block.size()));
        if (n < 0) throw UpdateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        if (n == 0) break;
        hasher.update(block.data(), size_t(n));
    }
    return QString::fromLatin1(hasher.finish().toHex());
}

}  // namespace tamvo::update
