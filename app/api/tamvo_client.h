#pragma once

#include "api/multipart_form.h"
#include "api/tamvo_client_exception.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tamvo {

// Asked anew for every request; none or empty means signed out.
using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

enum class HttpMethod { Get, Post, Patch, Put, Delete };

// A decoded 2xx answer; the status is kept for the result shapes that quote it in their errors.
struct ApiAnswer {
    int64_t statusCode = 0;
    nlohmann::json value;
};

// A complete HTTP answer before decoding.
struct HttpResponse {
    int64_t statusCode = 0;
    std::optional<QString> reasonPhrase;
    QByteArray contentType;
    QByteArray body;
};

// How a multipart upload is signed: by hand (token first, then the request id) or through the
// shared header builder (request id first).
enum class MultipartAuth { ByHand, Headers };

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The REST client of the backend. Stateless between calls: every call asks for the token, gets a
// fresh request id and its own HTTP client, and nothing is cached, retried or timed out.
class TamvoClient {
public:
    TamvoClient(QString apiBase, TokenProvider tokenProvider);

    const QString& apiBase() const { return _apiBase; }

    // One identifier as one percent-encoded path segment. Empty, "." and ".." would change
    // which resource the path names and are refused with ApiArgumentError.
    static QString pathSegment(const QString& id);

    // The roads of one call; `path` begins with "/" and may end in a literal query.
    QCoro::Task<ApiAnswer> get(const QString& path) const;
    // The answer is decoded (so it must be empty or JSON) and dropped.
    QCoro::Task<void> remove(const QString& path) const;
    QCoro::Task<ApiAnswer> sendJson(HttpMethod method, const QString& path, const nlohmann::ordered_json& body) const;
    // A POST without a body, with or without the JSON content type.
    QCoro::Task<ApiAnswer> postEmpty(const QString& path, bool jsonContentType) const;
    QCoro::Task<ApiAnswer> postMultipart(const QString& path, const MultipartForm& form,
                                         MultipartAuth auth = MultipartAuth::ByHand) const;

    // Turns a complete answer into its JSON value or the matching error.
    static nlohmann::json _decode(const HttpResponse& response);

private:
    QString _root() const;
    static QString _requestId();
    static QCoro::Task<HeaderList> _headers(TokenProvider tokens, bool json = true);
    static QCoro::Task<ApiAnswer> _send(QString url, HttpMethod method, HeaderList headers,
                                        std::optional<QByteArray> body);
    static QCoro::Task<ApiAnswer> _call(QString url, TokenProvider tokens, HttpMethod method,
                                        std::optional<QByteArray> body, bool json);
    static QCoro::Task<ApiAnswer> _multipart(QString url, TokenProvider tokens, MultipartForm form,
                                             MultipartAuth auth);

    QString _apiBase;
    TokenProvider _tokenProvider;
};

}  // namespace tamvo
