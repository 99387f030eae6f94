#include "core/sha256.h"

#include "core/release_tools.h"
#include "core/update_errors.h"

#include <QFile>

#include <vector>

namespace tamvo::update {

struct Sha256::Context {
    void* digest = nullptr;
    ~Context() {
        if (digest) releaseTools().freeDigest(digest);
    }
};

Sha256::Sha256() : _context(std::make_unique<Context>()) { _context->digest = releaseTools().newDigest(); }

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
    if (size > 0) releaseTools().updateDigest(_context->digest, data, size);
}

QByteArray Sha256::finish() { return releaseTools().finishDigest(_context->digest); }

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
