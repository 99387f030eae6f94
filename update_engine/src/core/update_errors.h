#pragma once

#include <QString>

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

// The text form that logs and reports print for an error: its kind's prefix and its message
// ("FormatException: ...", "Bad state: ...", "PlatformException(code, message, details)").
QString errorText(std::exception_ptr error);

}  // namespace tamvo::update
