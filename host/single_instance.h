#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;
class QLocalSocket;

namespace tamvo {

class Timer;

// One running app per user. A second launch hands its request (a reopen, or a "tamvo:" URL the
// desktop's scheme handler passed on) to the running app over a local socket that only this user
// can reach, and then ends. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    struct Request {
        enum class Kind { reopen, openUrl };
        Kind kind = Kind::reopen;
        QUrl url;
        bool operator==(const Request&) const = default;
    };

    // The longest request line a peer may send.
    static constexpr qsizetype kMaxRequestBytes = 4096;

    // "instance.sock" in the user's private runtime folder; empty when that folder is unusable.
    static QString defaultSocketPath();
    // A launch with a "tamvo:" argument asks to open that URL; any other launch asks to reopen.
    static Request requestFromArguments(const QStringList& arguments);
    // One line: "reopen" or "open-url <tamvo: URL>".
    static QByteArray encode(const Request& request);
    // Anything but those two forms is refused.
    static std::optional<Request> decode(const QByteArray& line);
    // "instance.lock" beside the socket: whoever holds it is the running instance.
    static QString lockPathFor(const QString& socketPath);
    // Hands `request` to the running instance; false when none answers. An instance that holds
    // the lock but is not listening yet (it started a moment earlier) is waited for, briefly.
    static bool sendToRunning(const QString& socketPath, const Request& request);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance: takes the lock beside the socket, held as long as this
    // lives, then listens. Of launches at the same moment exactly one wins. False when another
    // instance holds the lock, or when the socket cannot be made; a lock and a socket file left
    // by a crash are replaced. True at once when already listening.
    bool listen();
    const QString& socketPath() const { return _socketPath; }

    // The lock listen() takes, taken ahead on any thread, before the application object exists
    // too (taking it writes and syncs a file); null when another instance holds it.
    static std::unique_ptr<QLockFile> takeLock(const QString& socketPath);
    // Hands in a lock takeLock() took for this socket; listen() then holds it. A null one changes
    // nothing: listen() tries itself.
    void adoptLock(std::unique_ptr<QLockFile> lock);
    // Whether this instance holds the lock: it is the running one, listening or not yet (a second
    // launch waits for its socket as long as the lock is held).
    bool holdsLock() const;

signals:
    void reopenRequested();
    void urlReceived(const QUrl& url);
    // A peer sent something else, or is not this user; it was disconnected.
    void requestRefused(const QString& reason);

private:
    void onNewConnection();
    void onReadable(QLocalSocket* socket);
    void refuse(QLocalSocket* socket, const QString& reason);

    QString _socketPath;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<QLocalServer> _server;
    // A peer that connects and says nothing is dropped at its deadline.
    std::map<QLocalSocket*, std::unique_ptr<Timer>> _deadlines;
};

}  // namespace tamvo
