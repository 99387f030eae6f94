#pragma once

#include "core/json_fields.h"
#include "core/release_signature.h"
#include "core/release_url.h"
#include "core/utc_instant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tamvo::update {

struct ReleaseArtifact {
    QString kind;  // as written
    ReleaseUrl url;
    QString sha256;
    int64_t length = -1;

    static ReleaseArtifact fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
};

struct ReleaseDeltaArtifact {
    QString fromVersion;
    QString kind;
    ReleaseUrl url;
    QString sha256;
    int64_t length = -1;

    static ReleaseDeltaArtifact fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
};

struct ReleaseMacOSDmgInstall {
    QString appBundleName;
    bool verifyPrimarySignature = true;

    static ReleaseMacOSDmgInstall fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
};

struct ReleaseMacOSPkgInstall {
    QString declaredLaunchMode = QStringLiteral("installerApp");
    std::vector<QString> expectedPackageIds;
    bool relaunchAfterInstall = false;

    static ReleaseMacOSPkgInstall fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
    // "installerApp" is the old name of the privileged installer tool.
    QString launchMode() const;
};

struct ReleaseAuthenticodePolicy {
    bool required = false;
    std::vector<QString> sha256Thumbprints;

    static ReleaseAuthenticodePolicy fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
};

struct ReleaseInnoInstall {
    std::vector<QString> silentArgs;
    bool inheritInstallDirectory = true;
    QString installedExecutableRelativePath;
    QString installedExecutableSha256;
    QString logFileName = QStringLiteral("mirevo_inno_install.log");
    bool relaunchAfterInstall = true;
    QString requiresElevation;
    ReleaseAuthenticodePolicy authenticode;

    static ReleaseInnoInstall fromJson(const Json& json);
    Json toJson() const;
    void validate() const;
};

struct ReleaseInstall {
    QString strategy;  // trimmed
    std::optional<ReleaseInnoInstall> inno;
    std::optional<ReleaseMacOSDmgInstall> macosDmg;
    std::optional<ReleaseMacOSPkgInstall> macosPkg;

    static ReleaseInstall fromJson(const Json& json);
    Json toJson() const;
    void validate(const QString& artifactKind, const QString& platform) const;
};

// The release descriptor "release.json".
class ReleaseDescriptor {
public:
    using MinimumOS = std::vector<std::pair<QString, QString>>;

    // Parses and validates; throws FormatException (rules) or JsonTypeError.
    static ReleaseDescriptor fromJson(const Json& json);
    // The format's rules in their order; the first broken one throws FormatException.
    void validate() const;

    int64_t schemaVersion() const { return _schemaVersion; }
    const QString& packageId() const { return _packageId; }
    const QString& appName() const { return _appName; }
    const QString& version() const { return _version; }
    const std::optional<int64_t>& buildNumber() const { return _buildNumber; }
    const QString& platform() const { return _platform; }
    const QString& channel() const { return _channel; }
    const ReleaseArtifact& artifact() const { return _artifact; }
    const ReleaseInstall& install() const { return _install; }
    const QString& minimumUpdaterVersion() const { return _minimumUpdaterVersion; }
    const MinimumOS& minimumOS() const { return _minimumOS; }
    const std::vector<ReleaseDeltaArtifact>& deltaArtifacts() const { return _deltaArtifacts; }
    const std::optional<ReleaseSignature>& signature() const { return _signature; }
    UtcInstant generatedAt() const { return _generatedAt; }

    std::optional<QString> minimumOSForPlatform(const QString& platform) const;
    ReleaseDescriptor withSignature(std::optional<ReleaseSignature> signature) const;

    Json toJson() const;
    Json toCanonicalSignatureJson() const;
    QByteArray canonicalSignatureBytes() const;

private:
    int64_t _schemaVersion = 0;
    QString _packageId;
    QString _appName;
    QString _version;
    std::optional<int64_t> _buildNumber;
    QString _platform;
    QString _channel = QStringLiteral("stable");
    ReleaseArtifact _artifact;
    ReleaseInstall _install;
    QString _minimumUpdaterVersion;
    MinimumOS _minimumOS;
    std::vector<ReleaseDeltaArtifact> _deltaArtifacts;
    std::optional<ReleaseSignature> _signature;
    UtcInstant _generatedAt{};
};

}  // namespace tamvo::update
