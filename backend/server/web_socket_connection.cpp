#include "server/web_socket_connection.h"

#include "clock/clock.h"

#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace tamvo::backend {
namespace {

constexpr quint8 kContinuation = 0x0;
constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

constexpr quint16 kNormalClosure = 1000;
constexpr quint16 kProtocolError = 1002;
constexpr quint16 kInvalidPayload = 1007;
constexpr quint16 kTooBig = 1009;
constexpr quint16 kGoingAway = 1001;
constexpr quint16 kTryAgainLater = 1013;

// How long a close we sent waits for the client's own close frame before the connection goes,
// and how long its last bytes then wait to be taken.
constexpr std::chrono::milliseconds kCloseWait{1000};
// Unsent bytes past which nothing more is read until the client takes them.
constexpr qint64 kMaxUnsentBytes = 64 * 1024;

// The close codes an endpoint may send: the protocol's own (those reserved for use inside an
// endpoint excluded), and those registered for libraries and applications.
bool validCloseCode(quint16 code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

WebSocketConnection::WebSocketConnection(QTcpSocket* socket, RequestHead opening, QByteArray buffered, Limits limits,
                                         QObject* parent)
    : QObject(parent),
      _socket(socket),
      _opening(std::move(opening)),
      _buffer(std::move(buffered)),
      _idleTimeout(limits.idleTimeout),
      _share(std::move(limits.budget)) {
    _socket->setParent(this);
    connect(_socket, &QTcpSocket::readyRead, this, &WebSocketConnection::_read);
    connect(_socket, &QTcpSocket::bytesWritten, this, &WebSocketConnection::_written);
    connect(_socket, &QTcpSocket::disconnected, this, [this] {
        _inputDone = true;
        _idleTimer.reset();
        _buffer = QByteArray();
        _message = QByteArray();
        _recount();
        if (_disconnectedEmitted) return;
        _disconnectedEmitted = true;
        emit disconnected();
    });
    _recount();
    _restartIdle();
    // Bytes that came with the opening request, and any the socket holds already, are read once
    // the new owner has connected to the signals.
    QMetaObject::invokeMethod(this, &WebSocketConnection::_read, Qt::QueuedConnection);
}

WebSocketConnection::~WebSocketConnection() {
    _socket->disconnect(this);
}

void WebSocketConnection::setReading(bool reading) {
    if (_reading == reading) return;
    _reading = reading;
    // A socket its owner holds is not idle: the client waits for the owner's answer.
    if (!reading) {
        _idleTimer.reset();
        return;
    }
    _restartIdle();
    QPointer<WebSocketConnection> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->_read();
        },
        Qt::QueuedConnection);
}

bool WebSocketConnection::_mayRead() const {
    return _reading && _socket->bytesToWrite() <= kMaxUnsentBytes;
}

void WebSocketConnection::_recount() {
    // The message counts with all the room it was given, not only what came of it yet.
    _share.set(_buffer.capacity() + _message.capacity() + _control.size() + _socket->bytesAvailable() +
               _socket->bytesToWrite());
}

void WebSocketConnection::_written() {
    _recount();
    if (_inputDone) return;
    // Frames taken by the system are no sign of the client: only what it sends restarts the idle time.
    if (_mayRead() && (_socket->bytesAvailable() > 0 || !_buffer.isEmpty())) _read();
}

void WebSocketConnection::_restartIdle() {
    if (_idleTimeout.count() <= 0 || !_reading || _inputDone) return;
    // The time of the last bytes only, so that a busy socket does not make a timer per read.
    _lastReceived = clock().monotonic();
    _pingSent = false;
    if (!_idleTimer) _armIdle(_idleTimeout / 2);
}

void WebSocketConnection::_armIdle(std::chrono::milliseconds delay) {
    QPointer<WebSocketConnection> self(this);
    _idleTimer = clock().singleShot(delay, [self] {
        if (!self) return;
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic() - self->_lastReceived);
        // A ping at half the idle time, which a live client answers; the close at the end of it.
        if (silent < self->_idleTimeout / 2) {
            self->_armIdle(self->_idleTimeout / 2 - silent);
        } else if (silent < self->_idleTimeout) {
            if (!self->_pingSent && self->isOpen()) {
                self->_pingSent = true;
                self->_sendFrame(kPing, "idle");
            }
            self->_armIdle(self->_idleTimeout - silent);
        } else {
            self->_idleClose();
        }
    });
}

void WebSocketConnection::_idleClose() {
    _idleTimer.reset();
    _inputDone = true;
    _buffer = QByteArray();
    _message = QByteArray();
    if (!_closeSent && _socket->state() == QAbstractSocket::ConnectedState) _sendClose(kGoingAway, QStringLiteral("Idle"));
    _endConnection();
}

void WebSocketConnection::_endConnection() {
    _socket->disconnectFromHost();
    if (_socket->state() == QAbstractSocket::UnconnectedState) return;
    QPointer<QTcpSocket> socket(_socket);
    _closeTimer = clock().singleShot(kCloseWait, [socket] {
        if (socket) socket->abort();
    });
}

QString WebSocketConnection::path() const {
    return QUrl::fromEncoded(_opening.target).path(QUrl::FullyEncoded);
}

bool WebSocketConnection::isOpen() const {
    return !_closeSent && _socket->state() == QAbstractSocket::ConnectedState;
}

void WebSocketConnection::sendTextMessage(const QString& text) {
    if (isOpen()) _sendFrame(kText, text.toUtf8());
}

void WebSocketConnection::sendBinaryMessage(const QByteArray& data) {
    if (isOpen()) _sendFrame(kBinary, data);
}

void WebSocketConnection::close(quint16 code, const QString& reason) {
    if (_closeSent || _socket->state() != QAbstractSocket::ConnectedState) return;
    _sendClose(code, reason);
    QPointer<WebSocketConnection> self(this);
    _closeTimer = clock().singleShot(kCloseWait, [self] {
        if (self) self->_endConnection();
    });
}

void WebSocketConnection::_read() {
    if (_inputDone) {
        // After a protocol error or the closing handshake nothing more is read.
        setSocketReading(*_socket, true);
        _socket->skip(_socket->bytesAvailable());
        return;
    }
    setSocketReading(*_socket, _mayRead());
    if (!_mayRead()) {
        _recount();
        return;
    }
    const QByteArray bytes = _socket->readAll();
    if (!bytes.isEmpty()) _restartIdle();
    _buffer.append(bytes);
    _recount();
    if (const auto& budget = _share.budget(); !bytes.isEmpty() && budget && budget->used() > budget->maxBytes()) {
        _fail(kTryAgainLater);
        return;
    }
    QPointer<WebSocketConnection> self(this);
    _parse();
    if (!self) return;
    setSocketReading(*_socket, _inputDone || _mayRead());
    _recount();
}

void WebSocketConnection::_parse() {
    QPointer<WebSocketConnection> self(this);
    qsizetype pos = 0;
    while (self && !_inputDone && _mayRead() && pos < _buffer.size()) {
        const qsizetype available = _buffer.size() - pos;
        if (!_inPayload) {
            if (available < 2) break;
            const auto first = static_cast<unsigned char>(_buffer[pos]);
            const auto second = static_cast<unsigned char>(_buffer[pos + 1]);
            // No extension was agreed, so the reserved bits stay clear; every client frame is masked.
            if ((first & 0x70) != 0 || (second & 0x80) == 0) return _fail(kProtocolError);
            const unsigned length7 = second & 0x7f;
            const qsizetype extra = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
            if (available < 2 + extra + 4) break;
            quint64 length = length7;
            if (extra > 0) {
                length = 0;
                for (qsizetype k = 0; k < extra; ++k) length = (length << 8) | static_cast<unsigned char>(_buffer[pos + 2 + k]);
                if (length >> 63) return _fail(kProtocolError);
            }
            _fin = (first & 0x80) != 0;
            _opcode = first & 0x0f;
            const bool control = (_opcode & 0x8) != 0;
            if (control) {
                if (!_fin || length > 125 || (_opcode != kClose && _opcode != kPing && _opcode != kPong))
                    return _fail(kProtocolError);
                _control.clear();
            } else {
                if (_opcode != kContinuation && _opcode != kText && _opcode != kBinary)
                    return _fail(kProtocolError);
                // A continuation needs an open message; a new message needs none open.
                if ((_opcode == kContinuation) != (_messageOpcode != 0))
                    return _fail(kProtocolError);
                if (_opcode != kContinuation) {
                    _messageOpcode = _opcode;
                    _message.clear();
                }
                if (quint64(_message.size()) + length > quint64(_maxMessageBytes))
                    return _fail(kTooBig);
                if (!_closeSent) {
                    const qsizetype room = _message.size() + qsizetype(length);
                    if (!_share.fits(_share.bytes() - _message.capacity() + room)) return _fail(kTryAgainLater);
                    _message.reserve(room);
                }
            }
            _mask = _buffer.mid(pos + 2 + extra, 4);
            _maskOffset = 0;
            _payloadLeft = length;
            _inPayload = true;
            pos += 2 + extra + 4;
        }
        const qsizetype take = qsizetype(std::min<quint64>(_payloadLeft, quint64(_buffer.size() - pos)));
        // Once this end sent its close, messages are only read past, never kept: a client the
        // server is turning away holds nothing here.
        const bool control = (_opcode & 0x8) != 0;
        if (control || !_closeSent) {
            QByteArray& target = control ? _control : _message;
            const qsizetype start = target.size();
            target.append(_buffer.constData() + pos, take);
            char* data = target.data() + start;
            for (qsizetype k = 0; k < take; ++k) data[k] = char(data[k] ^ _mask[qsizetype((_maskOffset + quint64(k)) % 4)]);
        }
        _maskOffset += quint64(take);
        _payloadLeft -= quint64(take);
        pos += take;
        if (_payloadLeft > 0) break;
        _inPayload = false;
        if (!_finishFrame()) return;
    }
    if (!self) return;
    if (pos >= _buffer.size()) {
        _buffer.clear();
    } else {
        _buffer.remove(0, pos);
    }
}

bool WebSocketConnection::_finishFrame() {
    QPointer<WebSocketConnection> self(this);
    switch (_opcode) {
    case kPing:
        if (!_closeSent) _sendFrame(kPong, _control);
        return true;
    case kPong:
        return true;
    case kClose: {
        if (_control.size() == 1) {
            _fail(kProtocolError);
            return false;
        }
        const quint16 code =
            _control.size() >= 2 ? quint16((static_cast<unsigned char>(_control[0]) << 8) | static_cast<unsigned char>(_control[1]))
                                 : kNormalClosure;
        if (!validCloseCode(code)) {
            _fail(kProtocolError);
            return false;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString reason = decoder(QByteArrayView(_control).sliced(std::min<qsizetype>(2, _control.size())));
        if (decoder.hasError()) {
            _fail(kInvalidPayload);
            return false;
        }
        if (!_closeSent) _sendClose(code, {});
        _inputDone = true;
        _idleTimer.reset();
        _endConnection();
        return false;
    }
    default:
        break;
    }
    if (!_fin) return true;
    const quint8 kind = _messageOpcode;
    QByteArray message = std::move(_message);
    _message = QByteArray();
    _messageOpcode = 0;
    if (_closeSent) return true;
    if (kind == kText) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(message);
        if (decoder.hasError()) {
            _fail(kInvalidPayload);
            return false;
        }
        emit textMessageReceived(text);
    } else {
        emit binaryMessageReceived(message);
    }
    return self && !_inputDone;
}

void WebSocketConnection::_fail(quint16 code) {
    // What the client sent after the fault is never read.
    _inputDone = true;
    _message = QByteArray();
    _control.clear();
    _buffer.clear();
    _idleTimer.reset();
    setSocketReading(*_socket, true);
    _socket->skip(_socket->bytesAvailable());
    if (!_closeSent) _sendClose(code, {});
    _recount();
    _endConnection();
}

void WebSocketConnection::_sendClose(quint16 code, const QString& reason) {
    _closeSent = true;
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xff));
    // A control frame carries at most 125 bytes.
    payload.append(reason.toUtf8().left(123));
    _sendFrame(kClose, payload);
}

void WebSocketConnection::_sendFrame(quint8 opcode, const QByteArray& payload) {
    QByteArray head;
    head.append(char(0x80 | opcode));
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        head.append(char(length));
    } else if (length <= 0xffff) {
        head.append(char(126)).append(char(length >> 8)).append(char(length & 0xff));
    } else {
        head.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) head.append(char((length >> shift) & 0xff));
    }
    _socket->write(head);
    _socket->write(payload);
    _recount();
}

}  // namespace tamvo::backend
