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

// A file-system failure with the path it concerns. message() is the text alone; `osError` is the
// system's error number when one is known (0 otherwise).
class FileSystemException : public UpdateError {
public:
    FileSystemException(const QString& message, const QString& path, int osError = 0);
    QString path() const { return _path; }
    int osError() const { return _osError; }
    // The file system had no room left (ENOSPC, or the user's quota).
    bool diskFull() const;

private:
    QString _path;
    int _osError;
};

// A downloaded artifact that is not the one its signed descriptor names (length or digest).
class ArtifactMismatchException : public FileSystemException {
public:
    using FileSystemException::FileSystemException;
};

// Refused before anything was written: what an update needs to unpack is more than the file
// system holding `path` has free.
class InsufficientDiskSpaceException : public FileSystemException {
public:
    InsufficientDiskSpaceException(const QString& path, qint64 neededBytes, qint64 availableBytes);
    qint64 neededBytes() const { return _neededBytes; }
    qint64 availableBytes() const { return _availableBytes; }

private:
    qint64 _neededBytes;
    qint64 _availableBytes;
};

// The error of a write to `path` that failed or came up short, made right after it (before
// anything else can change errno): the system's reason, and a full disk said as such. A short
// write sets no errno; when the file system then has no room left, that is the reason.
FileSystemException writeFailure(const QString& path, const QString& reason);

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
