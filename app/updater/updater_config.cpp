#include "updater/updater_config.h"

#include "os/linux/json_user_defaults.h"
#include "os/user_defaults.h"

#include <QHostAddress>

namespace tamvo {

namespace {

bool acceptableFeedAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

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
        if (acceptableFeedAddress(trimmed)) config.baseUrl = trimmed;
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

UpdaterConfig UpdaterConfig::current() {
    const std::unique_ptr<os::JsonUserDefaults> defaults = os::JsonUserDefaults::openUserDefaults();
    return fromDefaults(*defaults);
}

}  // namespace tamvo
