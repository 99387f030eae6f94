#include "web_url_policy.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace tamvo {

bool WebUrlPolicy::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool WebUrlPolicy::isSecureWebUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QString WebUrlPolicy::loggable(const QUrl& url) {
    QString text = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!url.hasQuery()) return text;
    QStringList keys;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) keys.append(key + QLatin1Char('='));
    return text + QLatin1Char('?') + keys.join(QLatin1Char('&'));
}

}  // namespace tamvo
