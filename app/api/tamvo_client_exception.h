#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamvo {

// A failed backend call: the HTTP status (or one the client chose) and the backend's reason.
class TamvoClientException : public std::exception {
public:
    TamvoClientException(int64_t statusCode, std::optional<QString> message);

    int64_t statusCode() const { return _statusCode; }
    const std::optional<QString>& message() const { return _message; }
    const char* what() const noexcept override;

private:
    int64_t _statusCode;
    std::optional<QString> _message;
    std::string _what;
};

// A 2xx answer whose body is not text in its charset or not JSON.
class ApiDecodingError : public std::runtime_error {
public:
    explicit ApiDecodingError(const QString& message);
};

// JSON of the wrong kind: an array where an object belongs, or a model key of the wrong type.
class ApiTypeError : public std::runtime_error {
public:
    explicit ApiTypeError(const QString& message);
};

// The request never got an HTTP answer (refused connection, reset, name resolution).
class ApiTransportError : public std::runtime_error {
public:
    ApiTransportError(int networkError, const QString& message);
    int networkError() const { return _networkError; }

private:
    int _networkError;
};

// A request refused before it was sent: an identifier that cannot be one path segment, or an
// upload file that cannot be read.
class ApiArgumentError : public std::invalid_argument {
public:
    explicit ApiArgumentError(const QString& message);
};

// A wait with a limit that passed first. Its text says what was awaited and for how long.
class WaitTimeoutError : public std::runtime_error {
public:
    explicit WaitTimeoutError(const QString& message);
};

}  // namespace tamvo
