#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace panorel {

// A failure of the multi-window framework with a fixed text (creation errors, a missing root,
// a missing display).
class PanorelException : public std::exception {
public:
    explicit PanorelException(QString message);
    const char* what() const noexcept override { return _what.constData(); }
    const QString& message() const { return _message; }

private:
    QString _message;
    QByteArray _what;
};

// A bad argument: `name` names the argument's role ("Parent error"), `invalidValue` is the value
// that was refused.
class ArgumentError : public std::exception {
public:
    ArgumentError(QString name, QString message, QString invalidValue);
    const char* what() const noexcept override { return _what.constData(); }
    QString name;
    QString message;
    QString invalidValue;

private:
    QByteArray _what;
};

// An answer of the window host that does not have the expected shape.
class TypeError : public std::exception {
public:
    explicit TypeError(QString message);
    const char* what() const noexcept override { return _what.constData(); }
    const QString& message() const { return _message; }

private:
    QString _message;
    QByteArray _what;
};

// Unwinds an operation whose owner was disposed while it waited; never reported.
class OwnerDisposed : public std::exception {
public:
    const char* what() const noexcept override { return "disposed while waiting"; }
};

// The root-missing error: nothing is registered before runMultiApp has built the root.
PanorelException rootMissingError();

// The text of any exception, for the messages that embed another failure.
QString describeException(std::exception_ptr error);

}  // namespace panorel
