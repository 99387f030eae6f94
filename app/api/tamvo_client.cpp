#include "api/tamvo_client.h"

#include "api/answer_limits.h"
#include "api/http_exchange_p.h"
#include "api/models/json_fields.h"
#include "api/result_shapes.h"
#include "json/json_depth.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace tamvo {

namespace {

enum class Charset { Utf8, Latin1, Ascii };

QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    return value;
}

// The charset rule: a named charset we know; JSON without one is UTF-8; everything else Latin-1.
Charset charsetFor(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0) continue;
        if (parts[i].left(eq).trimmed().toLower() == "charset") charset = unquote(parts[i].mid(eq + 1)).toLower();
    }
    if (!charset) return mime == "application/json" ? Charset::Utf8 : Charset::Latin1;
    static const QList<QByteArray> utf8 = {"utf-8", "utf8"};
    static const QList<QByteArray> ascii = {"us-ascii", "ascii", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6",
                                            "iso_646.irv:1991", "iso646-us", "us", "ibm367", "cp367", "csascii"};
    if (utf8.contains(*charset)) return Charset::Utf8;
    if (ascii.contains(*charset)) return Charset::Ascii;
    return Charset::Latin1;
}

// Strict: malformed bytes are an error, never replacement characters.
std::optional<QString> decodeText(const QByteArray& contentType, const QByteArray& body) {
    switch (charsetFor(contentType)) {
    case Charset::Latin1:
        return QString::fromLatin1(body);
    case Charset::Ascii:
        for (const char c : body) {
            if (static_cast<unsigned char>(c) > 0x7f) return std::nullopt;
        }
        return QString::fromLatin1(body);
    case Charset::Utf8: {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(body);
        if (decoder.hasError()) return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

// None for text that is not JSON, or nests deeper than any answer of ours (`tooDeep` says which).
std::optional<nlohmann::ordered_json> parseJson(const QString& text, bool* tooDeep = nullptr) {
    const std::string bytes = text.toStdString();
    if (!::tamvo::json::nestingWithin(bytes)) {
        if (tooDeep) *tooDeep = true;
        return std::nullopt;
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

QByteArray verbOf(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

}  // namespace

namespace client_detail {

namespace {

// What the network layer reads ahead of the caller.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

}  // namespace

QNetworkRequest makeRequest(const QString& url, const HeaderList& headers) {
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return request;
}

ReplyDeadline::ReplyDeadline(QNetworkReply* reply, Millis limit, Kind kind) : _reply(reply), _limit(limit), _kind(kind) {
    _arm();
    if (_kind == Kind::Idle) {
        const auto moved = [this](qint64, qint64) { _arm(); };
        _progress.append(QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moved));
        _progress.append(QObject::connect(reply, &QNetworkReply::downloadProgress, reply, moved));
    }
}

ReplyDeadline::~ReplyDeadline() {
    for (const QMetaObject::Connection& connection : std::as_const(_progress)) QObject::disconnect(connection);
}

void ReplyDeadline::_arm() {
    if (*_fired) return;
    _timer.reset();
    QPointer<QNetworkReply> reply = _reply;
    std::shared_ptr<bool> fired = _fired;
    _timer = clock().singleShot(_limit, [reply, fired] {
        if (!reply || reply->isFinished()) return;
        *fired = true;
        reply->abort();
    });
}

void ReplyDeadline::check() const {
    if (*_fired) throw ApiTimeoutError(_limit, _kind == Kind::Idle);
}

void ReplyNews::await_suspend(std::coroutine_handle<> handle) {
    auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
    auto wake = [connections, handle] {
        if (connections->empty()) return;
        for (const QMetaObject::Connection& c : *connections) QObject::disconnect(c);
        connections->clear();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    connections->push_back(QObject::connect(_reply, &QNetworkReply::metaDataChanged, wake));
    connections->push_back(QObject::connect(_reply, &QIODevice::readyRead, wake));
    connections->push_back(QObject::connect(_reply, &QNetworkReply::finished, wake));
}

AnswerCap::AnswerCap(QNetworkReply* reply, qint64 maxBytes) : _reply(reply), _maxBytes(maxBytes) {
    // Set before the transfer starts, which happens on the event loop.
    reply->setReadBufferSize(std::min(maxBytes + 1, kReadBufferBytes));
    const auto inspect = [this] { _inspect(); };
    _watch.append(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, inspect));
    _watch.append(QObject::connect(reply, &QNetworkReply::readyRead, reply, inspect));
    _watch.append(QObject::connect(reply, &QNetworkReply::downloadProgress, reply, inspect));
    _inspect();
}

AnswerCap::~AnswerCap() {
    for (const QMetaObject::Connection& connection : std::as_const(_watch)) QObject::disconnect(connection);
}

void AnswerCap::_inspect() {
    if (*_exceeded || !_reply) return;
    const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
    const bool tooLong = announced.isValid() && announced.toLongLong() > _maxBytes;
    if (!tooLong && _consumed + _reply->bytesAvailable() <= _maxBytes) return;
    *_exceeded = true;
    if (!_reply->isFinished()) _reply->abort();
}

void AnswerCap::check() const {
    if (*_exceeded) throw ApiAnswerTooLargeError(_maxBytes);
}

void AnswerCap::consumed(qint64 bytes) {
    _consumed += bytes;
    if (_consumed > _maxBytes) {
        *_exceeded = true;
        if (_reply && !_reply->isFinished()) _reply->abort();
    }
    check();
}

QCoro::Task<ApiAnswer> finish(QNetworkReply* reply, const ReplyDeadline& deadline, AnswerCap& cap) {
    // Taken as it comes: the reply's small read buffer holds the rest back in the network layer.
    QByteArray body;
    while (true) {
        cap.check();
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty()) {
            cap.consumed(chunk.size());
            body += chunk;
            continue;
        }
        if (reply->isFinished()) break;
        co_await ReplyNews(reply);
    }
    deadline.check();
    cap.check();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw ApiTransportError(reply->error(), reply->errorString());
    // Network-level errors sit below the content errors: the answer was cut off on the way, and
    // what arrived of it is not the answer.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw ApiTransportError(error, reply->errorString());
    HttpResponse response;
    response.statusCode = status.toLongLong();
    const QVariant reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    if (reason.isValid()) response.reasonPhrase = QString::fromLatin1(reason.toByteArray());
    response.contentType = reply->rawHeader("Content-Type");
    response.body = std::move(body);
    ApiAnswer answer;
    answer.statusCode = response.statusCode;
    answer.value = TamvoClient::_decode(response);
    answer.empty = response.body.isEmpty();
    co_return answer;
}

}  // namespace client_detail

namespace {

using client_detail::AnswerCap;
using client_detail::finish;
using client_detail::makeRequest;
using client_detail::ReplyDeadline;

QCoro::Task<void> dropAnswer(QCoro::Task<ApiAnswer> call) { co_await std::move(call); }

}  // namespace

TamvoClient::TamvoClient(QString apiBase, TokenProvider tokenProvider)
    : _apiBase(std::move(apiBase)), _tokenProvider(std::move(tokenProvider)) {}

QString TamvoClient::_root() const {
    // Exactly one trailing slash goes: a base ending in "//" keeps one.
    return _apiBase.endsWith(QLatin1Char('/')) ? _apiBase.chopped(1) : _apiBase;
}

QString TamvoClient::_requestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString TamvoClient::pathSegment(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw ApiArgumentError(QStringLiteral("Invalid identifier \"%1\"").arg(id));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<HeaderList> TamvoClient::_headers(TokenProvider tokens, bool json) {
    HeaderList headers;
    headers.append(std::pair<QByteArray, QByteArray>("X-Request-ID", _requestId().toLatin1()));
    if (json) headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    const QString token = co_await _requireToken(std::move(tokens));
    headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
    co_return headers;
}

QCoro::Task<QString> TamvoClient::_requireToken(TokenProvider tokens) {
    const std::optional<QString> token = co_await tokens();
    if (!token || token->isEmpty()) throw TamvoClientException(401, QStringLiteral("Not signed in"));
    co_return *token;
}

QCoro::Task<ApiAnswer> TamvoClient::_send(QString url, HttpMethod method, HeaderList headers,
                                          std::optional<QByteArray> body) {
    // A client of its own per call: no shared connections, cookies or cache.
    const auto nam = std::make_unique<QNetworkAccessManager>();
    const QNetworkRequest request = makeRequest(url, headers);
    std::unique_ptr<QNetworkReply> reply;
    if (body) {
        reply.reset(nam->sendCustomRequest(request, verbOf(method), *body));
    } else {
        reply.reset(nam->sendCustomRequest(request, verbOf(method)));
    }
    const ReplyDeadline deadline(reply.get(), kCallTimeout, ReplyDeadline::Kind::Transfer);
    AnswerCap cap(reply.get(), answer_limits::kJsonBytes);
    co_return co_await finish(reply.get(), deadline, cap);
}

QCoro::Task<ApiAnswer> TamvoClient::_call(QString url, TokenProvider tokens, HttpMethod method,
                                          std::optional<QByteArray> body, bool json, QString idempotencyKey) {
    HeaderList headers = co_await _headers(std::move(tokens), json);
    if (!idempotencyKey.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("Idempotency-Key", idempotencyKey.toUtf8()));
    co_return co_await _send(std::move(url), method, std::move(headers), std::move(body));
}

QCoro::Task<ApiAnswer> TamvoClient::_multipart(QString url, TokenProvider tokens, MultipartForm form,
                                               MultipartAuth auth, QString idempotencyKey) {
    HeaderList headers;
    if (auth == MultipartAuth::Headers) {
        headers = co_await _headers(std::move(tokens), false);
    } else {
        const QString token = co_await _requireToken(std::move(tokens));
        headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
        headers.append(std::pair<QByteArray, QByteArray>("X-Request-ID", _requestId().toLatin1()));
    }
    if (!idempotencyKey.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("Idempotency-Key", idempotencyKey.toUtf8()));
    const auto nam = std::make_unique<QNetworkAccessManager>();
    const std::unique_ptr<QHttpMultiPart> multi = form.build();
    // The access manager sets multipart/form-data with its boundary.
    const std::unique_ptr<QNetworkReply> reply(nam->post(makeRequest(url, headers), multi.get()));
    const ReplyDeadline deadline(reply.get(), kUploadIdleTimeout, ReplyDeadline::Kind::Idle);
    AnswerCap cap(reply.get(), answer_limits::kUploadBytes);
    co_return co_await finish(reply.get(), deadline, cap);
}

QCoro::Task<ApiAnswer> TamvoClient::get(const QString& path) const {
    return _call(_root() + path, _tokenProvider, HttpMethod::Get, std::nullopt, false);
}

QCoro::Task<void> TamvoClient::remove(const QString& path) const {
    return dropAnswer(_call(_root() + path, _tokenProvider, HttpMethod::Delete, std::nullopt, false));
}

QCoro::Task<ApiAnswer> TamvoClient::sendJson(HttpMethod method, const QString& path,
                                             const nlohmann::ordered_json& body, const QString& idempotencyKey) const {
    return _call(_root() + path, _tokenProvider, method, QByteArray::fromStdString(body.dump()), true, idempotencyKey);
}

QCoro::Task<ApiAnswer> TamvoClient::postEmpty(const QString& path, bool jsonContentType) const {
    return _call(_root() + path, _tokenProvider, HttpMethod::Post, std::nullopt, jsonContentType);
}

QCoro::Task<ApiAnswer> TamvoClient::postMultipart(const QString& path, const MultipartForm& form,
                                                  MultipartAuth auth, const QString& idempotencyKey) const {
    return _multipart(_root() + path, _tokenProvider, form, auth, idempotencyKey);
}

nlohmann::ordered_json TamvoClient::_decode(const HttpResponse& response) {
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        const std::optional<QString> text = decodeText(response.contentType, response.body);
        if (!text) throw ApiDecodingError(QStringLiteral("The answer is not valid text in its charset"));
        if (text->isEmpty()) return nlohmann::ordered_json::object();
        bool tooDeep = false;
        std::optional<nlohmann::ordered_json> value = parseJson(*text, &tooDeep);
        if (tooDeep) throw ApiDecodingError(QStringLiteral("The answer nests deeper than the app reads"));
        if (!value) throw ApiDecodingError(QStringLiteral("The answer is not valid JSON"));
        return std::move(*value);
    }

    std::optional<QString> message = response.reasonPhrase;
    const std::optional<QString> text = decodeText(response.contentType, response.body);
    const std::optional<nlohmann::ordered_json> value = text ? parseJson(*text) : std::nullopt;
    if (value && value->is_object()) {
        const auto plain = value->find("message");
        if (plain != value->end() && plain->is_string()) message = jsonString(*plain);
        const auto error = value->find("error");
        if (error != value->end() && error->is_string()) message = jsonString(*error);
        if (error != value->end() && error->is_object()) {
            const auto nested = error->find("message");
            if (nested != error->end() && nested->is_string()) message = jsonString(*nested);
        }
    }
    throw TamvoClientException(response.statusCode, message);
}

namespace shapes_detail {
void typeError(const char* expected) {
    throw ApiTypeError(QStringLiteral("The answer must be %1").arg(QLatin1String(expected)));
}
void requireContent(const ApiAnswer& answer) {
    if (answer.empty) throw ApiDecodingError(QStringLiteral("The answer is empty"));
}
}  // namespace shapes_detail

nlohmann::ordered_json mapResult(const ApiAnswer& answer) {
    shapes_detail::requireContent(answer);
    if (!answer.value.is_object()) shapes_detail::typeError("a JSON object");
    return answer.value;
}

int64_t countResult(const ApiAnswer& answer) {
    shapes_detail::requireContent(answer);
    return JsonFields(answer.value, "undo answer").integer("undoneCount", 0);
}

}  // namespace tamvo
