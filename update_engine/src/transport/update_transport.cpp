#include "transport/update_transport.h"

#include "core/off_thread.h"
#include "core/update_errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tamvo::update {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

QString uriText(const QUrl& uri) { return uri.toString(QUrl::FullyEncoded); }

// A status the retry policy accepts; turned into an HttpException when retries run out.
class RetryableHttpStatusException : public std::exception {
public:
    explicit RetryableHttpStatusException(int status) : status(status) {}
    const char* what() const noexcept override { return "retryable HTTP status"; }
    int status;
};

struct ContentRange {
    qint64 start = 0;
    qint64 end = 0;
    qint64 total = 0;
};

void removeIfExists(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw FileSystemException(QStringLiteral("Unable to delete file: ") + QString::fromLocal8Bit(std::strerror(errno)),
                                  path);
    }
}

void makeParent(const QString& destination) {
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent)) {
        throw FileSystemException(QStringLiteral("Unable to create directory"), parent);
    }
}

// Replaces the destination with the finished partial file.
void promote(const QString& partial, const QString& destination) {
    removeIfExists(destination);
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
        throw FileSystemException(QStringLiteral("Unable to rename file: ") + QString::fromLocal8Bit(std::strerror(errno)),
                                  partial);
    }
}

std::optional<qint64> partialLength(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    return info.size();
}

void checkLimitArgument(qint64 maximumBytes) {
    if (maximumBytes < 0) {
        throw ArgumentError(QStringLiteral("maximumBytes"), QStringLiteral("Must not be negative: %1").arg(maximumBytes));
    }
}

bool isRetryable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RetryableHttpStatusException&) {
        return true;
    } catch (const UpdateTimeoutException&) {
        return true;
    } catch (const HttpClientException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isSizeLimit(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateDownloadSizeLimitException&) {
        return true;
    } catch (...) {
        return false;
    }
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        // Aborting a reply that is still running drops its connection, so a body that was cut off
        // stops arriving; a finished reply ignores it.
        // A reply that already failed (an error status with its body still coming) is only
        // deleted: aborting it would report a second error, and deleting it drops the transfer.
        if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Everything one attempt needs, copied into its frame so that nothing refers back to the transport.
struct Attempt {
    QUrl uri;
    QString uriText;
    QString partial;
    qint64 maximumBytes = 0;
    DownloadProgress onProgress;
    Millis idleTimeout{0};
    UpdateRetryPolicy policy;
};

// Aborts the reply when no byte arrived for the idle time-out; rearmed after every chunk.
class IdleWatchdog {
public:
    IdleWatchdog(QNetworkReply* reply, Millis timeout) : _reply(reply), _timeout(timeout) { rearm(); }
    void rearm() {
        _timer.reset();
        if (_timeout <= Millis::zero()) return;
        QPointer<QNetworkReply> reply = _reply;
        auto fired = _fired;
        _timer = tamvo::clock().singleShot(_timeout, [reply, fired] {
            *fired = true;
            if (reply && !reply->isFinished()) reply->abort();
        });
    }
    bool fired() const { return *_fired; }

private:
    QPointer<QNetworkReply> _reply;
    Millis _timeout;
    std::shared_ptr<bool> _fired = std::make_shared<bool>(false);
    std::unique_ptr<Timer> _timer;
};

void throwTransferFailure(QNetworkReply* reply, const IdleWatchdog& watchdog, const Attempt& attempt) {
    if (watchdog.fired()) {
        throw UpdateTimeoutException(QStringLiteral("Update download from %1 received no data for %2 ms.")
                                         .arg(attempt.uriText)
                                         .arg(attempt.idleTimeout.count()));
    }
    throw HttpClientException(QStringLiteral("Failed to download %1: %2").arg(attempt.uriText, reply->errorString()),
                              attempt.uriText);
}

// Waits until the reply has data to read or has finished. False when the reply went away with its
// network manager.
QCoro::Task<bool> waitForData(QPointer<QNetworkReply> reply) {
    if (!reply) co_return false;
    if (reply->bytesAvailable() > 0 || reply->isFinished()) co_return true;
    auto wrapper = qCoro(reply.data());
    co_await wrapper.waitForReadyRead(std::chrono::milliseconds(-1));
    co_return !reply.isNull();
}

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+)$"));
    const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    ContentRange range{match.captured(1).toLongLong(&ok1), match.captured(2).toLongLong(&ok2),
                       match.captured(3).toLongLong(&ok3)};
    if (!ok1 || !ok2 || !ok3) return std::nullopt;
    return range;
}

std::optional<qint64> declaredLength(QNetworkReply* reply) {
    if (!reply->hasRawHeader("content-length")) return std::nullopt;
    bool ok = false;
    const qint64 value = reply->rawHeader("content-length").trimmed().toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

void checkDeclaredSize(std::optional<qint64> declared, const Attempt& attempt) {
    if (declared && *declared > attempt.maximumBytes) {
        throw UpdateDownloadSizeLimitException(attempt.uriText, attempt.maximumBytes, *declared);
    }
}

// `expectedEnd`: the count the destination must reach when the body is whole (the declared
// length, or the end of the range), when known.
QCoro::Task<void> writeStream(Attempt attempt, QPointer<QNetworkReply> reply, IdleWatchdog* watchdog, bool append,
                              qint64 initialReceivedBytes, std::optional<qint64> total, std::optional<qint64> expectedEnd) {
    QFile file(attempt.partial);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate) | QIODevice::Unbuffered;
    if (!file.open(mode)) throw FileSystemException(file.errorString(), attempt.partial);
    qint64 received = initialReceivedBytes;
    for (;;) {
        const QByteArray chunk = reply->read(kChunkBytes);
        if (!chunk.isEmpty()) {
            received += chunk.size();
            if (received > attempt.maximumBytes) {
                throw UpdateDownloadSizeLimitException(attempt.uriText, attempt.maximumBytes, received);
            }
            if (file.write(chunk) != chunk.size()) throw writeFailure(attempt.partial, file.errorString());
            if (attempt.onProgress) attempt.onProgress(received, total);
            watchdog->rearm();
            continue;
        }
        if (reply->isFinished()) break;
        const bool alive = co_await waitForData(reply);
        if (!alive) throw HttpClientException(QStringLiteral("Update download was cancelled."), attempt.uriText);
    }
    if (reply->error() != QNetworkReply::NoError) throwTransferFailure(reply, *watchdog, attempt);
    if (!file.flush()) throw writeFailure(attempt.partial, file.errorString());
    file.close();
    // A connection closed early can look like a finished body; what arrived is kept for a retry.
    if (expectedEnd && received != *expectedEnd) {
        throw HttpClientException(QStringLiteral("Failed to download %1: the body ended after %2 of %3 bytes.")
                                      .arg(attempt.uriText)
                                      .arg(received)
                                      .arg(*expectedEnd),
                                  attempt.uriText);
    }
}

// Reads an error answer's body to its end so the connection finishes cleanly; a body longer than
// an error page deserves is cut off instead.
QCoro::Task<void> discardBody(QPointer<QNetworkReply> reply, IdleWatchdog* watchdog) {
    constexpr qint64 kMaximumDiscard = 64 * 1024;
    qint64 discarded = 0;
    while (reply && discarded <= kMaximumDiscard) {
        const QByteArray chunk = reply->read(kChunkBytes);
        discarded += chunk.size();
        if (!chunk.isEmpty()) {
            watchdog->rearm();
            continue;
        }
        if (reply->isFinished()) co_return;
        const bool alive = co_await waitForData(reply);
        if (!alive) co_return;
    }
}

QCoro::Task<void> downloadOnce(QPointer<QNetworkAccessManager> network, Attempt attempt) {
    const qint64 existing = partialLength(attempt.partial).value_or(0);
    if (existing > attempt.maximumBytes) {
        throw UpdateDownloadSizeLimitException(attempt.uriText, attempt.maximumBytes, existing);
    }
    if (!network) throw HttpClientException(QStringLiteral("Update download was cancelled."), attempt.uriText);

    QNetworkRequest request(attempt.uri);
    request.setRawHeader("Accept-Encoding", "identity");
    if (existing >= 1) request.setRawHeader("range", "bytes=" + QByteArray::number(existing) + "-");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    ReplyHandle handle(network->get(request));
    handle->setReadBufferSize(kChunkBytes);
    QPointer<QNetworkReply> reply = handle.get();
    IdleWatchdog watchdog(reply, attempt.idleTimeout);

    // Headers first: nothing is written before the status and ranges are known.
    while (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull() && !reply->isFinished()) {
        const bool alive = co_await waitForData(reply);
        if (!alive) throw HttpClientException(QStringLiteral("Update download was cancelled."), attempt.uriText);
        if (reply->bytesAvailable() > 0) break;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusValue.isNull()) throwTransferFailure(reply, watchdog, attempt);
    const int status = statusValue.toInt();

    if (status < 200 || status > 299) {
        QCoro::Task<void> draining = discardBody(reply, &watchdog);
        co_await std::move(draining);
        // The server cannot serve the rest of what we hold (the file changed, or we hold it all
        // already): the partial file goes and the next attempt asks for the whole body.
        if (status == 416 && existing >= 1) {
            removeIfExists(attempt.partial);
            throw RetryableHttpStatusException(status);
        }
        if (attempt.policy.shouldRetryStatusCode(status)) throw RetryableHttpStatusException(status);
        throw HttpException(QStringLiteral("Failed to download %1: HTTP %2").arg(attempt.uriText).arg(status),
                            attempt.uriText);
    }

    if (existing >= 1 && status == 206) {
        const QByteArray header = reply->rawHeader("content-range");
        const QString shown = reply->hasRawHeader("content-range") ? QString::fromLatin1(header)
                                                                    : QStringLiteral("<missing>");
        const auto range = parseContentRange(header);
        if (!range || range->start != existing || range->end < range->start || range->end >= range->total) {
            throw HttpException(QStringLiteral("Invalid Content-Range for %1: %2").arg(attempt.uriText, shown),
                                attempt.uriText);
        }
        const auto declared = declaredLength(reply);
        if (declared && *declared != range->end - range->start + 1) {
            throw HttpException(QStringLiteral("Invalid Content-Range length for %1: %2").arg(attempt.uriText, shown),
                                attempt.uriText);
        }
        checkDeclaredSize(range->total, attempt);
        QCoro::Task<void> write = writeStream(attempt, reply, &watchdog, true, existing, range->total, range->end + 1);
        co_await std::move(write);
        co_return;
    }
    if (existing == 0 || status == 200) {
        if (existing >= 1) removeIfExists(attempt.partial);
        const auto declared = declaredLength(reply);
        checkDeclaredSize(declared, attempt);
        QCoro::Task<void> write = writeStream(attempt, reply, &watchdog, false, 0, declared, declared);
        co_await std::move(write);
        co_return;
    }
    throw HttpException(QStringLiteral("Failed to resume %1: HTTP %2").arg(attempt.uriText).arg(status), attempt.uriText);
}

}  // namespace

BoundedUpdateTransport::~BoundedUpdateTransport() = default;

bool UpdateRetryPolicy::shouldRetryStatusCode(int status) const { return retryableStatusCodes.count(status) > 0; }

Millis UpdateRetryPolicy::delayForAttempt(int attempt) const {
    Millis delay = initialDelay;
    for (int i = 1; i < attempt && delay < maxDelay; ++i) delay *= 2;
    return delay > maxDelay ? maxDelay : delay;
}

UpdateDelay defaultUpdateDelay() {
    return [](Millis duration) -> QCoro::Task<void> { co_await tamvo::clock().sleepFor(duration); };
}

HttpUpdateTransport::HttpUpdateTransport(QNetworkAccessManager* network, UpdateRetryPolicy retryPolicy,
                                         UpdateDelay delay, Millis idleTimeout)
    : _retryPolicy(std::move(retryPolicy)), _delay(delay ? std::move(delay) : defaultUpdateDelay()),
      _idleTimeout(idleTimeout) {
    if (!network) {
        _ownedNetwork = std::make_unique<QNetworkAccessManager>();
        network = _ownedNetwork.get();
    }
    _network = network;
}

HttpUpdateTransport::~HttpUpdateTransport() = default;

QCoro::Task<void> HttpUpdateTransport::downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                                       DownloadProgress onProgress) {
    checkLimitArgument(maximumBytes);
    const QString scheme = uri.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw UnsupportedOperationError(QStringLiteral("HTTP transport cannot fetch %1.").arg(scheme));
    }
    // Copies: the transport may be gone by the time a retry runs.
    const QPointer<QNetworkAccessManager> network = _network;
    const UpdateRetryPolicy policy = _retryPolicy;
    const UpdateDelay delay = _delay;
    const Attempt attempt{uri,          uriText(uri), destination + QStringLiteral(".part"), maximumBytes,
                          std::move(onProgress), _idleTimeout, policy};

    makeParent(destination);
    for (int number = 1;; ++number) {
        std::exception_ptr error;
        try {
            QCoro::Task<void> once = downloadOnce(network, attempt);
            co_await std::move(once);
            promote(attempt.partial, destination);
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        const bool retry = isRetryable(error) && number < policy.maxAttempts;
        // A retry keeps what arrived and asks for the rest with a Range request; the artifact is
        // verified whole afterwards either way. A call that fails leaves no partial file.
        if (!retry) {
            removeIfExists(attempt.partial);
            if (isSizeLimit(error)) removeIfExists(destination);
            try {
                std::rethrow_exception(error);
            } catch (const RetryableHttpStatusException& e) {
                throw HttpException(QStringLiteral("Failed to download %1: HTTP %2").arg(attempt.uriText).arg(e.status),
                                    attempt.uriText);
            }
        }
        const Millis wait = policy.delayForAttempt(number);
        QCoro::Task<void> pause = delay(wait);
        co_await std::move(pause);
    }
}

QCoro::Task<void> FileUpdateTransport::downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                                       DownloadProgress onProgress) {
    checkLimitArgument(maximumBytes);
    const QString scheme = uri.scheme();
    if (scheme != QLatin1String("file")) {
        throw UnsupportedOperationError(QStringLiteral("File transport cannot fetch %1.").arg(scheme));
    }
    const QString text = uriText(uri);
    const QString source = uri.toLocalFile();
    const QString partial = destination + QStringLiteral(".part");
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) throw FileSystemException(QStringLiteral("Update file not found"), source);
    const qint64 sourceLength = sourceInfo.size();
    if (sourceLength > maximumBytes) {
        removeIfExists(destination);
        removeIfExists(partial);
        throw UpdateDownloadSizeLimitException(text, maximumBytes, sourceLength);
    }

    std::exception_ptr error;
    try {
        makeParent(destination);
        removeIfExists(partial);
        QFile in(source);
        QFile out(partial);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw FileSystemException(in.errorString(), source);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            throw FileSystemException(out.errorString(), partial);
        }
        qint64 copied = 0;
        QByteArray buffer(kChunkBytes, Qt::Uninitialized);
        for (;;) {
            // One chunk at a time off the event loop's thread; the limit is checked before the write.
            qint64 n = 0;
            QCoro::Task<void> reading = runOffThread([&in, &buffer, &n] { n = in.read(buffer.data(), buffer.size()); });
            co_await std::move(reading);
            if (n < 0) throw FileSystemException(in.errorString(), source);
            if (n == 0) break;
            copied += n;
            if (copied > maximumBytes) throw UpdateDownloadSizeLimitException(text, maximumBytes, copied);
            if (out.write(buffer.constData(), n) != n) throw writeFailure(partial, out.errorString());
            if (onProgress) onProgress(copied, sourceLength);
        }
        out.close();
        promote(partial, destination);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    removeIfExists(partial);
    if (isSizeLimit(error)) removeIfExists(destination);
    std::rethrow_exception(error);
}

CompositeUpdateTransport::CompositeUpdateTransport() : _http(std::make_unique<HttpUpdateTransport>()) {}

CompositeUpdateTransport::CompositeUpdateTransport(std::unique_ptr<HttpUpdateTransport> http)
    : _http(std::move(http)) {}

CompositeUpdateTransport::~CompositeUpdateTransport() = default;

QCoro::Task<void> CompositeUpdateTransport::downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                                            DownloadProgress onProgress) {
    const QString scheme = uri.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QCoro::Task<void> task = _http->downloadBounded(std::move(uri), std::move(destination), maximumBytes,
                                                        std::move(onProgress));
        co_await std::move(task);
    } else if (scheme == QLatin1String("file")) {
        QCoro::Task<void> task =
            _file.downloadBounded(std::move(uri), std::move(destination), maximumBytes, std::move(onProgress));
        co_await std::move(task);
    } else {
        throw UnsupportedOperationError(QStringLiteral("Unsupported update URL scheme: ") + scheme);
    }
}

}  // namespace tamvo::update
