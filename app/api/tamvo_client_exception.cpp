#include "api/tamvo_client_exception.h"

#include "api/answer_limits.h"

#include <QNetworkReply>

namespace tamvo {

TamvoClientException::TamvoClientException(int64_t statusCode, std::optional<QString> message)
    : _statusCode(statusCode), _message(std::move(message)) {
    // Logs and error answers show the backend's message itself.
    _what = _message ? _message->toStdString() : "HTTP status " + std::to_string(_statusCode);
}

const char* TamvoClientException::what() const noexcept { return _what.c_str(); }

ApiDecodingError::ApiDecodingError(const QString& message) : std::runtime_error(message.toStdString()) {}

ApiAnswerTooLargeError::ApiAnswerTooLargeError(qint64 limitBytes)
    : ApiDecodingError(QStringLiteral("The answer is larger than the %1 MB read for this call").arg(limitBytes / (1024 * 1024))),
      _limitBytes(limitBytes) {}

ApiTypeError::ApiTypeError(const QString& message) : std::runtime_error(message.toStdString()) {}

ApiTransportError::ApiTransportError(int networkError, const QString& message)
    : std::runtime_error(message.toStdString()), _networkError(networkError) {}

ApiArgumentError::ApiArgumentError(const QString& message) : std::invalid_argument(message.toStdString()) {}

namespace {
QString secondsText(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration<double>(limit).count();
    return QString::number(seconds, 'g', 4);
}
}  // namespace

ApiTimeoutError::ApiTimeoutError(std::chrono::milliseconds limit, bool idle)
    : ApiTransportError(QNetworkReply::TimeoutError,
                        idle ? QStringLiteral("The backend stopped answering: nothing moved for %1 s").arg(secondsText(limit))
                             : QStringLiteral("The backend did not answer within %1 s").arg(secondsText(limit))),
      _limit(limit),
      _idle(idle) {}

QString failureReason(const std::exception_ptr& failure) {
    if (!failure) return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const ApiTimeoutError& e) {
        return QStringLiteral("timeout: ") + QString::fromUtf8(e.what());
    } catch (const ApiTransportError& e) {
        return QStringLiteral("transport: ") + QString::fromUtf8(e.what());
    } catch (const TamvoClientException& e) {
        return QStringLiteral("HTTP %1: ").arg(e.statusCode()) + QString::fromUtf8(e.what());
    } catch (const ApiDecodingError& e) {
        return QStringLiteral("decode: ") + QString::fromUtf8(e.what());
    } catch (const ApiTypeError& e) {
        return QStringLiteral("type: ") + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString userFailureText(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ApiTimeoutError&) {
        return QStringLiteral("The server did not answer in time.");
    } catch (const ApiTransportError&) {
        return QStringLiteral("Cannot reach the server.");
    } catch (const TamvoClientException& e) {
        return QStringLiteral("The server reported an error (HTTP %1).").arg(e.statusCode());
    } catch (const ApiAnswerTooLargeError&) {
        return QStringLiteral("The server's answer was too large to read.");
    } catch (const ApiDecodingError&) {
        return QStringLiteral("The server's answer could not be read.");
    } catch (const ApiTypeError&) {
        return QStringLiteral("The server's answer could not be read.");
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

QString boardFailureText(std::exception_ptr failure, const std::optional<QString>& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        return e.message().value_or(QString::fromUtf8(e.what()));
    } catch (const ApiTransportError&) {
        return userFailureText(failure);
    } catch (const ApiDecodingError&) {
        return fallback.value_or(userFailureText(failure));
    } catch (const ApiTypeError&) {
        return fallback.value_or(userFailureText(failure));
    } catch (const std::exception& e) {
        return fallback.value_or(QString::fromUtf8(e.what()));
    } catch (...) {
        return fallback.value_or(QStringLiteral("Unknown error"));
    }
}

bool failedToReachBackend(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiTimeoutError&) {
        return false;
    } catch (const ApiTransportError& e) {
        switch (e.networkError()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError: return true;
        default: return false;
        }
    } catch (...) {
    }
    return false;
}

bool backendDidNotTake(const std::exception_ptr& failure) {
    if (failedToReachBackend(failure)) return true;
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        const int64_t status = e.statusCode();
        return status == 408 || status == 429 || status == 503 || status == 504;
    } catch (...) {
    }
    return false;
}

SendFailure sendFailureOf(const std::exception_ptr& failure, bool keyed) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiTimeoutError&) {
        return {SendFailure::Kind::noAnswer, 0, keyed};
    } catch (const ApiTransportError&) {
        return {SendFailure::Kind::cutConnection, 0, keyed};
    } catch (const WaitTimeoutError&) {
        return {SendFailure::Kind::noAnswer, 0, keyed};
    } catch (const TamvoClientException& e) {
        return {SendFailure::Kind::status, e.statusCode(), keyed};
    } catch (...) {
    }
    return {SendFailure::Kind::unusable, 0, keyed};
}

SendOutcome sendOutcomeOf(const std::exception_ptr& failure, bool keyed) { return classifySend(sendFailureOf(failure, keyed)); }

WaitTimeoutError::WaitTimeoutError(const QString& message) : std::runtime_error(message.toStdString()) {}

}  // namespace tamvo
