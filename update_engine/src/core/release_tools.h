#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tamvo::update {

// SHA-256, Ed25519 keys and signatures (OpenSSL) and ZIP extraction (libzip) run in a module of
// their own, libtamvo_release_tools.so beside the executable, loaded on first use: the app starts
// without either library, which only an update, a signature or a sign-in's digest needs. Both
// sides are built together; the table is their whole contract. Failures are thrown as
// UpdateError (or its kinds), except where a function says otherwise.
struct ReleaseTools {
    // SHA-256 in steps: a context, fed any number of times, finished once (32 bytes), freed.
    void* (*newDigest)();
    void (*updateDigest)(void* digest, const void* data, std::size_t size);
    QByteArray (*finishDigest)(void* digest);
    void (*freeDigest)(void* digest) noexcept;

    // Whether `signature` (64 bytes) is `publicKey`'s (32 bytes) Ed25519 signature of `message`;
    // false for anything malformed. Never throws.
    bool (*ed25519Verify)(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept;

    // Ed25519 private keys, owned by the caller and released with freeKey().
    void* (*generateKey)();
    void* (*keyFromPem)(const QByteArray& pem);
    QByteArray (*keyToPem)(const void* key);
    QByteArray (*publicKeyOf)(const void* key);
    QByteArray (*sign)(const void* key, const QByteArray& message);
    void (*freeKey)(void* key) noexcept;

    // Extracts a ZIP archive into `destination` with the checks of SafeZipExtractor::extractNow.
    void (*extractZip)(const QString& zipFile, const QString& destination, std::int64_t maximumEntryBytes,
                       std::int64_t maximumTotalBytes);
};

inline constexpr const char* kReleaseToolsModuleFile = "libtamvo_release_tools.so";
inline constexpr const char* kReleaseToolsEntryPoint = "tamvo_release_tools";
using ReleaseToolsEntry = const ReleaseTools* (*)();

// The module's tools, loaded by the first call from any thread. Throws UpdateError when the
// module cannot be loaded (each call tells why).
const ReleaseTools& releaseTools();

}  // namespace tamvo::update
