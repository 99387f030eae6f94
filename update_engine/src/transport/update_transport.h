#pragma once

#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QNetworkAccessManager;

namespace tamvo::update {

// receivedBytes counts the destination including a resumed prefix; totalBytes is absent when unknown.
using DownloadProgress = std::function<void(qint64 receivedBytes, std::optional<qint64> totalBytes)>;

// Fetches one URL into a file with a hard byte limit. The destination either keeps its old content
// or ends up holding the whole body; destination + ".part" never outlives a failed call.
class BoundedUpdateTransport {
public:
    virtual ~BoundedUpdateTransport();
    virtual QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                              DownloadProgress onProgress = {}) = 0;
};

struct UpdateRetryPolicy {
    int maxAttempts = 3;
    Millis initialDelay{500};
    Millis maxDelay{5000};
    std::set<int> retryableStatusCodes{408, 429, 500, 502, 503, 504};

    bool shouldRetryStatusCode(int status) const;
    // The wait after the 1-based attempt that just failed.
    Millis delayForAttempt(int attempt) const;
};

// Completes after the given duration; the default one sleeps on the clock layer.
using UpdateDelay = std::function<QCoro::Task<void>(Millis)>;
UpdateDelay defaultUpdateDelay();

// "http" and "https" through Qt Network: a resumable partial file, Range requests, bounded retries
// that ask for the rest of a body cut off (the whole body again when the server will not serve a
// range), and an idle time-out (no byte for that long is a retryable failure) so a stalled server cannot
// hold a download for ever. Sends "Accept-Encoding: identity" so byte counts are the server's, and
// never follows a redirect to a less safe scheme.
class HttpUpdateTransport final : public BoundedUpdateTransport {
public:
    static constexpr Millis kDefaultIdleTimeout{30000};

    // `network` is not owned; when it is null the transport makes and owns its own.
    explicit HttpUpdateTransport(QNetworkAccessManager* network = nullptr, UpdateRetryPolicy retryPolicy = {},
                                 UpdateDelay delay = {}, Millis idleTimeout = kDefaultIdleTimeout);
    ~HttpUpdateTransport() override;

    QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                      DownloadProgress onProgress = {}) override;

private:
    std::unique_ptr<QNetworkAccessManager> _ownedNetwork;
    QPointer<QNetworkAccessManager> _network;
    UpdateRetryPolicy _retryPolicy;
    UpdateDelay _delay;
    Millis _idleTimeout;
};

// "file" URLs: a bounded local copy, never retried.
class FileUpdateTransport final : public BoundedUpdateTransport {
public:
    QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                      DownloadProgress onProgress = {}) override;
};

// Routes by scheme; the transport the update client holds.
class CompositeUpdateTransport final : public BoundedUpdateTransport {
public:
    CompositeUpdateTransport();
    explicit CompositeUpdateTransport(std::unique_ptr<HttpUpdateTransport> http);
    ~CompositeUpdateTransport() override;

    QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                      DownloadProgress onProgress = {}) override;

private:
    std::unique_ptr<HttpUpdateTransport> _http;
    FileUpdateTransport _file;
};

}  // namespace tamvo::update
