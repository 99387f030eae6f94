#pragma once

#include "server/http.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tamvo::backend {

struct Context;

// Repeats of a create: a request that carries an Idempotency-Key is made once per account and
// key; a repeat gets the first answer, or, while the first is still being made, 409 saying so.
// Keys are remembered for two days.
namespace idempotency {

constexpr qint64 kKeptMs = 2LL * 24 * 60 * 60 * 1000;

// A key a client may send: 1 to 255 visible ASCII characters.
bool validKey(const QByteArray& key);

struct First {
    QString method;
    QString path;
    // Still being made: no answer yet.
    bool working = true;
    Response answer;
};

// The first request with this key, when there was one.
std::optional<First> find(const Context& c, const QString& userId, const QByteArray& key);
// Notes that the first request with this key is being made now.
void begin(const Context& c, const QString& userId, const QByteArray& key, const QString& method, const QString& path);
// Keeps a success as the answer to every repeat; a failure (nothing made) frees the key.
void finish(const Context& c, const QString& userId, const QByteArray& key, const Response& answer);
// Firsts the server stopped making (it ended meanwhile): their keys are free again.
void forgetUnfinished(const Context& c);

// What a repeat is answered: the first answer again (marked as such), 409 while the first is still
// being made, 422 when the key was used for another request.
Response repeatAnswer(const First& first, const QString& method, const QString& path);

}  // namespace idempotency
}  // namespace tamvo::backend
