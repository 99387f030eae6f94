#include "server/router.h"

namespace tamvo::backend {
namespace {

bool isParam(const QString& segment) {
    return segment.size() > 2 && segment.startsWith(u'{') && segment.endsWith(u'}');
}

// Higher is more specific: each literal segment counts more than any later one.
std::optional<qint64> score(const QStringList& pattern, const QStringList& segments,
                            QHash<QString, QString>* params) {
    if (pattern.size() != segments.size()) return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        value <<= 1;
        if (isParam(pattern[i])) {
            if (params) params->insert(pattern[i].mid(1, pattern[i].size() - 2), segments[i]);
            continue;
        }
        if (pattern[i] != segments[i]) return std::nullopt;
        value |= 1;
    }
    return value;
}

}  // namespace

void Router::add(const QByteArray& method, const QString& pattern, Handler handler, Access access) {
    _routes.push_back({method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler), access});
}

void Router::addSync(const QByteArray& method, const QString& pattern, SyncHandler handler, Access access) {
    add(method, pattern,
        [handler = std::move(handler)](const Request& request, const Reply& reply) { reply(handler(request)); },
        access);
}

Router::Match Router::match(const QByteArray& method, const QStringList& segments) const {
    Match best;
    qint64 bestScore = -1;
    for (const Route& route : _routes) {
        const std::optional<qint64> s = score(route.pattern, segments, nullptr);
        if (!s) continue;
        if (route.method != method) {
            best.methodMismatch = true;
            continue;
        }
        if (*s > bestScore) {
            bestScore = *s;
            best.handler = &route.handler;
            best.access = route.access;
            best.params.clear();
            score(route.pattern, segments, &best.params);
        }
    }
    if (best.handler) best.methodMismatch = false;
    return best;
}

}  // namespace tamvo::backend
