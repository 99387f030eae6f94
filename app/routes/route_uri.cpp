#include "routes/route_uri.h"

namespace tamvo {

namespace {

QString decodeComponent(QString text, bool plusIsBlank) {
    if (plusIsBlank) text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

}  // namespace

QStringList RouteUri::pathSegments(const QUrl& uri) {
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return {};
    // Split while still encoded, so an encoded "/" stays inside its segment.
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString& segment : segments) segment = decodeComponent(segment, false);
    return segments;
}

QString RouteUri::pathOf(const QStringList& segments) { return QLatin1Char('/') + segments.join(QLatin1Char('/')); }

std::optional<QString> RouteUri::queryValue(const QUrl& uri, const QString& key) {
    if (!uri.hasQuery()) return std::nullopt;
    const QStringList pairs = uri.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString name = decodeComponent(equals < 0 ? pair : pair.left(equals), true);
        if (name != key) continue;
        return equals < 0 ? QString() : decodeComponent(pair.mid(equals + 1), true);
    }
    return std::nullopt;
}

QString RouteUri::encodeQueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

}  // namespace tamvo
