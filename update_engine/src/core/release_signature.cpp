#include "core/release_signature.h"

#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/release_tools.h"
#include "core/update_errors.h"

#include <QRegularExpression>

#include <memory>

namespace tamvo::update {

namespace {

// Steps 1 to 8 shared by both verifiers; `checkKeyLength` is the index verifier's extra test.
bool verifySignature(const std::optional<ReleaseSignature>& signature, const ReleasePublicKeys& keys,
                     const std::function<QByteArray()>& message, bool checkKeyLength) noexcept {
    try {
        if (!signature) return false;
        if (signature->algorithm() != QLatin1String("ed25519")) return false;
        const QString keyId = signature->publicKeyId().trimmed();
        if (keyId.isEmpty()) return false;
        const QString value = signature->value().trimmed();
        if (value.isEmpty()) return false;
        const std::optional<QString> keyText = keys.find(keyId);
        if (!keyText || keyText->isEmpty()) return false;
        const std::optional<QByteArray> key = decodeStrictBase64(*keyText);
        const std::optional<QByteArray> bytes = decodeStrictBase64(value);
        if (!key || !bytes) return false;
        if ((checkKeyLength && key->size() != 32) || bytes->size() != 64) return false;
        return ed25519Verify(*key, message(), *bytes);
    } catch (...) {
        return false;
    }
}

}  // namespace

ReleaseSignature::ReleaseSignature(QString algorithm, QString publicKeyId, QString value)
    : _algorithm(std::move(algorithm)), _publicKeyId(std::move(publicKeyId)), _value(std::move(value)) {}

ReleaseSignature ReleaseSignature::fromJson(const Json& json) {
    return ReleaseSignature(json::optString(json, "algorithm").value_or(QString()),
                            json::optString(json, "publicKeyId").value_or(QString()),
                            json::optString(json, "value").value_or(QString()));
}

Json ReleaseSignature::toJson() const {
    Json out = Json::object();
    out["algorithm"] = json::toStd(_algorithm);
    out["publicKeyId"] = json::toStd(_publicKeyId);
    out["value"] = json::toStd(_value);
    return out;
}

ReleaseSignature ReleaseSignature::copyWith(std::optional<QString> algorithm, std::optional<QString> publicKeyId,
                                            std::optional<QString> value) const {
    return ReleaseSignature(algorithm.value_or(_algorithm), publicKeyId.value_or(_publicKeyId),
                            value.value_or(_value));
}

std::optional<QString> ReleasePublicKeys::find(const QString& id) const {
    for (const auto& [keyId, text] : _entries) {
        if (keyId == id) return text;
    }
    return std::nullopt;
}

bool isStrictBase64(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
    return pattern.match(text).hasMatch();
}

std::optional<QByteArray> decodeStrictBase64(const QString& text) {
    if (!isStrictBase64(text)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

ReleasePublicKeys normalizeReleasePublicKeys(const std::vector<std::pair<QString, QString>>& keys) {
    if (keys.empty()) throw FormatException(QStringLiteral("Release public keys must contain at least one key."));
    ReleasePublicKeys result;
    for (const auto& [rawId, text] : keys) {
        const QString id = rawId.trimmed();
        if (id.isEmpty()) throw FormatException(QStringLiteral("Release public key ids must not be blank."));
        if (result.find(id)) {
            throw FormatException(QStringLiteral("Duplicate release public key id: ") + id + QLatin1Char('.'));
        }
        if (text.trimmed() != text || !isStrictBase64(text)) {
            throw FormatException(QStringLiteral("Release public key ") + id + QStringLiteral(" must be strict base64."));
        }
        const std::optional<QByteArray> decoded = decodeStrictBase64(text);
        if (!decoded || decoded->size() != 32) {
            throw FormatException(QStringLiteral("Release public key ") + id +
                                  QStringLiteral(" must decode to 32 bytes."));
        }
        result._entries.emplace_back(id, text);
    }
    return result;
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    try {
        return releaseTools().ed25519Verify(publicKey, message, signature);
    } catch (...) {
        // Without the tools nothing can be verified, and nothing unverified is trusted.
        return false;
    }
}

Ed25519ReleaseIndexSignatureVerifier::Ed25519ReleaseIndexSignatureVerifier(ReleasePublicKeys keys)
    : _keys(std::move(keys)) {}

bool Ed25519ReleaseIndexSignatureVerifier::verifyNow(const ReleaseIndex& index) const noexcept {
    return verifySignature(index.signature(), _keys, [&] { return index.canonicalSignatureBytes(); }, true);
}

QCoro::Task<bool> Ed25519ReleaseIndexSignatureVerifier::verify(const ReleaseIndex& index) const {
    co_return verifyNow(index);
}

Ed25519ReleaseSignatureVerifier::Ed25519ReleaseSignatureVerifier(ReleasePublicKeys keys) : _keys(std::move(keys)) {}

bool Ed25519ReleaseSignatureVerifier::verifyNow(const ReleaseDescriptor& descriptor,
                                                const std::optional<QByteArray>& signedBytes) const noexcept {
    return verifySignature(
        descriptor.signature(), _keys,
        [&] { return signedBytes ? *signedBytes : descriptor.canonicalSignatureBytes(); }, false);
}

QCoro::Task<bool> Ed25519ReleaseSignatureVerifier::verify(const ReleaseDescriptor& descriptor,
                                                          std::optional<QByteArray> signedBytes) const {
    co_return verifyNow(descriptor, signedBytes);
}

}  // namespace tamvo::update
