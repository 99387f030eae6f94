#pragma once

#include "server/http.h"

#include <vector>

namespace tamvo::backend {

// Matches a method and a path pattern such as "/workspace/notes/{id}" against a request. A
// literal segment wins over a "{name}" segment at the same place, whatever the order of
// registration, so "/presets/reorder" is never read as the preset "reorder".
class Router {
public:
    enum class Access { Token, Public };

    void add(const QByteArray& method, const QString& pattern, Handler handler, Access access = Access::Token);
    void addSync(const QByteArray& method, const QString& pattern, SyncHandler handler,
                 Access access = Access::Token);

    struct Match {
        const Handler* handler = nullptr;
        Access access = Access::Token;
        QHash<QString, QString> params;
        // The path exists but not with this method.
        bool methodMismatch = false;
    };
    Match match(const QByteArray& method, const QStringList& segments) const;

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Handler handler;
        Access access;
    };
    std::vector<Route> _routes;
};

}  // namespace tamvo::backend
