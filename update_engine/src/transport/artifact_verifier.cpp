#include "transport/artifact_verifier.h"

#include "core/off_thread.h"
#include "core/sha256.h"
#include "core/update_errors.h"

#include <QFileInfo>

#include <memory>

namespace tamvo::update {

ArtifactVerificationPolicy ArtifactVerificationPolicy::requireEd25519Signature(
    const std::vector<std::pair<QString, QString>>& trustedKeys) {
    auto verifier = std::make_shared<Ed25519ReleaseSignatureVerifier>(normalizeReleasePublicKeys(trustedKeys));
    ArtifactVerificationPolicy policy;
    policy.requireSignature = true;
    policy.releaseSignatureVerifier = [verifier](const ReleaseDescriptor& descriptor,
                                                 QByteArray signedBytes) -> QCoro::Task<bool> {
        co_return verifier->verifyNow(descriptor, signedBytes);
    };
    return policy;
}

ArtifactVerifier::ArtifactVerifier(ArtifactVerificationPolicy policy) : _policy(std::move(policy)) {}

void verifyArtifactUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("file")) {
        throw UnsupportedOperationError(QStringLiteral("Unsupported update URL scheme: ") + scheme);
    }
    if (scheme != QLatin1String("file") && url.host().isEmpty()) {
        throw FormatException(QStringLiteral("Artifact URL must be exact and absolute: ") +
                              url.toString(QUrl::FullyEncoded));
    }
}

QCoro::Task<void> ArtifactVerifier::verifyDescriptor(ReleaseDescriptor descriptor) const {
    descriptor.validate();
    verifyArtifactUrl(descriptor.artifact().url.url());
    if (!_policy.requireSignature) co_return;
    const auto& signature = descriptor.signature();
    if (!signature || signature->value().trimmed().isEmpty()) {
        throw StateError(QStringLiteral("release.json signature is required in production mode."));
    }
    if (signature->algorithm() != QLatin1String("ed25519")) {
        throw StateError(QStringLiteral("Unsupported release.json signature algorithm: ") + signature->algorithm());
    }
    if (!_policy.releaseSignatureVerifier) {
        throw StateError(QStringLiteral("No release signature verifier is configured for production mode."));
    }
    // A copy: the verifier may outlive this call's view of the policy.
    const auto verify = _policy.releaseSignatureVerifier;
    const QByteArray signedBytes = descriptor.canonicalSignatureBytes();
    QCoro::Task<bool> check = verify(descriptor, signedBytes);
    const bool valid = co_await std::move(check);
    if (!valid) throw StateError(QStringLiteral("release.json signature verification failed."));
}

QCoro::Task<void> ArtifactVerifier::verifyArtifactFile(ReleaseArtifact artifact, QString file) const {
    verifyArtifactUrl(artifact.url.url());
    const QFileInfo info(file);
    const qint64 actual = info.exists() ? info.size() : -1;
    if (actual != artifact.length) {
        throw ArtifactMismatchException(
            QStringLiteral("Artifact length mismatch: expected %1, got %2").arg(artifact.length).arg(actual), file);
    }
    auto digest = std::make_shared<QString>();
    QCoro::Task<void> hashing = runOffThread([file, digest] { *digest = Sha256::hexDigestOfFile(file); });
    co_await std::move(hashing);
    if (*digest != artifact.sha256) {
        throw ArtifactMismatchException(
            QStringLiteral("Artifact SHA-256 mismatch: expected %1, got %2").arg(artifact.sha256, *digest), file);
    }
}

}  // namespace tamvo::update
