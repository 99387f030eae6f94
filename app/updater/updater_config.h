#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include <utility>
#include <vector>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// Where updates come from and whom they must be signed by. The feed address and the trusted
// release keys are settings of the installation, read from the app's defaults with the product's
// values as defaults; no key is built into the program, so an installation without configured keys
// never offers an update.
struct UpdaterConfig {
    // The defaults keys. The feed address is a text; the keys are a map of key id to the 32-byte
    // Ed25519 public key in standard Base64.
    static inline const QString kBaseUrlKey = QStringLiteral("tamvo.updateBaseURL");
    static inline const QString kTrustedKeysKey = QStringLiteral("tamvo.trustedReleasePublicKeys");
    // The product's update feed folder.
    static inline const QString kDefaultBaseUrl = QStringLiteral("https://updates.tamvolabs.com/desktop/linux/stable");
    static inline const QString kChannel = QStringLiteral("stable");
    static inline const QString kExpectedPackageId = QStringLiteral("com.tamvolabs.tamvo");

    bool enabled = true;
    QString baseUrl = kDefaultBaseUrl;
    QString channel = kChannel;
    QString expectedPackageId = kExpectedPackageId;
    // Key id and Base64 key, in the order the settings list them; blank ids or keys are left out.
    std::vector<std::pair<QString, QString>> trustedReleasePublicKeys;
    // A feed address set in the settings but refused, and why (empty when none was).
    QString refusedBaseUrl;
    QString refusedReason;

    // `baseUrl` without one trailing "/".
    QString normalizedBase() const;
    // The signed release index: the normalised base followed by "/app-archive.json".
    QUrl appArchiveUrl() const;
    bool keysNonEmpty() const { return !trustedReleasePublicKeys.empty(); }
    // The feed is served over plain http on this computer (a local feed set up by the user): its
    // signed documents may then name http addresses on this computer too, and nowhere else.
    bool isLocalFeed() const;

    // Says that the feed setting was refused, why, and where updates come from instead; none when
    // it was not.
    std::optional<QString> refusalNotice() const;

    // Reads the two settings. A feed address that is neither https nor http to a loopback host is
    // refused (the default stays, and refusedBaseUrl and refusedReason say so), so update traffic
    // never goes out in the clear.
    static UpdaterConfig fromDefaults(const os::UserDefaults& defaults);
    // fromDefaults over the app's own defaults file, read afresh.
    static UpdaterConfig current();
};

}  // namespace tamvo
