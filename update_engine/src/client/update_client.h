#pragma once

#include "client/release_index_history.h"
#include "core/desktop_version.h"
#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/release_signature.h"
#include "core/update_constants.h"
#include "staging/retained_stages.h"
#include "transport/artifact_verifier.h"
#include "transport/update_transport.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamvo::os {
class ProcessRunner;
}

namespace tamvo::update {

inline constexpr qint64 kMetadataDownloadLimit = 4194304;
inline constexpr const char* kReleaseManifestFileName = ".mirevo_release_manifest.json";

// The answer of one check, usable once by the client that made it while no later check began.
struct UpdateCheckResult {
    UpdateOwnerToken ownerToken;
    int64_t generation = 0;
    bool claimed = false;
    ReleaseIndex index;
    ReleaseIndexItem item;
    ReleaseDescriptor descriptor;
};

// Which addresses the feed and its signed documents may name for the index, the descriptors and
// the artifacts. Signed documents vouch for bytes, not for the road they travel: outside tests an
// address in the clear would let anyone on the way see, hold back or stall the update.
enum class ReleaseUrlPolicy {
    httpsOnly,
    // Also plain http to this computer: a feed the user serves locally and configured as such.
    httpsOrLoopbackHttp,
    // Any scheme the transports serve ("file" feeds of tests).
    anyScheme,
};

// Throws FormatException "<what> must be an https address: <url>" unless `policy` allows `url`.
void requireAllowedReleaseUrl(const QUrl& url, ReleaseUrlPolicy policy, const QString& what);

// The minimum-OS test: may a release needing `minimumOS` on `platform` run here?
using MinimumOsCheck = std::function<bool(const QString& platform, const QString& minimumOS)>;

struct UpdateClientOptions {
    QUrl appArchiveUrl;
    DesktopVersionInfo currentVersion;
    QString expectedPackageId;
    QString installationId;
    // Key id and Base64 Ed25519 public key, as configured.
    std::vector<std::pair<QString, QString>> trustedKeys;
    QString platform = QString::fromLatin1(kUpdatePlatform);
    QString channel = QString::fromLatin1(kUpdateChannel);
    QString updaterVersion = QString::fromLatin1(kMirevoPackageVersion);
    MinimumOsCheck minimumOsCheck;  // none: every minimum is met
    // Fetches the feed and the artifact; none: the scheme-routing transport.
    std::shared_ptr<BoundedUpdateTransport> transport;
    // Where check folders and stages are made; empty: the private update staging folder on disk.
    QString temporaryParent;
    // Runs the macOS trust tools (not owned); needed only for releases of platform "macos".
    os::ProcessRunner* processRunner = nullptr;
    // The running program, whose ".app" bundle (when it is in one) gives the expected team.
    QString runningExecutablePath;
    ReleaseUrlPolicy urlPolicy = ReleaseUrlPolicy::httpsOnly;
    // What was accepted from the feed before; an older signed index is refused. None: not checked.
    std::shared_ptr<ReleaseIndexHistory> indexHistory;
    // Receives what is accepted but worth a diagnostics line (an index without expiry).
    std::function<void(const QString&)> warn;
};

// The worker of one check: fetches and verifies the signed index and descriptor, and when asked
// downloads, verifies and stages the artifact with its provenance.
class UpdateClient {
public:
    // Throws ArgumentError (expectedPackageId "must not be blank") or the key list's
    // FormatException, the id checked first.
    explicit UpdateClient(UpdateClientOptions options);

    // An update to offer, none, or an error.
    QCoro::Task<std::shared_ptr<UpdateCheckResult>> checkForUpdate();
    // Claims `result` (once), downloads, verifies and stages its artifact. A stage of the same
    // release that an earlier download sealed and that is unchanged is used again instead, and the
    // stages of other releases are removed.
    QCoro::Task<std::shared_ptr<UpdateStageResult>> downloadVerifyAndStage(std::shared_ptr<UpdateCheckResult> result,
                                                                           DownloadProgress onProgress = {});
    // Removes the sealed stages of every release but `keep` (none: of every release) from the
    // staging folder; stages that cannot be proved ours are left alone.
    QCoro::Task<void> removeUnusedStages(std::optional<ReleaseDescriptor> keep);

    const UpdateOwnerToken& ownerToken() const { return _ownerToken; }
    int64_t generation() const { return _generation; }
    const QString& expectedPackageId() const { return _expectedPackageId; }
    const QString& temporaryParent() const { return _temporaryParent; }

private:
    QCoro::Task<void> downloadMetadata(QUrl url, QString destination);
    void warn(const QString& message) const;
    // Refuses an index older than the one accepted before, else records it.
    void acceptIndex(const ReleaseIndex& index, UtcInstant now) const;
    void verifyDescriptorMatchesIndexItem(const ReleaseDescriptor& descriptor, const ReleaseIndexItem& item) const;
    bool supportsRequiredUpdaterVersion(const ReleaseDescriptor& descriptor) const;
    bool supportsMinimumOS(const ReleaseDescriptor& descriptor) const;
    void claimCheckResult(UpdateCheckResult& result) const;
    void ensureDescriptorPolicyAllowsDownload(const ReleaseDescriptor& descriptor) const;
    QCoro::Task<void> removeStagesBut(QString stagingDirectory);
    QCoro::Task<QString> stageArtifact(ReleaseDescriptor descriptor, QString stagingDirectory, QString artifactFile);
    QCoro::Task<void> verifyMacOSZipAppTrust(QString stagedApp);

    UpdateClientOptions _options;
    QString _expectedPackageId;
    ReleasePublicKeys _keys;
    DesktopVersionInfo _updaterVersion;
    std::shared_ptr<BoundedUpdateTransport> _transport;
    QString _temporaryParent;
    UpdateOwnerToken _ownerToken;
    int64_t _generation = 0;
};

}  // namespace tamvo::update
