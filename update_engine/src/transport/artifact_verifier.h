#pragma once

#include "core/release_descriptor.h"
#include "core/release_signature.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>
#include <vector>

namespace tamvo::update {

struct ArtifactVerificationPolicy {
    // Answers whether the signature of `descriptor` holds over `signedBytes`.
    using SignatureVerifier = std::function<QCoro::Task<bool>(const ReleaseDescriptor& descriptor, QByteArray signedBytes)>;

    bool requireSignature = false;
    SignatureVerifier releaseSignatureVerifier;

    // Signatures required, checked with Ed25519 against the trusted keys (id, Base64 key); throws
    // FormatException for a malformed key list.
    static ArtifactVerificationPolicy requireEd25519Signature(const std::vector<std::pair<QString, QString>>& trustedKeys);
};

// Decides whether a release may be downloaded and whether a downloaded file is the promised artifact.
class ArtifactVerifier {
public:
    explicit ArtifactVerifier(ArtifactVerificationPolicy policy);

    QCoro::Task<void> verifyDescriptor(ReleaseDescriptor descriptor) const;
    // Length first (the file is not hashed when it differs), then the SHA-256 of the streamed
    // content, computed off the event loop's thread.
    QCoro::Task<void> verifyArtifactFile(ReleaseArtifact artifact, QString file) const;

    const ArtifactVerificationPolicy& policy() const { return _policy; }

private:
    ArtifactVerificationPolicy _policy;
};

// Accepts "https", "http" and "file" URLs; http(s) ones need a host.
void verifyArtifactUrl(const QUrl& url);

}  // namespace tamvo::update
