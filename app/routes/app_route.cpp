#include "routes/app_route.h"

#include <QUrlQuery>

namespace tamvo {

SignInRoute::SignInRoute(const QString& redirectUri) : redirect(redirectUri) {
    uri = kPath;
    if (!redirect.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("redirect"), QString::fromUtf8(QUrl::toPercentEncoding(redirect)));
        uri += QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    }
}

}  // namespace tamvo
