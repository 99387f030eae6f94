#include "single_instance.h"

#include "capture_log.h"
#include "clock/clock.h"
#include "os/standard_dirs.h"
#include "web_url_policy.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tamvo {

namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kOpenUrl = QByteArrayLiteral("open-url ");
// A peer that connects and says nothing is dropped after this.
constexpr Millis kReadTimeout{2000};
constexpr int kForwardTimeoutMs = 1000;
// How long a launch waits for the instance that holds the lock to listen.
constexpr Millis kListenWait{5000};
constexpr Millis kListenRetry{50};

bool isTamvoUrlText(const QString& text) { return text.startsWith(QLatin1String("tamvo:")); }

// The socket file is already private, but the kernel's word on the peer is what counts.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == geteuid();
}

bool sendOnce(const QString& socketPath, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kForwardTimeoutMs)) return false;
    if (socket.write(bytes) != bytes.size()) return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kForwardTimeoutMs)) return false;
    }
    socket.disconnectFromServer();
    return true;
}

// Whether a live process holds the lock at `path`.
bool lockHeld(const QString& path) {
    const QLockFile lock(path);
    qint64 pid = 0;
    QString host;
    QString app;
    // A new holder creates the file first and writes its process id after: a file that is there
    // but says nothing yet is being taken, not free (the caller's wait bounds a crash in between).
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0) return QFileInfo::exists(path);
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A launch has no event loop running yet; a local one waits on the clock.
void pause(Millis delay) {
    QEventLoop loop;
    const auto timer = clock().singleShot(delay, [&loop] { loop.quit(); });
    loop.exec();
}

}  // namespace

QString SingleInstance::lockPathFor(const QString& socketPath) {
    if (socketPath.isEmpty()) return {};
    return QFileInfo(socketPath).absolutePath() + QStringLiteral("/instance.lock");
}

QString SingleInstance::defaultSocketPath() {
    const QString dir = os::StandardDirs::privateTempDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/instance.sock");
}

SingleInstance::Request SingleInstance::requestFromArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (isTamvoUrlText(argument)) {
            const QUrl url(argument, QUrl::StrictMode);
            if (url.isValid()) return Request{Request::Kind::openUrl, url};
        }
    }
    return Request{};
}

QByteArray SingleInstance::encode(const Request& request) {
    if (request.kind == Request::Kind::reopen) return kReopen + '\n';
    return kOpenUrl + request.url.toEncoded() + '\n';
}

std::optional<SingleInstance::Request> SingleInstance::decode(const QByteArray& line) {
    QByteArray text = line;
    if (text.endsWith('\n')) text.chop(1);
    if (text == kReopen) return Request{};
    if (!text.startsWith(kOpenUrl)) return std::nullopt;
    const QString urlText = QString::fromUtf8(text.mid(kOpenUrl.size()));
    if (!isTamvoUrlText(urlText)) return std::nullopt;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return Request{Request::Kind::openUrl, url};
}

bool SingleInstance::sendToRunning(const QString& socketPath, const Request& request) {
    if (socketPath.isEmpty()) return false;
    const QByteArray bytes = encode(request);
    const QString lock = lockPathFor(socketPath);
    const QDateTime giveUp = clock().now().addMSecs(kListenWait.count());
    while (!sendOnce(socketPath, bytes)) {
        if (!lockHeld(lock) || clock().now() >= giveUp) return false;
        pause(kListenRetry);
    }
    return true;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), _socketPath(std::move(socketPath)) {}

// The server goes first: its sockets report their end to _deadlines while it still exists.
SingleInstance::~SingleInstance() {
    _server.reset();
    _lock.reset();
}

std::unique_ptr<QLockFile> SingleInstance::takeLock(const QString& socketPath) {
    if (socketPath.isEmpty()) return nullptr;
    auto lock = std::make_unique<QLockFile>(lockPathFor(socketPath));
    // Held for the life of the process: only a dead holder makes it stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

void SingleInstance::adoptLock(std::unique_ptr<QLockFile> lock) {
    if (lock && !_lock) _lock = std::move(lock);
}

bool SingleInstance::holdsLock() const { return _lock != nullptr; }

bool SingleInstance::listen() {
    if (_server) return true;
    if (_socketPath.isEmpty()) return false;
    // Asking the socket whether someone answers and then listening leaves a gap in which two
    // launches both find nobody (and Qt puts a user-private socket in place by renaming over the
    // path, so both would listen). The lock is taken in one step; whoever holds it owns the
    // socket, and a socket file there is left over from a crash.
    if (!_lock) {
        _lock = takeLock(_socketPath);
        if (!_lock) return false;
    }
    QLocalServer::removeServer(_socketPath);
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    _server->setMaxPendingConnections(8);
    if (!_server->listen(_socketPath)) {
        CaptureLog::warn(QStringLiteral("app"), QStringLiteral("instance-socket"),
                         {{QStringLiteral("error"), _server->errorString()}});
        _server.reset();
        _lock.reset();
        return false;
    }
    QFile::setPermissions(_socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    connect(_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            refuse(socket, QStringLiteral("peer"));
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        _deadlines[socket] = clock().singleShot(kReadTimeout, [guard = QPointer<QLocalSocket>(socket)] {
            if (guard) guard->abort();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { _deadlines.erase(socket); });
        onReadable(socket);
    }
}

void SingleInstance::onReadable(QLocalSocket* socket) {
    if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) refuse(socket, QStringLiteral("too-long"));
        return;
    }
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    const std::optional<Request> request = decode(line);
    if (!request) {
        refuse(socket, QStringLiteral("not-a-request"));
        return;
    }
    socket->disconnectFromServer();
    if (request->kind == Request::Kind::reopen) {
        emit reopenRequested();
    } else {
        CaptureLog::info(QStringLiteral("app"), QStringLiteral("open-url"),
                         {{QStringLiteral("url"), WebUrlPolicy::loggable(request->url)}});
        emit urlReceived(request->url);
    }
}

void SingleInstance::refuse(QLocalSocket* socket, const QString& reason) {
    CaptureLog::warn(QStringLiteral("app"), QStringLiteral("instance-refused"), {{QStringLiteral("reason"), reason}});
    socket->abort();
    emit requestRefused(reason);
}

}  // namespace tamvo
