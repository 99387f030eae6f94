#pragma once

#include <QString>

#include <optional>

namespace tamvo {

// Decides whether the sign-in screen's update card shows: only for an optional update that is
// available, and not for the version the user put off with "Later". The card's actions and their
// busy flag are the banner's action runner's.
class UpdaterSoftBannerState {
public:
    static inline const QString kAvailablePhase = QStringLiteral("available");
    static inline const QString kTitle = QStringLiteral("Update available");
    static inline const QString kSomeVersion = QStringLiteral("a new version");
    static inline const QString kDownload = QStringLiteral("Download");
    static inline const QString kLater = QStringLiteral("Later");

    // The card's text for `version` (none: "a new version").
    static QString body(const std::optional<QString>& version);

    // No holder shows nothing; otherwise the phase must be exactly "available" and the version
    // differ from the one dismissed (none equals only none).
    bool shows(bool hasHolder, const QString& phase, const std::optional<QString>& version) const;
    // "Later": hides the card until the holder reports another version.
    void dismiss(const std::optional<QString>& version) { _dismissedVersion = version; }
    const std::optional<QString>& dismissedVersion() const { return _dismissedVersion; }

private:
    std::optional<QString> _dismissedVersion;
};

}  // namespace tamvo
