#pragma once

#include "clock/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <exception>
#include <functional>
#include <memory>



namespace tamvo {

// Whether the backend's address takes connections again: a TCP connect to its host and port and
// nothing more (no token, no request, nothing to read or parse). For a screen that waits on a
// backend it could not reach, so that the return is heard within seconds at next to no cost while
// it stays away. Main thread only; the connect never blocks it.
class BackendLook : public QObject {
public:
    // A look that has not connected by then counts as no answer.
    static constexpr Millis kTimeout{2000};

    // `answered` runs (after the look's own signal has returned) when a look connects.
    BackendLook(QString apiBase, std::function<void()> answered, QObject* parent = nullptr);
    ~BackendLook() override;

    // Starts one look, unless one is still under way.
    void start();
    bool looking() const { return _socket != nullptr; }

    // Whether a failed call is one a look can tell the end of: the backend could not be reached
    // (refused, no route, unknown host) or did not answer in time. An answer that was bad or too
    // large is not: the server takes connections all along.
    static bool worthALook(const std::exception_ptr& failure);

private:
    void finish(QTcpSocket* socket, bool answered);

    QString _host;
    quint16 _port = 0;
    std::function<void()> _answered;
    QPointer<QTcpSocket> _socket;
    std::unique_ptr<Timer> _deadline;
};

}  // namespace tamvo
