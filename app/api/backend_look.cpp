#include "api/backend_look.h"

#include "api/tamvo_client_exception.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QUrl>

namespace tamvo {

BackendLook::BackendLook(QString apiBase, std::function<void()> answered, QObject* parent)
    : QObject(parent), _answered(std::move(answered)) {
    const QUrl url(apiBase);
    _host = url.host();
    _port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

BackendLook::~BackendLook() {
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
    }
}

void BackendLook::start() {
    if (_socket || _host.isEmpty()) return;
    auto* socket = new QTcpSocket(this);
    _socket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] { finish(socket, true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { finish(socket, false); });
    _deadline = clock().singleShot(kTimeout, [this, socket] { finish(socket, false); });
    socket->connectToHost(_host, _port);
}

void BackendLook::finish(QTcpSocket* socket, bool answered) {
    if (_socket != socket) return;
    _socket = nullptr;
    _deadline.reset();
    socket->disconnect(this);
    socket->abort();
    // Called from the socket's own signal: it goes once that has returned, and so does the news.
    socket->deleteLater();
    if (!answered) return;
    QMetaObject::invokeMethod(
        this, [this] { if (_answered) _answered(); }, Qt::QueuedConnection);
}

bool BackendLook::worthALook(const std::exception_ptr& failure) {
    if (failedToReachBackend(failure)) return true;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ApiTimeoutError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace tamvo
