#pragma once

#include "core/json_fields.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tamvo::update {

class ReleaseIndex;
class ReleaseDescriptor;

// The detached signature object of both feed documents. Nothing is trimmed or checked here; the
// verifiers do that.
class ReleaseSignature {
public:
    ReleaseSignature() = default;
    ReleaseSignature(QString algorithm, QString publicKeyId, QString value);

    static ReleaseSignature fromJson(const Json& json);
    Json toJson() const;
    ReleaseSignature copyWith(std::optional<QString> algorithm, std::optional<QString> publicKeyId,
                              std::optional<QString> value) const;

    const QString& algorithm() const { return _algorithm; }
    const QString& publicKeyId() const { return _publicKeyId; }
    const QString& value() const { return _value; }

private:
    QString _algorithm;
    QString _publicKeyId;
    QString _value;
};

// Trusted keys after normalizeReleasePublicKeys: trimmed unique ids, strict Base64 of 32 bytes,
// in configured order.
class ReleasePublicKeys {
public:
    using Entry = std::pair<QString, QString>;
    ReleasePublicKeys() = default;
    const std::vector<Entry>& entries() const { return _entries; }
    // The key text for a (trimmed) id, or nullopt.
    std::optional<QString> find(const QString& id) const;

private:
    friend ReleasePublicKeys normalizeReleasePublicKeys(const std::vector<std::pair<QString, QString>>& keys);
    std::vector<Entry> _entries;
};

// Checks and copies configured keys (id, Base64 text) in order; throws FormatException.
ReleasePublicKeys normalizeReleasePublicKeys(const std::vector<std::pair<QString, QString>>& keys);

// True when `text` is standard Base64 with exactly the padding it needs.
bool isStrictBase64(const QString& text);
// Decodes strict Base64; nullopt for anything else.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

// RFC 8032 verification; false for keys or signatures of the wrong size, never throws.
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept;

class Ed25519ReleaseIndexSignatureVerifier {
public:
    explicit Ed25519ReleaseIndexSignatureVerifier(ReleasePublicKeys keys);
    QCoro::Task<bool> verify(const ReleaseIndex& index) const;
    bool verifyNow(const ReleaseIndex& index) const noexcept;

private:
    ReleasePublicKeys _keys;
};

class Ed25519ReleaseSignatureVerifier {
public:
    explicit Ed25519ReleaseSignatureVerifier(ReleasePublicKeys keys);
    // `signedBytes`, when given, are verified in place of the descriptor's canonical bytes.
    QCoro::Task<bool> verify(const ReleaseDescriptor& descriptor,
                             std::optional<QByteArray> signedBytes = std::nullopt) const;
    bool verifyNow(const ReleaseDescriptor& descriptor,
                   const std::optional<QByteArray>& signedBytes = std::nullopt) const noexcept;

private:
    ReleasePublicKeys _keys;
};

}  // namespace tamvo::update
