#include "transport/artifact_verifier.h"

#include "await_task.h"
#include "core/release_signer.h"
#include "core/sha256.h"
#include "core/update_errors.h"
#include "feed_fixtures.h"
#include "zip_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace tamvo::update {
namespace artifact_verifier_test {

QString errorOf(const std::function<void()>& work) {
    try {
        work();
        return {};
    } catch (const StateError& e) {
        return QStringLiteral("state: ") + e.message();
    } catch (const UnsupportedOperationError& e) {
        return QStringLiteral("unsupported: ") + e.message();
    } catch (const FormatException& e) {
        return QStringLiteral("format: ") + e.message();
    } catch (const FileSystemException& e) {
        return QStringLiteral("fs: ") + e.message() + QStringLiteral(" @ ") + e.path();
    }
}

class ArtifactVerifierTest : public ::testing::Test {
protected:
    ArtifactVerifierTest()
        : key(Ed25519PrivateKey::generate()),
          verifier(ArtifactVerificationPolicy::requireEd25519Signature({{QStringLiteral("k1"), key.publicKeyBase64()}})) {}

    ReleaseDescriptor signedDescriptor(const std::function<void(Json&)>& patch = {}) const {
        Json document = test::validZipDescriptor();
        Json signedDocument = signReleaseDocument(document, SignedDocumentKind::ReleaseDescriptor, key, QStringLiteral("k1"));
        if (patch) patch(signedDocument);
        return ReleaseDescriptor::fromJson(signedDocument);
    }

    QString verify(const ReleaseDescriptor& descriptor, const ArtifactVerifier& with) const {
        return errorOf([&] { tamvo::update::test::await(with.verifyDescriptor(descriptor)); });
    }

    Ed25519PrivateKey key;
    ArtifactVerifier verifier;
};

TEST_F(ArtifactVerifierTest, SignatureRulesApplyInTheirOrder) {
    EXPECT_EQ(verify(signedDescriptor(), verifier), QString());
    struct Case {
        const char* name;
        std::function<void(Json&)> patch;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"absent", [](Json& d) { d.erase("signature"); }, "state: release.json signature is required in production mode."},
        {"blank", [](Json& d) { d["signature"]["value"] = "   "; },
         "state: release.json signature is required in production mode."},
        {"algorithm case", [](Json& d) { d["signature"]["algorithm"] = "Ed25519"; },
         "state: Unsupported release.json signature algorithm: Ed25519"},
        {"other bytes", [](Json& d) { d["version"] = "1.5.1"; }, "state: release.json signature verification failed."},
        {"ftp artifact", [](Json& d) { d["artifact"]["url"] = "ftp://u.example.com/a.zip"; },
         "unsupported: Unsupported update URL scheme: ftp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verify(signedDescriptor(c.patch), verifier), QString::fromUtf8(c.error));
    }
    ArtifactVerificationPolicy noVerifier;
    noVerifier.requireSignature = true;
    EXPECT_EQ(verify(signedDescriptor(), ArtifactVerifier(noVerifier)),
              QStringLiteral("state: No release signature verifier is configured for production mode."));
    // A verifier that is asked about other bytes than the canonical ones says no.
    ArtifactVerificationPolicy checksBytes = verifier.policy();
    QByteArray seen;
    checksBytes.releaseSignatureVerifier = [&seen](const ReleaseDescriptor&, QByteArray bytes) -> QCoro::Task<bool> {
        seen = bytes;
        co_return false;
    };
    const ReleaseDescriptor descriptor = signedDescriptor();
    EXPECT_EQ(verify(descriptor, ArtifactVerifier(checksBytes)),
              QStringLiteral("state: release.json signature verification failed."));
    EXPECT_EQ(seen, descriptor.canonicalSignatureBytes());
}

TEST(ArtifactUrlTest, SchemesAndHosts) {
    EXPECT_EQ(errorOf([] { verifyArtifactUrl(QUrl(QStringLiteral("https://h.example/a.zip"))); }), QString());
    EXPECT_EQ(errorOf([] { verifyArtifactUrl(QUrl(QStringLiteral("file:///tmp/a.zip"))); }), QString());
    EXPECT_EQ(errorOf([] { verifyArtifactUrl(QUrl(QStringLiteral("https:///a.zip"))); }),
              QStringLiteral("format: Artifact URL must be exact and absolute: https:///a.zip"));
    EXPECT_EQ(errorOf([] { verifyArtifactUrl(QUrl(QStringLiteral("gopher://h/a"))); }),
              QStringLiteral("unsupported: Unsupported update URL scheme: gopher"));
}

TEST(ArtifactFileTest, LengthIsCheckedBeforeTheDigest) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("artifact.zip"));
    const QByteArray content(4096, 'z');
    test::writeFile(path, content);
    const ArtifactVerifier verifier(ArtifactVerificationPolicy{});
    ReleaseArtifact artifact;
    artifact.kind = QStringLiteral("zip");
    artifact.url = ReleaseUrl::parse(QStringLiteral("https://u.example.com/a.zip"));
    artifact.length = content.size();
    artifact.sha256 = Sha256::hexDigest(content);
    auto check = [&](const ReleaseArtifact& a) {
        return errorOf([&] { tamvo::update::test::await(verifier.verifyArtifactFile(a, path)); });
    };
    EXPECT_EQ(check(artifact), QString());

    ReleaseArtifact longer = artifact;
    longer.length = content.size() + 1;
    longer.sha256 = QStringLiteral("not even hex");  // never looked at: the length decides first
    EXPECT_EQ(check(longer), QStringLiteral("fs: Artifact length mismatch: expected 4097, got 4096 @ ") + path);

    ReleaseArtifact otherDigest = artifact;
    otherDigest.sha256 = QString(64, QLatin1Char('0'));
    EXPECT_EQ(check(otherDigest), QStringLiteral("fs: Artifact SHA-256 mismatch: expected %1, got %2 @ %3")
                                      .arg(otherDigest.sha256, artifact.sha256, path));
}

}  // namespace artifact_verifier_test
}  // namespace tamvo::update
