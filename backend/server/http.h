#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>

namespace tamvo::backend {

using Json = nlohmann::ordered_json;

// One HTTP request as the route handlers see it: the path below "/api/v1", already split into
// percent-decoded segments.
struct Request {
    QByteArray method;
    QString path;
    QStringList segments;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Filled by the router for "{name}" segments, and by the server once the token was checked.
    QHash<QString, QString> params;
    QString userId;
    QByteArray tokenHash;

    QByteArray header(const QByteArray& name) const;
    QString param(const QString& name) const { return params.value(name); }
    // The body as a JSON object; throws HttpError(400) for anything else.
    nlohmann::json jsonObject() const;
};

struct Response {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    static Response json(const Json& value, int status = 200);
    static Response error(int status, const QString& message);
    static Response empty(int status = 204);
};

// Thrown by handlers and stores for a request the client got wrong; becomes a JSON error answer.
class HttpError : public std::exception {
public:
    HttpError(int status, QString message);
    int status() const { return _status; }
    const QString& message() const { return _message; }
    const char* what() const noexcept override;

private:
    int _status;
    QString _message;
    QByteArray _what;
};

// Answers a request exactly once, possibly after the handler returned.
using Reply = std::function<void(Response)>;
using Handler = std::function<void(const Request&, const Reply&)>;
using SyncHandler = std::function<Response(const Request&)>;

// Typed readers for request bodies; each throws HttpError(400) naming the key when the type is wrong.
namespace body {
std::optional<QString> text(const nlohmann::json& object, const char* key);
QString requiredText(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
std::optional<int64_t> integer(const nlohmann::json& object, const char* key);
std::optional<QStringList> textList(const nlohmann::json& object, const char* key);
}  // namespace body

QString fromStd(const std::string& text);
std::string toStd(const QString& text);

}  // namespace tamvo::backend
