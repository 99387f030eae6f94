#include "core/release_selection.h"

#include "core/desktop_version.h"
#include "core/release_index.h"
#include "core/sha256.h"

namespace tamvo::update {

DesktopVersionInfo indexVersionInfo(const ReleaseIndexItem& item) {
    std::optional<QString> build;
    if (item.buildNumber && *item.buildNumber > 0) build = QString::number(*item.buildNumber);
    return DesktopVersionInfo::fromParts(item.version, build);
}

int rolloutBucket(const QString& channel, const QString& installationId, const QString& salt) {
    const QByteArray input = (salt + QLatin1Char('\n') + channel + QLatin1Char('\n') + installationId.trimmed()).toUtf8();
    const QByteArray digest = Sha256::digest(input);
    const auto byte = [&](int i) { return uint32_t(uint8_t(digest[i])); };
    const uint32_t value = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    return int(value % 100u);
}

bool ReleaseRollout::includes(const QString& channel, const QString& installationId) const {
    if (percentage >= 100) return true;
    if (percentage <= 0) return false;
    if (installationId.trimmed().isEmpty()) return false;
    return rolloutBucket(channel, installationId, salt) < percentage;
}

bool ReleaseSupportPolicy::appliesTo(const DesktopVersionInfo& currentVersion) const {
    return compareDesktopVersions(currentVersion, DesktopVersionInfo::fromParts(minimumSupportedVersion, std::nullopt)) <
           0;
}

bool ReleaseSupportPolicy::isEnforced(const DesktopVersionInfo& currentVersion, UtcInstant now) const {
    return appliesTo(currentVersion) && now >= enforcedAfter;
}

std::optional<ReleaseIndexItem> selectReleaseIndexItem(const DesktopVersionInfo& currentVersion,
                                                       const ReleaseIndex& index, const QString& installationId,
                                                       const QString& platform, const QString& channel) {
    const ReleaseIndexItem* best = nullptr;
    std::optional<DesktopVersionInfo> bestVersion;
    for (const ReleaseIndexItem& item : index.items()) {
        if (item.platform != platform || item.channel != channel) continue;
        if (item.rollout && !item.rollout->includes(item.channel, installationId)) continue;
        const DesktopVersionInfo version = indexVersionInfo(item);
        if (compareDesktopVersions(version, currentVersion) <= 0) continue;
        // One left-to-right pass, the later item winning ties: this always ends with one kept
        // item even when mixed build numbers make the comparison inconsistent.
        if (!best || compareDesktopVersions(version, *bestVersion) >= 0) {
            best = &item;
            bestVersion = version;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace tamvo::update
