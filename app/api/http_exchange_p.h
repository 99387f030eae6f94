#pragma once

// The HTTP exchange shared by the operations of TamvoClient; not for use outside app/api.

#include "api/tamvo_client.h"
#include "clock/clock.h"

#include <QList>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>

#include <coroutine>
#include <memory>

class QNetworkReply;

namespace tamvo::client_detail {

// Abandons a reply that runs past its time-out, timed on the clock layer. A transfer limit counts
// from the start of the request; an idle limit starts again whenever bytes move either way.
class ReplyDeadline {
public:
    enum class Kind { Transfer, Idle };

    ReplyDeadline(QNetworkReply* reply, Millis limit, Kind kind);
    ~ReplyDeadline();
    ReplyDeadline(const ReplyDeadline&) = delete;
    ReplyDeadline& operator=(const ReplyDeadline&) = delete;

    bool fired() const { return *_fired; }
    // Throws ApiTimeoutError once the limit passed.
    void check() const;

private:
    void _arm();

    QPointer<QNetworkReply> _reply;
    Millis _limit;
    Kind _kind;
    std::shared_ptr<bool> _fired = std::make_shared<bool>(false);
    std::unique_ptr<Timer> _timer;
    QList<QMetaObject::Connection> _progress;
};

// Suspends until the reply has news: its status line and headers, more body bytes, or its end.
// The coroutine resumes from the event loop, never inside the reply's own signal.
class ReplyNews {
public:
    explicit ReplyNews(QNetworkReply* reply) : _reply(reply) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

private:
    QNetworkReply* _reply;
};

// Stops a reply whose answer grows past `maxBytes`, from its Content-Length when it announces one,
// else as soon as more than that arrived. The reply's read buffer is small: the network layer
// reads from the connection only as fast as the caller takes the bytes, and the caller counts
// them as it takes them (`consumed`), so that no answer, however fast it comes, is held past the
// limit by more than that buffer.
class AnswerCap {
public:
    AnswerCap(QNetworkReply* reply, qint64 maxBytes);
    ~AnswerCap();
    AnswerCap(const AnswerCap&) = delete;
    AnswerCap& operator=(const AnswerCap&) = delete;

    qint64 maxBytes() const { return _maxBytes; }
    // Throws ApiAnswerTooLargeError once the answer passed the limit.
    void check() const;
    // Counts bytes the caller took out of the reply already (a streamed answer); throws past the limit.
    void consumed(qint64 bytes);

private:
    void _inspect();

    QPointer<QNetworkReply> _reply;
    qint64 _maxBytes;
    qint64 _consumed = 0;
    std::shared_ptr<bool> _exceeded = std::make_shared<bool>(false);
    QList<QMetaObject::Connection> _watch;
};

QNetworkRequest makeRequest(const QString& url, const HeaderList& headers);
// Reads the whole answer as it arrives and decodes it; a reply without an HTTP status never
// reached the server's answer, and one cut off on the way lost it (ApiTransportError;
// ApiTimeoutError when `deadline` abandoned it).
// An answer past `cap` fails with ApiAnswerTooLargeError.
QCoro::Task<ApiAnswer> finish(QNetworkReply* reply, const ReplyDeadline& deadline, AnswerCap& cap);

}  // namespace tamvo::client_detail
