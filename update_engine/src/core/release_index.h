#pragma once

#include "core/json_fields.h"
#include "core/release_signature.h"
#include "core/release_url.h"
#include "core/utc_instant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo::update {

class DesktopVersionInfo;

struct ReleaseSupportPolicy {
    QString minimumSupportedVersion;
    UtcInstant enforcedAfter;

    static ReleaseSupportPolicy fromJson(const Json& json);
    Json toJson() const;
    // The running version is below the minimum.
    bool appliesTo(const DesktopVersionInfo& currentVersion) const;
    // It applies and `now` is not before the deadline.
    bool isEnforced(const DesktopVersionInfo& currentVersion, UtcInstant now) const;
};

struct ReleaseRollout {
    int percentage = 0;
    QString salt;  // kept exactly as written

    static ReleaseRollout fromJson(const Json& json);
    Json toJson() const;
    bool includes(const QString& channel, const QString& installationId) const;
};

struct ReleaseFreshInstall {
    ReleaseUrl downloadUrl;
    std::optional<QString> message;

    static ReleaseFreshInstall fromJson(const Json& json);
    Json toJson() const;
};

struct ReleaseIndexItem {
    QString version;
    std::optional<int64_t> buildNumber;
    QString platform;
    QString channel = QStringLiteral("stable");
    bool mandatory = false;
    ReleaseUrl release;
    std::optional<ReleaseFreshInstall> freshInstall;
    std::optional<ReleaseRollout> rollout;

    static ReleaseIndexItem fromJson(const Json& json);
    Json toJson() const;
};

// The release index "app-archive.json".
class ReleaseIndex {
public:
    static constexpr int kSchemaVersion = 3;

    // Throws FormatException (the format's own rules) or JsonTypeError; nothing partial is returned.
    static ReleaseIndex fromJson(const Json& json);

    int schemaVersion() const { return kSchemaVersion; }
    const QString& appName() const { return _appName; }
    const std::optional<ReleaseSupportPolicy>& supportPolicy() const { return _supportPolicy; }
    // When the publisher stops vouching for this index ("expiresAt", signed with it). A feed
    // re-signed at least this often cannot be held back at an old state by whoever serves it:
    // a copy past this instant is refused. None for indexes published without one.
    const std::optional<UtcInstant>& expiresAt() const { return _expiresAt; }
    bool hasExpired(UtcInstant now) const;
    // When the publisher signed this state of the feed ("generatedAt", signed with it): a client
    // that accepted a later one refuses this one. None for indexes published without one.
    const std::optional<UtcInstant>& generatedAt() const { return _generatedAt; }
    const std::vector<ReleaseIndexItem>& items() const { return _items; }
    const std::optional<ReleaseSignature>& signature() const { return _signature; }

    // A copy carrying `signature` (used by the publisher's signer).
    ReleaseIndex withSignature(std::optional<ReleaseSignature> signature) const;

    Json toJson() const;
    Json toCanonicalSignatureJson() const;
    QByteArray canonicalSignatureBytes() const;

private:
    QString _appName;
    std::optional<ReleaseSupportPolicy> _supportPolicy;
    std::optional<UtcInstant> _expiresAt;
    std::optional<UtcInstant> _generatedAt;
    std::vector<ReleaseIndexItem> _items;
    std::optional<ReleaseSignature> _signature;
};

// The canonical JSON value of a serialised document: its signature's value blanked, keys sorted.
Json canonicalSignatureJsonOf(Json serialised, const std::optional<ReleaseSignature>& signature);

}  // namespace tamvo::update
