#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tamvo::update {

// major.minor.patch[-pre.release][+build.meta]; leading zeros are accepted and dropped.
struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    QStringList preRelease;
    QStringList build;

    // nullopt when `text` does not have that form.
    static std::optional<SemanticVersion> parse(const QString& text);
    // Without build metadata, numbers without leading zeros.
    QString normalized() const;
};

// Semantic Versioning 2.0.0 precedence (build metadata ignored): negative, zero or positive.
int compareSemanticVersions(const SemanticVersion& a, const SemanticVersion& b);

class DesktopVersionInfo {
public:
    DesktopVersionInfo() = default;

    // Throws FormatException "Could not parse \"<text>\"." for a version text that is not semantic.
    static DesktopVersionInfo fromParts(const std::optional<QString>& versionName,
                                        const std::optional<QString>& buildNumber);

    const std::optional<QString>& versionName() const { return _versionName; }
    const std::optional<QString>& normalizedVersionName() const { return _normalizedVersionName; }
    const std::optional<SemanticVersion>& semanticVersion() const { return _semanticVersion; }
    const std::optional<int64_t>& buildNumber() const { return _buildNumber; }
    // Neither a version nor a build number: nothing to compare with.
    bool isEmpty() const { return !_semanticVersion && !_buildNumber; }

private:
    std::optional<QString> _versionName;
    std::optional<QString> _normalizedVersionName;
    std::optional<SemanticVersion> _semanticVersion;
    std::optional<int64_t> _buildNumber;
};

// Build numbers decide when both have one; otherwise semantic precedence, 0 when either lacks it.
int compareDesktopVersions(const DesktopVersionInfo& a, const DesktopVersionInfo& b);

// Whether the running app is the release `target` names, the test of a completed install on both
// sides of an update (the installer and the controller). Versions compare in their normalised form
// (build metadata apart), and build numbers, wherever they are written, only when both sides have
// one, as in compareDesktopVersions. False when nothing could be compared.
bool isInstalledVersion(const DesktopVersionInfo& running, const DesktopVersionInfo& target);

}  // namespace tamvo::update
