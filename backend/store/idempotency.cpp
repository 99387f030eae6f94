#include "store/idempotency.h"

#include "store/context.h"

#include <QSqlQuery>

#include <algorithm>

namespace tamvo::backend::idempotency {

namespace {

qint64 nowMs(const Context& c) { return c.now().toMSecsSinceEpoch(); }

}  // namespace

bool validKey(const QByteArray& key) {
    return !key.isEmpty() && key.size() <= 255 && std::all_of(key.begin(), key.end(), [](char ch) { return ch > 0x20 && ch < 0x7f; });
}

std::optional<First> find(const Context& c, const QString& userId, const QByteArray& key) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT method, path, state, status, content_type, body, created_ms FROM idempotency_keys "
                                          "WHERE user_id = ? AND key = ?"),
                           {userId, QString::fromLatin1(key)});
    if (!q.next()) return std::nullopt;
    if (q.value(6).toLongLong() < nowMs(c) - kKeptMs) {
        c.db.run(QStringLiteral("DELETE FROM idempotency_keys WHERE user_id = ? AND key = ?"), {userId, QString::fromLatin1(key)});
        return std::nullopt;
    }
    First first;
    first.method = q.value(0).toString();
    first.path = q.value(1).toString();
    first.working = q.value(2).toString() == QLatin1String("working");
    first.answer.status = q.value(3).toInt();
    first.answer.contentType = q.value(4).toString().toLatin1();
    first.answer.body = q.value(5).toByteArray();
    return first;
}

void begin(const Context& c, const QString& userId, const QByteArray& key, const QString& method, const QString& path) {
    c.db.run(QStringLiteral("DELETE FROM idempotency_keys WHERE created_ms < ?"), {nowMs(c) - kKeptMs});
    c.db.run(QStringLiteral("INSERT OR REPLACE INTO idempotency_keys (user_id, key, method, path, state, created_ms) "
                            "VALUES (?, ?, ?, ?, 'working', ?)"),
             {userId, QString::fromLatin1(key), method, path, nowMs(c)});
}

void finish(const Context& c, const QString& userId, const QByteArray& key, const Response& answer) {
    if (answer.status < 200 || answer.status >= 300) {
        c.db.run(QStringLiteral("DELETE FROM idempotency_keys WHERE user_id = ? AND key = ?"), {userId, QString::fromLatin1(key)});
        return;
    }
    c.db.run(QStringLiteral("UPDATE idempotency_keys SET state = 'done', status = ?, content_type = ?, body = ? "
                            "WHERE user_id = ? AND key = ?"),
             {answer.status, QString::fromLatin1(answer.contentType), answer.body, userId, QString::fromLatin1(key)});
}

void forgetUnfinished(const Context& c) { c.db.run(QStringLiteral("DELETE FROM idempotency_keys WHERE state = 'working'")); }

Response repeatAnswer(const First& first, const QString& method, const QString& path) {
    if (first.method != method || first.path != path)
        return Response::error(422, QStringLiteral("This Idempotency-Key was used for another request"));
    if (first.working) {
        Response busy = Response::error(409, QStringLiteral("The first request with this Idempotency-Key is still being made"));
        busy.headers.append({QByteArray("Retry-After"), QByteArray("2")});
        return busy;
    }
    Response again = first.answer;
    again.headers.append({QByteArray("Idempotent-Replayed"), QByteArray("true")});
    return again;
}

}  // namespace tamvo::backend::idempotency
