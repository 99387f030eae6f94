#include "api/tamvo_client_exception.h"

namespace tamvo {

TamvoClientException::TamvoClientException(int64_t statusCode, std::optional<QString> message)
    : _statusCode(statusCode), _message(std::move(message)) {
    // Logs and error answers show the backend's message itself.
    _what = _message ? _message->toStdString() : "HTTP status " + std::to_string(_statusCode);
}

const char* TamvoClientException::what() const noexcept { return _what.c_str(); }

ApiDecodingError::ApiDecodingError(const QString& message) : std::runtime_error(message.toStdString()) {}

ApiTypeError::ApiTypeError(const QString& message) : std::runtime_error(message.toStdString()) {}

ApiTransportError::ApiTransportError(int networkError, const QString& message)
    : std::runtime_error(message.toStdString()), _networkError(networkError) {}

ApiArgumentError::ApiArgumentError(const QString& message) : std::invalid_argument(message.toStdString()) {}

WaitTimeoutError::WaitTimeoutError(const QString& message) : std::runtime_error(message.toStdString()) {}

}  // namespace tamvo
