#include "api/assistant_live_socket.h"

#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "json/json_depth.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>
#include <QWebSocket>

#include <coroutine>
#include <utility>

namespace tamvo {

using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// A one-shot result: completed or failed at most once; later attempts are ignored.
class AssistantLiveSocket::Waiter {
public:
    bool isOpen() const { return !_settled; }
    bool hasFailed() const { return _settled && _error; }

    void complete(Json value) {
        if (_settled) return;
        _value = std::move(value);
        settle();
    }
    void fail(std::exception_ptr error) {
        if (_settled) return;
        _error = std::move(error);
        settle();
    }
    // The value, or the failure rethrown. Only once settled.
    Json result() const {
        if (_error) std::rethrow_exception(_error);
        return _value;
    }
    // Runs `listener` when the waiter settles (at once when it already has).
    void onSettled(std::function<void()> listener) {
        if (_settled) {
            listener();
            return;
        }
        _listeners.push_back(std::move(listener));
    }

private:
    void settle() {
        _settled = true;
        const std::vector<std::function<void()>> listeners = std::exchange(_listeners, {});
        for (const auto& listener : listeners) listener();
    }

    bool _settled = false;
    Json _value;
    std::exception_ptr _error;
    std::vector<std::function<void()>> _listeners;
};

namespace {

using Waiter = AssistantLiveSocket::Waiter;
using WaiterPtr = std::shared_ptr<Waiter>;

// How long a closing socket may take for the close handshake before it is cut off.
constexpr Millis kCloseGrace{2000};

TamvoClientException socketError(int64_t status, const char* message) {
    return TamvoClientException(status, QString::fromLatin1(message));
}
std::exception_ptr closedError() { return std::make_exception_ptr(socketError(503, "Assistant socket closed")); }

// Suspends until one of `waiters` settles; resumes from the event loop, never inside the
// completion itself, so the completing handler finishes its own bookkeeping first.
class AnySettled {
public:
    explicit AnySettled(std::vector<WaiterPtr> waiters) : _waiters(std::move(waiters)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto fired = std::make_shared<bool>(false);
        for (const WaiterPtr& waiter : _waiters) {
            waiter->onSettled([fired, handle] {
                if (std::exchange(*fired, true)) return;
                QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                          Qt::QueuedConnection);
            });
        }
    }
    void await_resume() const noexcept {}

private:
    std::vector<WaiterPtr> _waiters;
};

// Waits until every waiter has completed, failing with the first failure, and with
// WaitTimeoutError(`what`) when `limit` passes first. The waiters stay as they are on a time-out.
QCoro::Task<void> settled(std::vector<WaiterPtr> waiters, std::optional<Millis> limit, QString what = {}) {
    const std::chrono::nanoseconds deadline = limit ? clock().monotonic() + *limit : std::chrono::nanoseconds::max();
    while (true) {
        std::vector<WaiterPtr> open;
        for (const WaiterPtr& waiter : waiters) {
            if (waiter->hasFailed()) waiter->result();  // rethrows
            if (waiter->isOpen()) open.push_back(waiter);
        }
        if (open.empty()) co_return;
        if (!limit) {
            co_await AnySettled(open);
            continue;
        }
        const std::chrono::nanoseconds left = deadline - clock().monotonic();
        if (left <= std::chrono::nanoseconds::zero()) throw WaitTimeoutError(what);
        SleepCanceller wake;
        for (const WaiterPtr& waiter : open) waiter->onSettled([wake]() mutable { wake.cancel(); });
        co_await clock().sleepFor(std::chrono::ceil<Millis>(left), wake);
    }
}

// Says goodbye on a detached channel and drops it; a close that fails or hangs is cut short.
QCoro::Task<void> closeChannel(QWebSocket* channel) {
    if (channel->state() != QAbstractSocket::UnconnectedState) {
        SleepCanceller gone;
        const QMetaObject::Connection connection =
            QObject::connect(channel, &QWebSocket::disconnected, [gone]() mutable { gone.cancel(); });
        channel->close();
        if (channel->state() != QAbstractSocket::UnconnectedState) co_await clock().sleepFor(kCloseGrace, gone);
        QObject::disconnect(connection);
        channel->abort();
    }
    channel->deleteLater();
}

std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (text && !text->isEmpty()) return text;
    return std::nullopt;
}

QString textOf(const Json& frame, const char* key, const QString& fallback) {
    const auto value = frame.find(key);
    if (value == frame.end() || !value->is_string()) return fallback;
    return QString::fromStdString(value->get<std::string>());
}

}  // namespace

QString assistantLiveUrl(const QString& apiBase) {
    QUrl url(apiBase.endsWith(QLatin1Char('/')) ? apiBase.chopped(1) : apiBase, QUrl::TolerantMode);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    const QString path = url.path(QUrl::FullyEncoded);
    url.setPath(path + (path.endsWith(QLatin1Char('/')) ? QStringLiteral("assistant/live") : QStringLiteral("/assistant/live")),
                QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

OrderedJson assistantUtteranceFrame(const std::optional<QString>& appLabel, const OrderedJson& selectedParts,
                                    int64_t speechBytes, const std::optional<QString>& timezone,
                                    const std::optional<QString>& text) {
    if (!selectedParts.is_null() && !selectedParts.is_array())
        throw ApiArgumentError(QStringLiteral("The selected parts must be a JSON array"));
    OrderedJson frame = OrderedJson::object();
    frame["type"] = "utterance";
    frame["speechBytes"] = speechBytes;
    frame["speechMime"] = "audio/wav";
    frame["speechFilename"] = "speech.wav";
    if (const auto value = nonEmpty(text)) frame["text"] = value->toStdString();
    if (const auto value = nonEmpty(appLabel)) frame["appLabel"] = value->toStdString();
    if (const auto value = nonEmpty(timezone)) frame["timezone"] = value->toStdString();
    if (selectedParts.is_array() && !selectedParts.empty()) frame["selectedParts"] = selectedParts;
    return frame;
}

AssistantLiveSocket::AssistantLiveSocket(QString apiBase, TokenProvider tokenProvider, AssistantProgress onProgress,
                                         AssistantSocketConnector connect)
    : _apiBase(std::move(apiBase)),
      _tokenProvider(std::move(tokenProvider)),
      _onProgress(std::move(onProgress)),
      _connect(std::move(connect)) {}

AssistantLiveSocket::~AssistantLiveSocket() {
    // Nothing may keep waiting on an object that is gone.
    failWaits(closedError());
    for (WaiterPtr* slot : {&_takeStartWait, &_transcriptWait, &_opening}) {
        if (const WaiterPtr waiter = std::exchange(*slot, nullptr)) waiter->fail(closedError());
    }
    if (QWebSocket* channel = detachChannel()) {
        channel->abort();
        delete channel;
    }
}

std::unique_ptr<QWebSocket> AssistantLiveSocket::_defaultConnect(const QUrl& url, const HeaderList& headers) {
    auto socket = std::make_unique<QWebSocket>();
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // The connect limit is the open's own 8 seconds; no pings.
    socket->open(request);
    return socket;
}

bool AssistantLiveSocket::isOpen() const { return _channel != nullptr && _sessionId.has_value(); }

bool AssistantLiveSocket::isOpening() const { return _opening && _opening->isOpen(); }

QCoro::Task<QString> AssistantLiveSocket::open() {
    if (isOpen()) co_return *_sessionId;
    // Settled from the frame's own copy: the socket may be gone by the time the open ends.
    const WaiterPtr opening = _opening = std::make_shared<Waiter>();
    try {
        const QString sessionId = co_await openSession();
        opening->complete(sessionId.toStdString());
        co_return sessionId;
    } catch (...) {
        opening->fail(std::current_exception());
        throw;
    }
}

QCoro::Task<void> AssistantLiveSocket::opened() {
    if (!_opening) co_return;
    const std::vector<WaiterPtr> opening{_opening};
    co_await settled(opening, std::nullopt);
}

QCoro::Task<QString> AssistantLiveSocket::openSession() {
    const QPointer<AssistantLiveSocket> self(this);
    // A close() asked for while this open waits for its token or for the old channel withdraws it.
    const uint64_t closeRequests = _closeRequests;
    const TokenProvider tokens = _tokenProvider;
    const std::optional<QString> token = co_await tokens();
    if (!self || _closeRequests != closeRequests) std::rethrow_exception(closedError());
    if (!token || token->isEmpty()) throw socketError(401, "Not signed in");
    co_await shut();
    if (!self || _closeRequests != closeRequests) std::rethrow_exception(closedError());

    const uint64_t attempt = ++_openAttempts;
    const WaiterPtr openWait = _openWait = std::make_shared<Waiter>();
    const WaiterPtr connectWait = _connectWait = std::make_shared<Waiter>();
    HeaderList headers;
    headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
    headers.append(std::pair<QByteArray, QByteArray>(
        "X-Request-ID", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()));
    attach(_connect(QUrl(assistantLiveUrl(_apiBase), QUrl::StrictMode), headers));

    const std::vector<WaiterPtr> both{connectWait, openWait};
    std::exception_ptr failure;
    try {
        co_await settled(both, kOpenLimit,
                         QStringLiteral("The assistant socket did not open within 8 seconds"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) std::rethrow_exception(failure ? failure : closedError());
    if (failure) {
        // Only this attempt's own channel goes; a newer open on this object keeps its own.
        if (_openAttempts == attempt) co_await shut();
        std::rethrow_exception(failure);
    }
    co_return QString::fromStdString(openWait->result().get<std::string>());
}

void AssistantLiveSocket::attach(std::unique_ptr<QWebSocket> owned) {
    QWebSocket* channel = owned.release();
    channel->setParent(this);
    _channel = channel;
    const WaiterPtr connectWait = _connectWait;
    _subscription = {
        QObject::connect(channel, &QWebSocket::connected, this, [connectWait] { connectWait->complete(true); }),
        QObject::connect(channel, &QWebSocket::textMessageReceived, this, [this](const QString& text) { onMessage(text); }),
        QObject::connect(channel, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray& bytes) {
                             QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
                             const QString text = utf8.decode(bytes);
                             if (!utf8.hasError()) onMessage(text);
                         }),
        QObject::connect(channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { onError(); }),
        QObject::connect(channel, &QWebSocket::disconnected, this, [this] { onDone(); }),
    };
    if (channel->state() == QAbstractSocket::ConnectedState) connectWait->complete(true);
}

QWebSocket* AssistantLiveSocket::detachChannel() {
    for (const QMetaObject::Connection& connection : std::exchange(_subscription, {})) QObject::disconnect(connection);
    QWebSocket* channel = std::exchange(_channel, nullptr);
    if (channel) channel->setParent(nullptr);
    return channel;
}

void AssistantLiveSocket::failWaits(const std::exception_ptr& error) {
    _pendingKind = PendingKind::None;
    for (WaiterPtr* slot : {&_connectWait, &_openWait, &_pending}) {
        if (const WaiterPtr waiter = std::exchange(*slot, nullptr)) waiter->fail(error);
    }
}

QCoro::Task<void> AssistantLiveSocket::close() {
    ++_closeRequests;
    co_await shut();
}

QCoro::Task<void> AssistantLiveSocket::shut() {
    QWebSocket* channel = detachChannel();
    _sessionId.reset();
    failWaits(closedError());
    if (channel) co_await closeChannel(channel);
}

void AssistantLiveSocket::sendFrame(const OrderedJson& frame) {
    _channel->sendTextMessage(QString::fromStdString(frame.dump()));
}

QCoro::Task<Json> AssistantLiveSocket::utterance(std::optional<QString> appLabel, OrderedJson selectedParts,
                                                 std::optional<QString> timezone, QByteArray wav) {
    OrderedJson frame = assistantUtteranceFrame(appLabel, selectedParts, wav.size(), timezone);
    co_return co_await sendUtterance(std::move(frame), std::move(wav));
}

QCoro::Task<Json> AssistantLiveSocket::textUtterance(std::optional<QString> appLabel, OrderedJson selectedParts,
                                                     QString text, std::optional<QString> timezone) {
    OrderedJson frame = assistantUtteranceFrame(appLabel, selectedParts, 0, timezone, text);
    co_return co_await sendUtterance(std::move(frame), std::nullopt);
}

QCoro::Task<Json> AssistantLiveSocket::sendUtterance(OrderedJson frame, std::optional<QByteArray> wav) {
    const QPointer<AssistantLiveSocket> self(this);
    if (!isOpen()) {
        co_await open();
        if (!self) std::rethrow_exception(closedError());
    }
    if (!_channel) throw socketError(503, "Assistant socket is not open");
    if (_pending) throw socketError(409, "Assistant turn already in flight");
    const WaiterPtr pending = _pending = std::make_shared<Waiter>();
    _pendingKind = PendingKind::Utterance;
    sendFrame(frame);
    if (wav) _channel->sendBinaryMessage(*wav);
    co_await settled(std::vector<WaiterPtr>(1, pending), std::nullopt);
    co_return pending->result();
}

QCoro::Task<Json> AssistantLiveSocket::commit(bool speechEnabled, QString idempotencyKey) {
    if (!isOpen()) throw socketError(503, "Assistant socket is not open");
    if (_pending) throw socketError(409, "Assistant turn already in flight");
    const WaiterPtr pending = _pending = std::make_shared<Waiter>();
    _pendingKind = PendingKind::Commit;
    OrderedJson frame = OrderedJson::object();
    frame["type"] = "commit";
    frame["requestId"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    frame["speechEnabled"] = speechEnabled;
    if (!idempotencyKey.isEmpty()) frame["idempotencyKey"] = idempotencyKey.toStdString();
    sendFrame(frame);
    co_await settled(std::vector<WaiterPtr>(1, pending), std::nullopt);
    co_return pending->result();
}

QCoro::Task<bool> AssistantLiveSocket::startAudioTake() {
    const QPointer<AssistantLiveSocket> self(this);
    if (!isOpen()) {
        co_await open();
        if (!self) std::rethrow_exception(closedError());
    }
    if (_takeStartWait || _takeActive) throw socketError(409, "Assistant audio take already active");
    if (!_channel) throw socketError(503, "Assistant socket is not open");
    const WaiterPtr startWait = _takeStartWait = std::make_shared<Waiter>();
    sendFrame(OrderedJson{{"type", "take.start"}});
    // A time-out leaves the wait registered: until a late answer or a cancel, no new take starts.
    co_await settled(std::vector<WaiterPtr>(1, startWait), kTakeStartLimit,
                     QStringLiteral("The assistant socket did not acknowledge the audio take within 5 seconds"));
    if (!self) std::rethrow_exception(closedError());
    const bool live = startWait->result().get<bool>();
    _takeActive = live;
    co_return live;
}

void AssistantLiveSocket::appendAudio(const QByteArray& pcm) {
    if (_takeActive && !pcm.isEmpty() && _channel) _channel->sendBinaryMessage(pcm);
}

QCoro::Task<Json> AssistantLiveSocket::finishAudioTake(std::optional<QString> appLabel, WavProvider wavProvider,
                                                       OrderedJson selectedParts, std::optional<QString> timezone) {
    const QPointer<AssistantLiveSocket> self(this);
    if (!_takeActive || !_channel) {
        _takeActive = false;
        co_return co_await utterance(appLabel, std::move(selectedParts), timezone, wavProvider());
    }

    const WaiterPtr transcriptWait = _transcriptWait = std::make_shared<Waiter>();
    OrderedJson end = OrderedJson::object();
    end["type"] = "take.end";
    end["appendTranscript"] = true;
    if (const auto zone = nonEmpty(timezone)) end["timezone"] = zone->toStdString();
    sendFrame(end);

    std::optional<QString> transcript;
    try {
        co_await settled(std::vector<WaiterPtr>(1, transcriptWait), kTranscriptLimit,
                         QStringLiteral("No final transcript within 12 seconds"));
        transcript = QString::fromStdString(transcriptWait->result().get<std::string>());
    } catch (...) {
        // No live transcript ("take.fallback" or the time-out): the whole WAV goes up instead.
    }
    if (!self) std::rethrow_exception(closedError());
    _takeActive = false;
    if (transcript) {
        if (_transcriptWait == transcriptWait) _transcriptWait.reset();
        Json result = Json::object();
        result["type"] = "transcript";
        result["text"] = transcript->toStdString();
        result["sessionId"] = _sessionId ? Json(_sessionId->toStdString()) : Json();
        co_return result;
    }

    std::exception_ptr failure;
    Json result;
    try {
        result = co_await utterance(appLabel, std::move(selectedParts), timezone, wavProvider());
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->_transcriptWait == transcriptWait) self->_transcriptWait.reset();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

void AssistantLiveSocket::cancelAudioTake() {
    if (!_takeActive && !_takeStartWait) return;
    _takeActive = false;
    if (const WaiterPtr startWait = std::exchange(_takeStartWait, nullptr)) startWait->complete(false);
    if (_channel) sendFrame(OrderedJson{{"type", "take.cancel"}});
}

void AssistantLiveSocket::relay(const Json& frame) {
    if (!_onProgress) return;
    try {
        _onProgress(frame);
    } catch (...) {
        // A failing relay never disturbs the conversation.
    }
}

void AssistantLiveSocket::onMessage(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    const std::string bytes = text.toStdString();
    // A frame nesting deeper than any real one is dropped like one that is not JSON.
    if (!::tamvo::json::nestingWithin(bytes)) return;
    Json frame = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (frame.is_discarded() || !frame.is_object()) return;
    const QString type = textOf(frame, "type", QString());
    const QPointer<AssistantLiveSocket> self(this);

    if (type == QLatin1String("take.ready")) {
        if (const WaiterPtr startWait = std::exchange(_takeStartWait, nullptr)) startWait->complete(true);
        relay(frame);
    } else if (type == QLatin1String("take.fallback")) {
        _takeActive = false;
        if (const WaiterPtr startWait = std::exchange(_takeStartWait, nullptr)) startWait->complete(false);
        if (_transcriptWait && _transcriptWait->isOpen()) {
            _transcriptWait->fail(std::make_exception_ptr(
                TamvoClientException(503, textOf(frame, "message", QStringLiteral("Live transcription failed")))));
        }
        relay(frame);
    } else if (type == QLatin1String("transcript.final")) {
        if (_transcriptWait && _transcriptWait->isOpen()) _transcriptWait->complete(textOf(frame, "text", QString()).toStdString());
        relay(frame);
    } else if (type == QLatin1String("ready")) {
        const QString sessionId = textOf(frame, "sessionId", QString());
        _sessionId = sessionId;
        if (const WaiterPtr openWait = std::exchange(_openWait, nullptr); openWait && openWait->isOpen()) {
            if (!sessionId.isEmpty()) {
                openWait->complete(sessionId.toStdString());
            } else {
                openWait->fail(std::make_exception_ptr(socketError(502, "Assistant socket did not send a session")));
            }
        }
        relay(frame);
    } else if ((type == QLatin1String("transcript") && _pendingKind == PendingKind::Utterance) ||
               (type == QLatin1String("done") && _pendingKind == PendingKind::Commit)) {
        relay(frame);
        if (!self) return;
        _pendingKind = PendingKind::None;
        if (const WaiterPtr pending = std::exchange(_pending, nullptr)) pending->complete(std::move(frame));
    } else if (type == QLatin1String("error")) {
        relay(frame);
        if (!self) return;
        _pendingKind = PendingKind::None;
        if (const WaiterPtr pending = std::exchange(_pending, nullptr); pending && pending->isOpen()) {
            // A frame may name the status it stands for (409: a commit sent again is still being made).
            const auto status = frame.find("status");
            const int64_t code = status != frame.end() && status->is_number_integer() ? status->get<int64_t>() : 502;
            pending->fail(std::make_exception_ptr(
                TamvoClientException(code, textOf(frame, "message", QStringLiteral("Assistant request failed")))));
        }
    } else {
        relay(frame);
    }
}

void AssistantLiveSocket::onError() {
    const TamvoClientException error(503, _channel ? _channel->errorString() : QString());
    // The channel stays: the done handler or a close ends it.
    for (WaiterPtr* slot : {&_connectWait, &_openWait, &_pending}) {
        if (const WaiterPtr waiter = std::exchange(*slot, nullptr)) waiter->fail(std::make_exception_ptr(error));
    }
    _pendingKind = PendingKind::None;
}

void AssistantLiveSocket::onDone() {
    QWebSocket* channel = detachChannel();
    _sessionId.reset();
    failWaits(closedError());
    if (channel) channel->deleteLater();
}

}  // namespace tamvo
