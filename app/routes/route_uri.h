#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tamvo {

// The URI pieces the desk's routes read and write.
class RouteUri {
public:
    RouteUri() = delete;

    // The decoded path segments: "" and "/" have none, a trailing "/" adds an empty last one.
    static QStringList pathSegments(const QUrl& uri);
    // "/" followed by the segments joined with "/", taken as they are.
    static QString pathOf(const QStringList& segments);
    // The first value of `key` in the query, decoded ("+" reads as a blank); none when absent.
    static std::optional<QString> queryValue(const QUrl& uri, const QString& key);
    // `value` encoded for a query: everything but letters, digits and "-._~" as %XX, blanks as "+".
    static QString encodeQueryValue(const QString& value);
};

}  // namespace tamvo
