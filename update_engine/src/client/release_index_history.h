#pragma once

#include "core/utc_instant.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tamvo::update {

class DesktopVersionInfo;
class ReleaseIndex;

// What this installation last accepted from one feed: the newest release the signed index offered
// for this platform and channel, and when the publisher generated that index. Whoever serves the
// feed could otherwise hand back an older signed index and offer an older release again.
struct AcceptedReleaseIndex {
    QUrl appArchiveUrl;
    std::optional<QString> newestVersion;
    std::optional<int64_t> newestBuildNumber;
    std::optional<UtcInstant> generatedAt;

    bool operator==(const AcceptedReleaseIndex&) const = default;
};

// Where the record lives between runs.
class ReleaseIndexHistory {
public:
    virtual ~ReleaseIndexHistory();
    // None when nothing was accepted from that feed yet. Throws on a store that cannot be read.
    virtual std::optional<AcceptedReleaseIndex> newestAccepted(const QUrl& appArchiveUrl) = 0;
    // Throws on a store that cannot be written.
    virtual void recordAccepted(const AcceptedReleaseIndex& accepted) = 0;
};

// One small JSON file, replaced atomically, holding the record of the last feed checked.
class FileReleaseIndexHistory final : public ReleaseIndexHistory {
public:
    explicit FileReleaseIndexHistory(QString path);

    std::optional<AcceptedReleaseIndex> newestAccepted(const QUrl& appArchiveUrl) override;
    void recordAccepted(const AcceptedReleaseIndex& accepted) override;

private:
    QString _path;
};

// In memory, for a process that keeps no files (and tests).
class MemoryReleaseIndexHistory final : public ReleaseIndexHistory {
public:
    std::optional<AcceptedReleaseIndex> newestAccepted(const QUrl& appArchiveUrl) override;
    void recordAccepted(const AcceptedReleaseIndex& accepted) override;

    std::optional<AcceptedReleaseIndex> record;
};

// How far a publisher's clock may run ahead of this computer's. An index dated later than that
// was signed with a wrong date: were it accepted, every genuine index after it would look older.
inline constexpr std::chrono::minutes kReleaseIndexClockSkew{10};

// Throws FormatException when `index` says it was generated more than kReleaseIndexClockSkew
// after `now`.
void requireIndexNotFromTheFuture(const ReleaseIndex& index, UtcInstant now);

// Checks `index`, fetched from `accepted.appArchiveUrl`, against what was accepted before and
// answers the record to keep once it is accepted. An index generated in the future (by this
// computer's clock `now`) is refused, and so is one generated before the accepted one, and one
// whose newest release for `platform` and `channel` is older than the newest one seen, unless the
// publisher generated it later (a withdrawn release). A record that itself holds a date in the
// future counts for nothing. Throws FormatException with the reason.
AcceptedReleaseIndex acceptReleaseIndex(const ReleaseIndex& index, const QUrl& appArchiveUrl, const QString& platform,
                                        const QString& channel, const std::optional<AcceptedReleaseIndex>& previous,
                                        UtcInstant clockNow);

}  // namespace tamvo::update
