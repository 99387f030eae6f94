#include "live/live_session.h"

#include "assistant/assistant_service.h"
#include "json/json_depth.h"
#include "speech/speech.h"
#include "server/memory_budget.h"
#include "server/web_socket_connection.h"
#include "store/context.h"
#include "store/idempotency.h"

#include <QPointer>

namespace tamvo::backend {
namespace {

constexpr qint64 kMaxUtteranceBytes = 32LL * 1024 * 1024;
// Ten minutes of 16 kHz mono 16-bit audio.
constexpr qint64 kMaxTakeBytes = 10LL * 60 * 32000;
// What may wait while the session is busy before the socket is no longer read.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
constexpr int kMaxQueued = 256;
// What the keys of commits are remembered under, beside the REST requests'.
const QString kCommitPath = QStringLiteral("/assistant/live/commit");

QString optionalText(const nlohmann::json& frame, const char* key) {
    const auto it = frame.find(key);
    return it != frame.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

LiveSession::LiveSession(std::unique_ptr<WebSocketConnection> socket, Context& context, QString userId, QObject* parent)
    : QObject(parent),
      _socket(std::move(socket)),
      _context(context),
      _userId(std::move(userId)),
      _sessionId(newId()),
      _share(std::make_unique<BudgetShare>(_socket->budget())) {
    _socket->setMaxAllowedIncomingMessageSize(kMaxUtteranceBytes);
    connect(_socket.get(), &WebSocketConnection::disconnected, this, &QObject::deleteLater);
    if (_userId.isEmpty()) {
        sendError(QStringLiteral("Not signed in"));
        _socket->close(4401, QStringLiteral("Not signed in"));
        return;
    }
    connect(_socket.get(), &WebSocketConnection::textMessageReceived, this,
            [this](const QString& text) { enqueue({false, text.toUtf8()}); });
    connect(_socket.get(), &WebSocketConnection::binaryMessageReceived, this,
            [this](const QByteArray& data) { enqueue({true, data}); });
    send({{"type", "ready"}, {"sessionId", _sessionId.toStdString()}});
}

LiveSession::~LiveSession() = default;

void LiveSession::enqueue(Message message) {
    _queuedBytes += message.data.size();
    _queue.append(std::move(message));
    pump();
}

void LiveSession::pump() {
    while (!_busy && !_queue.isEmpty()) {
        const Message message = _queue.takeFirst();
        _queuedBytes -= message.data.size();
        if (!handle(message)) _busy = true;
    }
    recount();
}

void LiveSession::recount() {
    _share->set(_queuedBytes + _takePcm.size());
    _socket->setReading(!_busy || (_queuedBytes < kMaxQueuedBytes && _queue.size() < kMaxQueued));
}

void LiveSession::resume() {
    _busy = false;
    pump();
}

bool LiveSession::handle(const Message& message) {
    try {
        if (_pendingUtterance) {
            if (!message.binary) {
                _pendingUtterance.reset();
                sendError(QStringLiteral("Expected the utterance audio as one binary message"));
                return true;
            }
            if (message.data.size() != _pendingBytes) {
                _pendingUtterance.reset();
                sendError(QStringLiteral("The audio is %1 bytes, not the %2 announced").arg(message.data.size()).arg(_pendingBytes));
                return true;
            }
            return handleUtteranceAudio(message.data);
        }
        if (message.binary) {
            if (!_takeActive) return true;
            if (_takePcm.size() + message.data.size() > kMaxTakeBytes) {
                _takeActive = false;
                _takePcm.clear();
                send({{"type", "take.fallback"}, {"message", "The take is too long"}});
                return true;
            }
            if (!_share->fits(_share->bytes() + message.data.size())) {
                _takeActive = false;
                _takePcm.clear();
                send({{"type", "take.fallback"}, {"message", "The server is busy"}});
                return true;
            }
            _takePcm.append(message.data);
            return true;
        }
        if (!::tamvo::json::nestingWithin(message.data)) {
            sendError(QStringLiteral("Messages must be JSON objects"));
            return true;
        }
        const nlohmann::json frame = nlohmann::json::parse(message.data.constData(),
                                                           message.data.constData() + message.data.size(), nullptr, false);
        if (frame.is_discarded() || !frame.is_object()) {
            sendError(QStringLiteral("Messages must be JSON objects"));
            return true;
        }
        const QString type = optionalText(frame, "type");
        if (const QString tz = optionalText(frame, "timezone"); !tz.isEmpty()) _timezone = tz;
        if (type == QStringLiteral("utterance")) {
            const auto bytes = frame.find("speechBytes");
            const qint64 speechBytes = bytes != frame.end() && bytes->is_number_integer() ? bytes->get<qint64>() : 0;
            if (speechBytes < 0 || speechBytes > kMaxUtteranceBytes) {
                sendError(QStringLiteral("\"speechBytes\" is out of range"));
                return true;
            }
            if (speechBytes > 0) {
                _pendingUtterance = frame;
                _pendingBytes = speechBytes;
                return true;
            }
            const QString text = optionalText(frame, "text").trimmed();
            if (text.isEmpty()) {
                sendError(QStringLiteral("The utterance has neither text nor audio"));
                return true;
            }
            _transcript << text;
            send({{"type", "transcript"}, {"text", text.toStdString()}, {"sessionId", _sessionId.toStdString()}});
            return true;
        }
        if (type == QStringLiteral("take.start")) {
            if (!_context.speech.canTranscribe()) {
                send({{"type", "take.fallback"}, {"message", "Live transcription is not available on this backend"}});
                return true;
            }
            _takeActive = true;
            _takePcm.clear();
            send({{"type", "take.ready"}});
            return true;
        }
        if (type == QStringLiteral("take.cancel")) {
            _takeActive = false;
            _takePcm.clear();
            return true;
        }
        if (type == QStringLiteral("take.end")) return finishTake();
        if (type == QStringLiteral("commit")) return commit(frame);
        sendError(QStringLiteral("Unknown message type \"%1\"").arg(type.left(40)));
    } catch (const std::exception& e) {
        sendError(QString::fromUtf8(e.what()));
    }
    return true;
}

bool LiveSession::handleUtteranceAudio(const QByteArray& wav) {
    const nlohmann::json frame = *_pendingUtterance;
    _pendingUtterance.reset();
    const QString typed = optionalText(frame, "text").trimmed();
    QPointer<LiveSession> self(this);
    _context.speech.transcribe(wav, [self, typed](Speech::Result result) {
        if (!self) return;
        if (!result.text) {
            self->sendError(result.error);
        } else {
            const QString text = typed.isEmpty() ? result.text->trimmed() : typed;
            if (!text.isEmpty()) self->_transcript << text;
            self->send({{"type", "transcript"}, {"text", text.toStdString()}, {"sessionId", self->_sessionId.toStdString()}});
        }
        self->resume();
    });
    return false;
}

bool LiveSession::finishTake() {
    if (!_takeActive) {
        send({{"type", "take.fallback"}, {"message", "No take is active"}});
        return true;
    }
    _takeActive = false;
    const QByteArray wav = Speech::wavFromPcm(_takePcm);
    _takePcm.clear();
    QPointer<LiveSession> self(this);
    _context.speech.transcribe(wav, [self](Speech::Result result) {
        if (!self) return;
        if (!result.text) {
            self->send({{"type", "take.fallback"}, {"message", result.error.toStdString()}});
        } else {
            const QString text = result.text->trimmed();
            if (!text.isEmpty()) self->_transcript << text;
            self->send({{"type", "transcript.final"}, {"text", text.toStdString()}});
        }
        self->resume();
    });
    return false;
}

bool LiveSession::commit(const nlohmann::json& frame) {
    const auto speechFlag = frame.find("speechEnabled");
    const bool speechEnabled = speechFlag == frame.end() || !speechFlag->is_boolean() || speechFlag->get<bool>();
    const QString text = _transcript.join(u' ').trimmed();
    _transcript.clear();
    // A commit sent again (its first answer never reached the client) acts once: the repeat gets
    // the first answer.
    const QByteArray key = optionalText(frame, "idempotencyKey").toUtf8();
    if (!key.isEmpty()) {
        if (!idempotency::validKey(key)) {
            sendError(QStringLiteral("An idempotencyKey is 1 to 255 visible characters"));
            return true;
        }
        if (const std::optional<idempotency::First> first = idempotency::find(_context, _userId, key)) {
            const Response again = idempotency::repeatAnswer(*first, QStringLiteral("LIVE"), kCommitPath);
            if (again.status == 200) {
                _socket->sendTextMessage(QString::fromUtf8(again.body));
            } else {
                const nlohmann::json error = nlohmann::json::parse(again.body.toStdString(), nullptr, false);
                nlohmann::ordered_json out{{"type", "error"},
                                           {"message", error.is_object() ? error.value("error", std::string()) : std::string()},
                                           {"status", again.status}};
                send(out);
            }
            return true;
        }
    }
    if (text.isEmpty()) {
        sendError(QStringLiteral("Nothing to send: say or type something first"));
        return true;
    }
    if (!key.isEmpty()) idempotency::begin(_context, _userId, key, QStringLiteral("LIVE"), kCommitPath);
    send({{"type", "run"}, {"runId", _sessionId.toStdString()}});
    send({{"type", "assistant"}, {"text", "Working on it…"}});
    assistant::TurnInput input;
    input.userId = _userId;
    input.sessionId = _sessionId;
    input.createMissingSession = true;
    input.text = text;
    input.timezone = _timezone;
    nlohmann::ordered_json done;
    try {
        done = assistant::runTurn(_context, input);
    } catch (...) {
        if (!key.isEmpty()) idempotency::finish(_context, _userId, key, Response::error(500, QString()));
        throw;
    }
    if (const QString requestId = optionalText(frame, "requestId"); !requestId.isEmpty()) {
        done["requestId"] = requestId.toStdString();
    }
    // The first answer, without its speech, for the repeats.
    if (!key.isEmpty()) idempotency::finish(_context, _userId, key, Response::json(done));
    if (!speechEnabled || !_context.speech.canSpeak()) {
        send(done);
        return true;
    }
    QPointer<LiveSession> self(this);
    _context.speech.synthesize(QString::fromStdString(done["confirmation"].get<std::string>()),
                               [self, done](std::optional<QByteArray> wav) mutable {
                                   if (!self) return;
                                   if (wav) {
                                       done["speechAudioBase64"] = wav->toBase64().toStdString();
                                       done["speechMime"] = "audio/wav";
                                   }
                                   self->send(done);
                                   self->resume();
                               });
    return false;
}

void LiveSession::send(const nlohmann::ordered_json& frame) {
    if (!_socket->isOpen()) return;
    _socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

void LiveSession::sendError(const QString& message) {
    send({{"type", "error"}, {"message", message.toStdString()}});
}

}  // namespace tamvo::backend
