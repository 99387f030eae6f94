#pragma once

#include "kept/send_outcome.h"

#include <QString>

#include <chrono>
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

// A call that ran past its time-out: no complete answer within the limit, or, for an upload, no
// byte moved either way for that long. The request was abandoned; trying again may succeed.
class ApiTimeoutError : public ApiTransportError {
public:
    ApiTimeoutError(std::chrono::milliseconds limit, bool idle);
    std::chrono::milliseconds limit() const { return _limit; }
    bool idle() const { return _idle; }

private:
    std::chrono::milliseconds _limit;
    bool _idle;
};

// A short reason for logs and messages: the exception's kind and its text (for a backend error
// the status and message). Never holds request content.
QString failureReason(const std::exception_ptr& failure);

// One sentence for the user on why a call failed; never holds the request's content.
QString userFailureText(const std::exception_ptr& failure);

// The text a screen shows for a failed call: the backend's message; for a call that got no answer
// the same words everywhere ("Cannot reach the server."); else `fallback`, else words for an
// answer that could not be read, else the failure's own text ("Unknown error" when it has none).
QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback = std::nullopt);

// Whether the request never reached the backend (refused, no route, unknown host): sending it
// again once the backend answers cannot make a second copy. A time-out or a dropped answer may
// have reached it, and is not such a failure.
bool failedToReachBackend(const std::exception_ptr& failure);

// The request did not become anything on the backend: it never reached it, or the backend said it
// did not take it now (408, 429, 503, 504). Sending it again later makes it once.
bool backendDidNotTake(const std::exception_ptr& failure);

// What a failed call tells of its request, for the one reading of failed sends (classifySend):
// `keyed` when it carried an Idempotency-Key.
SendFailure sendFailureOf(const std::exception_ptr& failure, bool keyed);
// That reading of it.
SendOutcome sendOutcomeOf(const std::exception_ptr& failure, bool keyed);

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
