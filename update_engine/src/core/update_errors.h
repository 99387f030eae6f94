#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <stdexcept>

namespace tamvo::update {

// The error kinds callers branch on. Each carries its message as UTF-8 in what().
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// A document or answer that breaks a rule of its format.
class FormatException : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// A JSON value of the wrong type.
class JsonTypeError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// An operation that the current state does not allow.
class StateError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// A bad argument; the message names the argument.
class ArgumentError : public UpdateError {
public:
    ArgumentError(const QString& name, const QString& message);
    QString name() const { return _name; }
    QString detail() const { return _detail; }

private:
    QString _name;
    QString _detail;
};

// A file-system failure with the path it concerns. message() is the text alone.
class FileSystemException : public UpdateError {
public:
    FileSystemException(const QString& message, const QString& path);
    QString path() const { return _path; }

private:
    QString _path;
};

// An HTTP failure with the URL being fetched.
class HttpException : public UpdateError {
public:
    HttpException(const QString& message, const QString& uri);
    QString uri() const { return _uri; }

private:
    QString _uri;
};

// A request this build cannot serve (a URL scheme, an artifact kind, a platform).
class UnsupportedOperationError : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// The HTTP client itself failed (connection refused or reset, TLS, aborted): worth a retry.
class HttpClientException : public UpdateError {
public:
    HttpClientException(const QString& message, const QString& uri);
    QString uri() const { return _uri; }

private:
    QString _uri;
};

// No byte arrived for the idle time-out: worth a retry like a socket error.
class UpdateTimeoutException : public UpdateError {
public:
    using UpdateError::UpdateError;
};

// A download that would pass its byte limit.
class UpdateDownloadSizeLimitException : public UpdateError {
public:
    UpdateDownloadSizeLimitException(const QString& uri, qint64 maximumBytes, qint64 actualBytes);
    QString uri() const { return _uri; }
    qint64 maximumBytes() const { return _maximumBytes; }
    qint64 actualBytes() const { return _actualBytes; }

private:
    QString _uri;
    qint64 _maximumBytes;
    qint64 _actualBytes;
};

// A child process that ended with a non-zero status (or never ran), with its program and arguments.
class ProcessException : public UpdateError {
public:
    ProcessException(const QString& message, const QString& executable, const QStringList& arguments);
    QString executable() const { return _executable; }
    QStringList arguments() const { return _arguments; }

private:
    QString _executable;
    QStringList _arguments;
};

// The text form that logs and reports print for an error: its kind's prefix and its message
// ("FormatException: ...", "Bad state: ...", "PlatformException(code, message, details)").
QString errorText(std::exception_ptr error);

}  // namespace tamvo::update
