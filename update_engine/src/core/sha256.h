#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace tamvo::update {

// Incremental SHA-256 over OpenSSL's EVP digest (which uses the CPU's SHA instructions).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t size);
    void update(const QByteArray& data) { update(data.constData(), size_t(data.size())); }
    // The 32-byte digest; the hasher must not be updated afterwards.
    QByteArray finish();

    static QByteArray digest(const QByteArray& data);
    static QString hexDigest(const QByteArray& data);
    // Streams the file in large blocks. Throws UpdateError when it cannot be read.
    static QString hexDigestOfFile(const QString& path);

private:
    struct Context;
    std::unique_ptr<Context> _context;
};

}  // namespace tamvo::update
