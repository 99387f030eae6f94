#pragma once

#include "core/update_constants.h"

#include <QString>

#include <optional>

namespace tamvo::update {

class DesktopVersionInfo;
class ReleaseIndex;
struct ReleaseIndexItem;

// The item to offer: platform, channel, rollout and "newer" tested in that order; the highest
// kept item wins and, among equals, the one standing last. Throws the version parse error of an
// item that passed the first three tests.
std::optional<ReleaseIndexItem> selectReleaseIndexItem(const DesktopVersionInfo& currentVersion,
                                                       const ReleaseIndex& index, const QString& installationId,
                                                       const QString& platform = QString::fromLatin1(kUpdatePlatform),
                                                       const QString& channel = QString::fromLatin1(kUpdateChannel));

// The item's version, with its build number only when above zero.
DesktopVersionInfo indexVersionInfo(const ReleaseIndexItem& item);

// First four bytes of SHA-256(salt + "\n" + channel + "\n" + trimmed id), big-endian, modulo 100.
int rolloutBucket(const QString& channel, const QString& installationId, const QString& salt);

}  // namespace tamvo::update
