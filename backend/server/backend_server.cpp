#include "server/backend_server.h"

#include "live/live_session.h"
#include "routes/routes.h"
#include "server/guarded_tcp_server.h"
#include "server/router.h"
#include "speech/speech.h"
#include "store/context.h"
#include "store/idempotency.h"

#include "server/web_socket_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tamvo::backend {
namespace {

// Meeting recordings are the largest uploads; everything else is far below.
constexpr qint64 kMaxRequestBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxJsonBytes = 1024 * 1024;
// What a request that needs no token (the sign-in pages, the feed, unknown routes) may send: its
// body is held before anyone is known, so it stays small.
constexpr qint64 kMaxPublicBodyBytes = 64 * 1024;
const QString kApiPrefix = QStringLiteral("/api/v1");
const QString kLivePath = QStringLiteral("/api/v1/assistant/live");

bool isJsonRequest(const Request& request) {
    return !request.header("Content-Type").toLower().startsWith("multipart/");
}

QUrl targetUrl(const QByteArray& target) {
    return QUrl::fromEncoded(target, QUrl::StrictMode);
}

// Served even when the budget is spent or the connections are used up: the health check, and
// signing in, so that a user can still get in while others hold the server busy.
bool isReserved(const RequestHead& head) {
    const QString path = targetUrl(head.target).path(QUrl::FullyEncoded);
    return (head.method == "GET" && path == kApiPrefix + QStringLiteral("/health")) ||
           path.startsWith(kApiPrefix + QStringLiteral("/desktop-auth/"));
}

}  // namespace

struct BackendServer::State {
    BackendConfig config;
    std::unique_ptr<Database> db;
    std::unique_ptr<Speech> speech;
    std::unique_ptr<Context> context;
    Router router;
    GuardedTcpServer* tcp = nullptr;
};

BackendServer::BackendServer(BackendConfig config, QObject* parent)
    : QObject(parent), _state(std::make_unique<State>()) {
    _state->config = std::move(config);
    QDir().mkpath(_state->config.dataDir);
    const QString scratch = QDir(_state->config.dataDir).filePath(QStringLiteral("tmp"));
    QDir().mkpath(scratch);
    // The accounts' data and the recordings being transcribed are the user's alone.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(_state->config.dataDir, ownerOnly);
    QFile::setPermissions(scratch, ownerOnly);
    _state->db = std::make_unique<Database>(QDir(_state->config.dataDir).filePath(QStringLiteral("tamvo-backend.sqlite")));
    _state->speech = std::make_unique<Speech>(scratch, _state->config.recognizerPath, _state->config.synthesizerPath);
    _state->speech->setDelay(_state->config.transcribeDelay);
    _state->context.reset(new Context{*_state->db, *_state->speech, _state->config.dataDir, _state->config.feedDir, 0});
    Router& router = _state->router;
    Context& context = *_state->context;
    context.secondAccount = _state->config.secondAccount;
    router.addSync("GET", QStringLiteral("/health"), [](const Request&) { return Response::json(Json{{"ok", true}}); },
                   Router::Access::Public);
    addAuthRoutes(router, context);
    addAccountRoutes(router, context);
    addWorkspaceRoutes(router, context);
    addAssistantRoutes(router, context);
    addMeetingRoutes(router, context);
    addAutomationRoutes(router, context);
    // Requests the server was making when it ended were never answered: their keys are free.
    idempotency::forgetUnfinished(context);
}

BackendServer::~BackendServer() {
    // Sessions use the database and speech tools, which go before the QObject children do.
    qDeleteAll(findChildren<LiveSession*>(Qt::FindDirectChildrenOnly));
}

quint16 BackendServer::start() {
    GuardedTcpServer::Limits limits;
    limits.maxRequestBytes = kMaxRequestBytes;
    limits.maxPendingBytes = _state->config.maxPendingBytes;
    limits.idleTimeout = _state->config.idleTimeout;
    limits.headTimeout = _state->config.headTimeout;
    limits.maxConnections = _state->config.maxConnections;
    auto* tcp = new GuardedTcpServer(limits, this);
    if (!tcp->listen(QHostAddress::LocalHost, _state->config.port)) {
        delete tcp;
        return 0;
    }
    _state->tcp = tcp;
    _state->context->port = tcp->serverPort();
    tcp->setAdmission([this](const RequestHead& head) { return admit(head); });
    tcp->setReserved(isReserved);
    tcp->setRequestHandler([this](const RequestHead& head, QByteArray body, const GuardedTcpServer::Answer& answer) {
        handleRequest(head, std::move(body), answer);
    });
    tcp->setWebSocketHandler([this](std::unique_ptr<WebSocketConnection> socket) { acceptWebSocket(std::move(socket)); });
    return tcp->serverPort();
}

quint16 BackendServer::port() const {
    return _state->tcp ? _state->tcp->serverPort() : 0;
}

qint64 BackendServer::pendingBodyBytes() const { return _state->tcp ? _state->tcp->pendingBytes() : 0; }

qint64 BackendServer::pendingBodyPeak() const { return _state->tcp ? _state->tcp->pendingPeak() : 0; }

qint64 BackendServer::heldBytes() const { return _state->tcp ? _state->tcp->heldBytes() : 0; }

qint64 BackendServer::heldPeak() const { return _state->tcp ? _state->tcp->heldPeak() : 0; }

int BackendServer::connectionCount() const { return _state->tcp ? _state->tcp->connectionCount() : 0; }

int BackendServer::liveSocketCount() const { return _state->tcp ? _state->tcp->liveSocketCount() : 0; }

int BackendServer::closedForRoom() const { return _state->tcp ? _state->tcp->closedForRoom() : 0; }

std::optional<std::pair<int, QByteArray>> BackendServer::admit(const RequestHead& head) const {
    const qint64 length = head.header("Content-Length").toLongLong();
    const QUrl url = targetUrl(head.target);
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    Router::Match match;
    if (url.isValid() && encodedPath.startsWith(kApiPrefix + u'/')) {
        QStringList segments;
        for (const QString& raw : encodedPath.mid(kApiPrefix.size()).split(u'/', Qt::SkipEmptyParts))
            segments << QUrl::fromPercentEncoding(raw.toUtf8());
        match = _state->router.match(head.method, segments);
    }
    if (!match.handler || match.access != Router::Access::Token) {
        if (length > kMaxPublicBodyBytes) return std::make_pair(413, QByteArray("Request body too large"));
        return std::nullopt;
    }
    if (!ownerOfBearer(*_state->context, head.header("Authorization"))) return std::make_pair(401, QByteArray("Not signed in"));
    const bool multipart = head.header("Content-Type").toLower().startsWith("multipart/");
    if (!multipart && length > kMaxJsonBytes) return std::make_pair(413, QByteArray("Request body too large"));
    return std::nullopt;
}

void BackendServer::handleRequest(const RequestHead& head, QByteArray body, const std::function<void(const Response&)>& answer) {
    auto answered = std::make_shared<bool>(false);
    const Reply reply = [answer, answered](Response response) {
        if (*answered) return;
        *answered = true;
        answer(response);
    };

    const QUrl url = targetUrl(head.target);
    if (!url.isValid()) {
        reply(Response::error(400, QStringLiteral("Invalid request target")));
        return;
    }
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    if (encodedPath.startsWith(QStringLiteral("/feed/"))) {
        reply(serveFeed(head, encodedPath.mid(6)));
        return;
    }
    if (encodedPath != kApiPrefix && !encodedPath.startsWith(kApiPrefix + u'/')) {
        reply(Response::error(404, QStringLiteral("No such route")));
        return;
    }

    Request request;
    request.method = head.method;
    request.path = encodedPath.mid(kApiPrefix.size());
    for (const QString& raw : request.path.split(u'/', Qt::SkipEmptyParts)) {
        request.segments << QUrl::fromPercentEncoding(raw.toUtf8());
    }
    request.query = QUrlQuery(url);
    request.headers = head.headers;
    request.body = std::move(body);

    // Once the request carries an Idempotency-Key its answer, failures too, goes through the key.
    Reply answerKeyed = reply;
    try {
        for (const QString& segment : request.segments) {
            if (segment.isEmpty() || segment == u'.' || segment == QStringLiteral("..")) {
                throw HttpError(400, QStringLiteral("Invalid path segment"));
            }
        }
        const Router::Match match = _state->router.match(request.method, request.segments);
        if (!match.handler) {
            throw HttpError(match.methodMismatch ? 405 : 404,
                            match.methodMismatch ? QStringLiteral("Method not allowed") : QStringLiteral("No such route"));
        }
        if (match.access == Router::Access::Token) {
            const std::optional<TokenOwner> owner =
                ownerOfBearer(*_state->context, request.header("Authorization"));
            if (!owner) throw HttpError(401, QStringLiteral("Not signed in"));
            request.userId = owner->userId;
            request.tokenHash = owner->tokenHash;
        }
        if (isJsonRequest(request) && request.body.size() > kMaxJsonBytes) {
            throw HttpError(413, QStringLiteral("Request body too large"));
        }
        request.params = match.params;
        const QByteArray key = request.header("Idempotency-Key");
        if (!key.isEmpty() && request.method == "POST" && match.access == Router::Access::Token) {
            if (!idempotency::validKey(key)) throw HttpError(400, QStringLiteral("An Idempotency-Key is 1 to 255 visible characters"));
            const Context& context = *_state->context;
            const QString method = QString::fromLatin1(request.method);
            if (const std::optional<idempotency::First> first = idempotency::find(context, request.userId, key)) {
                reply(idempotency::repeatAnswer(*first, method, request.path));
                return;
            }
            idempotency::begin(context, request.userId, key, method, request.path);
            answerKeyed = [reply, &context, user = request.userId, key, once = std::make_shared<bool>(false)](Response response) {
                if (std::exchange(*once, true)) return;
                try {
                    idempotency::finish(context, user, key, response);
                } catch (const std::exception& e) {
                    qWarning("tamvo-backend: could not keep the answer to an Idempotency-Key: %s", e.what());
                }
                reply(response);
            };
        }
        (*match.handler)(request, answerKeyed);
    } catch (const HttpError& e) {
        answerKeyed(Response::error(e.status(), e.message()));
    } catch (const nlohmann::json::exception& e) {
        answerKeyed(Response::error(400, QStringLiteral("Invalid JSON value: %1").arg(QString::fromUtf8(e.what()))));
    } catch (const std::exception& e) {
        qWarning("tamvo-backend: %s %s failed: %s", request.method.constData(), qPrintable(request.path), e.what());
        answerKeyed(Response::error(500, QStringLiteral("Internal error")));
    }
}

Response BackendServer::serveFeed(const RequestHead& head, const QString& encodedName) const {
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$"));
    const QString name = QUrl::fromPercentEncoding(encodedName.toUtf8());
    if (head.method != "GET") return Response::error(405, QStringLiteral("Method not allowed"));
    if (_state->config.feedDir.isEmpty() || !safeName.match(name).hasMatch()) {
        return Response::error(404, QStringLiteral("No such feed file"));
    }
    QFile file(QDir(_state->config.feedDir).filePath(name));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return Response::error(404, QStringLiteral("No such feed file"));
    }
    const qint64 total = file.size();
    Response response;
    response.contentType = name.endsWith(QStringLiteral(".json")) ? "application/json" : "application/octet-stream";
    // One byte range is served as asked ("bytes=N-", "bytes=N-M" or the last N, "bytes=-N"), as
    // "Accept-Ranges: bytes" promises; a header of another form, or of several ranges, is ignored
    // and the whole file sent, as the HTTP rules allow.
    static const QRegularExpression range(QStringLiteral(R"(^bytes=(\d*)-(\d*)$)"));
    const QRegularExpressionMatch m = range.match(QString::fromLatin1(head.header("Range")).trimmed());
    qint64 first = 0;
    qint64 last = total - 1;
    const bool ranged = m.hasMatch() && !(m.captured(1).isEmpty() && m.captured(2).isEmpty());
    if (ranged) {
        bool satisfiable = true;
        if (m.captured(1).isEmpty()) {
            const qint64 suffix = m.captured(2).toLongLong();
            satisfiable = suffix > 0 && total > 0;
            first = std::max<qint64>(0, total - suffix);
        } else {
            first = m.captured(1).toLongLong();
            if (!m.captured(2).isEmpty()) last = std::min(last, m.captured(2).toLongLong());
            satisfiable = first < total && first <= last;
        }
        if (!satisfiable) {
            Response bad = Response::error(416, QStringLiteral("Range not satisfiable"));
            bad.headers.append(std::make_pair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)));
            return bad;
        }
        response.status = 206;
        response.headers.append(std::make_pair(QByteArray("Content-Range"),
                                               "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                                   '/' + QByteArray::number(total)));
    }
    response.headers.append(std::make_pair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    file.seek(first);
    response.body = file.read(last - first + 1);
    return response;
}

void BackendServer::acceptWebSocket(std::unique_ptr<WebSocketConnection> socket) {
    if (socket->path() != kLivePath) {
        WebSocketConnection* refused = socket.release();
        connect(refused, &WebSocketConnection::disconnected, refused, &QObject::deleteLater);
        refused->close(1008, QStringLiteral("No such socket"));
        return;
    }
    const std::optional<TokenOwner> owner = ownerOfBearer(*_state->context, socket->opening().header("Authorization"));
    new LiveSession(std::move(socket), *_state->context, owner ? owner->userId : QString(), this);
}

}  // namespace tamvo::backend
