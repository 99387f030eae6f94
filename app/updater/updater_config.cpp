#include "updater/updater_config.h"

#include "os/linux/json_user_defaults.h"
#include "os/user_defaults.h"

#include <QHostAddress>

namespace tamvo {

namespace {

// Why `text` cannot be the feed's address; empty when it can.
QString feedAddressRefusal(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("it is not a web address");
    if (url.scheme() == QLatin1String("https")) return {};
    if (url.scheme() != QLatin1String("http")) return QStringLiteral("only https addresses are allowed");
    if (url.host() == QLatin1String("localhost")) return {};
    const QHostAddress host(url.host());
    if (!host.isNull() && host.isLoopback()) return {};
    return QStringLiteral("plain http is allowed only on this computer, and updates from another computer must come "
                          "over https");
}

bool acceptableFeedAddress(const QString& text) { return feedAddressRefusal(text).isEmpty(); }

}  // namespace

bool UpdaterConfig::isLocalFeed() const {
    const QUrl url(baseUrl, QUrl::StrictMode);
    return url.scheme() == QLatin1String("http") && acceptableFeedAddress(baseUrl);
}

QString UpdaterConfig::normalizedBase() const {
    return baseUrl.endsWith(QLatin1Char('/')) ? baseUrl.chopped(1) : baseUrl;
}

QUrl UpdaterConfig::appArchiveUrl() const { return QUrl(normalizedBase() + QStringLiteral("/app-archive.json")); }

UpdaterConfig UpdaterConfig::fromDefaults(const os::UserDefaults& defaults) {
    UpdaterConfig config;
    if (const std::optional<QString> base = defaults.stringValue(kBaseUrlKey)) {
        const QString trimmed = base->trimmed();
        const QString refusal = trimmed.isEmpty() ? QString() : feedAddressRefusal(trimmed);
        if (trimmed.isEmpty()) {
            // A blank setting is no setting.
        } else if (refusal.isEmpty()) {
            config.baseUrl = trimmed;
        } else {
            // Shown and logged without credentials or query values.
            const QUrl url(trimmed, QUrl::StrictMode);
            config.refusedBaseUrl = url.isValid() ? url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                                  : QStringLiteral("an address that does not parse");
            config.refusedReason = refusal;
        }
    }
    if (const std::optional<os::StoredValue::Map> keys = defaults.mapValue(kTrustedKeysKey)) {
        for (const auto& [id, value] : *keys) {
            const QString* key = value.asString();
            if (id.trimmed().isEmpty() || !key || key->trimmed().isEmpty()) continue;
            config.trustedReleasePublicKeys.emplace_back(id, key->trimmed());
        }
    }
    return config;
}

std::optional<QString> UpdaterConfig::refusalNotice() const {
    if (refusedReason.isEmpty()) return std::nullopt;
    return QStringLiteral("The update feed address in the settings (") + kBaseUrlKey + QStringLiteral(", ") + refusedBaseUrl +
           QStringLiteral(") was refused: ") + refusedReason + QStringLiteral(". Updates come from ") + baseUrl +
           QStringLiteral(" instead.");
}

UpdaterConfig UpdaterConfig::current() {
    const std::unique_ptr<os::JsonUserDefaults> defaults = os::JsonUserDefaults::openUserDefaults();
    return fromDefaults(*defaults);
}

}  // namespace tamvo
