#include "routes/routes.h"
#include "server/router.h"
#include "store/context.h"
#include "store/default_presets.h"

#include <QRegularExpression>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tamvo::backend {
namespace {

constexpr qint64 kHandshakeLifetimeMs = 600'000;
constexpr int kMaxLabelLength = 200;

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
    return raw.toHex();
}

bool isHex64(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

QString htmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

const QString kSecondEmail = QStringLiteral("second@localhost");

QString newLocalUser(const Context& context, const QString& email, const QString& name) {
    const QString id = newId();
    context.db.run(QStringLiteral("INSERT INTO users (id, email, display_name, created_at) VALUES (?, ?, ?, ?)"),
                   {id, email, name, context.nowIso()});
    seedDefaultPresets(context, id);
    return id;
}

// The one local account the stand-in signs everybody in as; created on first approval, with the
// voice presets a new account starts with.
QString localUserId(const Context& context) {
    const QVariant existing =
        context.db.scalar(QStringLiteral("SELECT id FROM users WHERE email <> ? ORDER BY created_at LIMIT 1"), {kSecondEmail});
    if (existing.isValid()) return existing.toString();
    QString name = qEnvironmentVariable("USER").trimmed();
    if (name.isEmpty()) name = QStringLiteral("tamvo");
    return newLocalUser(context, name + QStringLiteral("@localhost"), name);
}

// The second local account, only with --second-account.
QString secondUserId(const Context& context) {
    const QVariant existing = context.db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {kSecondEmail});
    if (existing.isValid()) return existing.toString();
    return newLocalUser(context, kSecondEmail, QStringLiteral("Second account"));
}

struct Handshake {
    QString status;
    QString challenge;
    QString userId;
    qint64 expiresMs = 0;
};

std::optional<Handshake> findHandshake(const Context& context, const QString& state) {
    QSqlQuery q = context.db.run(
        QStringLiteral("SELECT status, challenge, user_id, expires_ms FROM auth_requests WHERE state = ?"), {state});
    if (!q.next()) return std::nullopt;
    return Handshake{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong()};
}

bool expired(const Context& context, const Handshake& h) {
    return context.now().toMSecsSinceEpoch() >= h.expiresMs;
}

QString authorizePage(const QString& state, const QString& label, const QString& message, bool offerSecond = false) {
    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tamvo sign-in</title>"
        "<style>body{font-family:sans-serif;max-width:28em;margin:4em auto;}button{font-size:1.1em;"
        "margin-right:1em;padding:.4em 1.2em;}</style></head><body><h1>Sign in to Tamvo</h1>");
    if (!message.isEmpty()) {
        html += QStringLiteral("<p>%1</p>").arg(htmlEscape(message));
    } else {
        html += QStringLiteral("<p>&ldquo;%1&rdquo; asks to sign in to this local Tamvo backend.</p>"
                               "<form method=\"post\" action=\"authorize\">"
                               "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                               "<button type=\"submit\" name=\"decision\" value=\"approve\">Approve</button>"
                               "%3"
                               "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button>"
                               "</form>")
                    .arg(htmlEscape(label), htmlEscape(state),
                         offerSecond ? QStringLiteral("<button type=\"submit\" name=\"decision\" value=\"approve-second\">"
                                                      "Approve as second account</button>")
                                     : QString());
    }
    return html + QStringLiteral("</body></html>");
}

Response htmlResponse(const QString& html, int status = 200) {
    Response r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = html.toUtf8();
    return r;
}

Response begin(Context& context, const Request& request) {
    const nlohmann::json body = request.jsonObject();
    const QString challenge = body::requiredText(body, "challenge").toLower();
    if (!isHex64(challenge)) throw HttpError(400, QStringLiteral("\"challenge\" must be 64 hexadecimal digits"));
    const QString client = body::text(body, "client").value_or(QStringLiteral("desktop")).left(kMaxLabelLength);
    QString label = body::text(body, "label").value_or(QString()).trimmed().left(kMaxLabelLength);
    if (label.isEmpty()) label = QStringLiteral("Tamvo");

    const QString state = QString::fromLatin1(randomHex(32));
    const qint64 nowMs = context.now().toMSecsSinceEpoch();
    context.db.run(QStringLiteral("INSERT INTO auth_requests (state, challenge, client, label, status, created_ms, "
                                  "expires_ms) VALUES (?, ?, ?, ?, 'pending', ?, ?)"),
                   {state, challenge, client, label, nowMs, nowMs + kHandshakeLifetimeMs});
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/desktop-auth/authorize").arg(context.port));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    Json answer;
    answer["state"] = toStd(state);
    answer["authorize_url"] = toStd(url.toString(QUrl::FullyEncoded));
    answer["expires_in"] = kHandshakeLifetimeMs / 1000;
    answer["poll_interval"] = 2.0;
    return Response::json(answer);
}

Response poll(Context& context, const Request& request) {
    const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    if (state.isEmpty()) throw HttpError(400, QStringLiteral("\"state\" is required"));
    const std::optional<Handshake> h = findHandshake(context, state);
    requireFound(h.has_value(), "Sign-in request");
    QString status = h->status == QStringLiteral("exchanged") ? QStringLiteral("authorized") : h->status;
    if (h->status == QStringLiteral("pending") && expired(context, *h)) status = QStringLiteral("expired");
    return Response::json(Json{{"status", toStd(status)}});
}

Response exchange(Context& context, const Request& request) {
    const nlohmann::json body = request.jsonObject();
    const QString state = body::requiredText(body, "state");
    const QString verifier = body::requiredText(body, "verifier");
    Transaction tx(context.db);
    const std::optional<Handshake> h = findHandshake(context, state);
    requireFound(h.has_value(), "Sign-in request");
    if (h->status == QStringLiteral("exchanged")) throw HttpError(410, QStringLiteral("This sign-in was already used"));
    if (expired(context, *h)) throw HttpError(410, QStringLiteral("The sign-in link expired."));
    if (h->status == QStringLiteral("denied")) throw HttpError(403, QStringLiteral("Sign-in was denied"));
    if (h->status != QStringLiteral("authorized")) throw HttpError(409, QStringLiteral("Sign-in is not approved yet"));
    if (QString::fromLatin1(sha256Hex(verifier.toUtf8())) != h->challenge) {
        throw HttpError(403, QStringLiteral("The verifier does not match the challenge"));
    }
    const QByteArray token = randomHex(32);
    const QVariant label = context.db.scalar(QStringLiteral("SELECT label FROM auth_requests WHERE state = ?"), {state});
    context.db.run(QStringLiteral("INSERT INTO tokens (token_hash, user_id, label, created_at) VALUES (?, ?, ?, ?)"),
                   {QString::fromLatin1(sha256Hex(token)), h->userId, label, context.nowIso()});
    context.db.run(QStringLiteral("UPDATE auth_requests SET status = 'exchanged' WHERE state = ?"), {state});
    QSqlQuery user = context.db.run(QStringLiteral("SELECT id, email, display_name FROM users WHERE id = ?"),
                                    {h->userId});
    if (!user.next()) throw std::runtime_error("approved sign-in without a user");
    tx.commit();
    Json answer;
    answer["token"] = token.toStdString();
    answer["user"] = {{"id", toStd(user.value(0).toString())},
                      {"email", toStd(user.value(1).toString())},
                      {"display_name", toStd(user.value(2).toString())}};
    return Response::json(answer);
}

Response authorizeForm(Context& context, const Request& request) {
    const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const std::optional<Handshake> h = isHex64(state) ? findHandshake(context, state) : std::nullopt;
    if (!h) return htmlResponse(authorizePage({}, {}, QStringLiteral("This sign-in link is not valid.")), 404);
    if (h->status != QStringLiteral("pending") || expired(context, *h)) {
        return htmlResponse(authorizePage({}, {}, QStringLiteral("This sign-in link was already used or expired.")), 410);
    }
    const QVariant label = context.db.scalar(QStringLiteral("SELECT label FROM auth_requests WHERE state = ?"), {state});
    return htmlResponse(authorizePage(state, label.toString(), {}, context.secondAccount));
}

Response authorizeDecision(Context& context, const Request& request) {
    const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
    const QString state = form.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString decision = form.queryItemValue(QStringLiteral("decision"), QUrl::FullyDecoded);
    const bool second = context.secondAccount && decision == QStringLiteral("approve-second");
    if (decision != QStringLiteral("approve") && decision != QStringLiteral("deny") && !second) {
        return htmlResponse(authorizePage({}, {}, QStringLiteral("Choose Approve or Deny.")), 400);
    }
    Transaction tx(context.db);
    const std::optional<Handshake> h = isHex64(state) ? findHandshake(context, state) : std::nullopt;
    if (!h) return htmlResponse(authorizePage({}, {}, QStringLiteral("This sign-in link is not valid.")), 404);
    if (h->status != QStringLiteral("pending") || expired(context, *h)) {
        return htmlResponse(authorizePage({}, {}, QStringLiteral("This sign-in link was already used or expired.")), 410);
    }
    if (decision != QStringLiteral("deny")) {
        context.db.run(QStringLiteral("UPDATE auth_requests SET status = 'authorized', user_id = ? WHERE state = ?"),
                       {second ? secondUserId(context) : localUserId(context), state});
    } else {
        context.db.run(QStringLiteral("UPDATE auth_requests SET status = 'denied' WHERE state = ?"), {state});
    }
    tx.commit();
    QUrl callback(QStringLiteral("tamvo://auth/callback"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    if (decision == QStringLiteral("deny")) query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    callback.setQuery(query);
    Response r = htmlResponse(authorizePage({}, {}, decision != QStringLiteral("deny")
                                                        ? QStringLiteral("Approved. You can return to Tamvo.")
                                                        : QStringLiteral("Denied. You can close this page.")),
                              303);
    r.headers.append(std::make_pair(QByteArray("Location"), callback.toEncoded()));
    return r;
}

Response revoke(Context& context, const Request& request) {
    context.db.run(QStringLiteral("UPDATE tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL"),
                   {context.nowIso(), QString::fromLatin1(request.tokenHash)});
    return Response::json(Json{{"ok", true}});
}

}  // namespace

QByteArray sha256Hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

std::optional<TokenOwner> ownerOfBearer(const Context& context, const QByteArray& authorization) {
    static const QByteArray prefix = "Bearer ";
    if (!authorization.startsWith(prefix)) return std::nullopt;
    const QByteArray token = authorization.mid(prefix.size()).trimmed();
    if (token.isEmpty() || token.size() > 256) return std::nullopt;
    const QByteArray hash = sha256Hex(token);
    const QVariant user = context.db.scalar(
        QStringLiteral("SELECT user_id FROM tokens WHERE token_hash = ? AND revoked_at IS NULL"),
        {QString::fromLatin1(hash)});
    if (!user.isValid()) return std::nullopt;
    return TokenOwner{user.toString(), hash};
}

void addAuthRoutes(Router& router, Context& context) {
    using A = Router::Access;
    Context* c = &context;
    router.addSync("POST", QStringLiteral("/desktop-auth/begin"), [c](const Request& r) { return begin(*c, r); }, A::Public);
    router.addSync("GET", QStringLiteral("/desktop-auth/poll"), [c](const Request& r) { return poll(*c, r); }, A::Public);
    router.addSync("POST", QStringLiteral("/desktop-auth/exchange"), [c](const Request& r) { return exchange(*c, r); },
                   A::Public);
    router.addSync("GET", QStringLiteral("/desktop-auth/authorize"),
                   [c](const Request& r) { return authorizeForm(*c, r); }, A::Public);
    router.addSync("POST", QStringLiteral("/desktop-auth/authorize"),
                   [c](const Request& r) { return authorizeDecision(*c, r); }, A::Public);
    router.addSync("DELETE", QStringLiteral("/desktop-auth/session"), [c](const Request& r) { return revoke(*c, r); });
}

}  // namespace tamvo::backend
