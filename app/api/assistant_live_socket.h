#pragma once

#include "api/tamvo_client.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace tamvo {

// Opens a client web socket to `url` with `headers` on the opening request. The connection may
// still be in progress when it returns; the live socket owns the result.
using AssistantSocketConnector = std::function<std::unique_ptr<QWebSocket>(const QUrl& url, const HeaderList& headers)>;
// Receives every frame the server sends, in arrival order.
using AssistantProgress = std::function<void(const nlohmann::ordered_json& frame)>;
// Produces the whole WAV of a take when it has to be uploaded after all; may throw.
using WavProvider = std::function<QByteArray()>;

// The socket address for an API base: https becomes wss, anything else ws, and "assistant/live"
// is appended to the path; host, port, query and fragment stay.
QString assistantLiveUrl(const QString& apiBase);

// The "utterance" frame, its keys in protocol order; the optional ones only when non-empty.
nlohmann::ordered_json assistantUtteranceFrame(const std::optional<QString>& appLabel,
                                               const nlohmann::ordered_json& selectedParts, int64_t speechBytes,
                                               const std::optional<QString>& timezone,
                                               const std::optional<QString>& text = std::nullopt);

// The voice assistant's live session with the backend: one web socket that carries a
// conversation of turns. A turn is an utterance (recorded, typed, or a live audio take finished
// into a transcript) followed by a commit. At most one utterance or commit waits at a time; a
// live take may run beside it. Frames are matched only by their type and the kind of the waiting
// request. Every wait runs on the clock layer.
//
// Failures: TamvoClientException 401 (no token), 409 (a second turn or take), 502 (a server
// "error" frame, a greeting without a session), 503 (no socket, socket closed, transport error);
// WaitTimeoutError when the server does not greet within 8 s or acknowledge a take within 5 s.
class AssistantLiveSocket : public QObject {
public:
    static constexpr std::chrono::milliseconds kOpenLimit{8000};
    static constexpr std::chrono::milliseconds kTakeStartLimit{5000};
    static constexpr std::chrono::milliseconds kTranscriptLimit{12000};

    AssistantLiveSocket(QString apiBase, TokenProvider tokenProvider, AssistantProgress onProgress,
                        AssistantSocketConnector connect = _defaultConnect);
    ~AssistantLiveSocket() override;

    // Connected and greeted with a session.
    bool isOpen() const;
    const std::optional<QString>& sessionId() const { return _sessionId; }
    bool isTakeActive() const { return _takeActive; }

    // Opens the socket unless it is open, and returns the server's session id.
    QCoro::Task<QString> open();
    // Whether an open is under way: its token, connection or greeting is still to come.
    bool isOpening() const;
    // Waits until the open under way has ended: returns once it has opened and rethrows its
    // failure. Returns at once when no open is under way.
    QCoro::Task<void> opened();
    // Sends one recorded utterance (the WAV follows its frame as one binary message) and returns
    // the server's "transcript" frame. Opens the socket when needed.
    QCoro::Task<nlohmann::ordered_json> utterance(std::optional<QString> appLabel, nlohmann::ordered_json selectedParts,
                                          std::optional<QString> timezone, QByteArray wav);
    QCoro::Task<nlohmann::ordered_json> textUtterance(std::optional<QString> appLabel, nlohmann::ordered_json selectedParts,
                                              QString text, std::optional<QString> timezone);
    // Asks the server to act on the current transcript and returns its "done" frame. Never
    // opens the socket; waits without a limit. A non-empty `idempotencyKey` lets the server tell a
    // commit sent again, which then acts once.
    QCoro::Task<nlohmann::ordered_json> commit(bool speechEnabled, QString idempotencyKey = {});

    // Announces a live audio take; true when the server transcribes it live.
    QCoro::Task<bool> startAudioTake();
    // Streams one chunk of the active take; does nothing without one.
    void appendAudio(const QByteArray& pcm);
    // Ends the take and returns {"type": "transcript", "text", "sessionId"} from the live
    // transcript, or, when there is none within 12 s, the transcript frame of the whole WAV
    // uploaded as an utterance.
    QCoro::Task<nlohmann::ordered_json> finishAudioTake(std::optional<QString> appLabel, WavProvider wavProvider,
                                                nlohmann::ordered_json selectedParts,
                                                std::optional<QString> timezone);
    // Abandons a starting or active take.
    void cancelAudioTake();

    // Closes the socket and fails the waiting open and request with 503 "Assistant socket closed".
    QCoro::Task<void> close();

    static std::unique_ptr<QWebSocket> _defaultConnect(const QUrl& url, const HeaderList& headers);

    class Waiter;

private:
    enum class PendingKind { None, Utterance, Commit };

    QCoro::Task<nlohmann::ordered_json> sendUtterance(nlohmann::ordered_json frame, std::optional<QByteArray> wav);
    void sendFrame(const nlohmann::ordered_json& frame);
    // Detaches the channel: no more handlers, and the object is dropped once it has disconnected.
    QWebSocket* detachChannel();
    void failWaits(const std::exception_ptr& error);
    // Drops the channel and fails every wait; close() is this plus the record that the caller asked.
    QCoro::Task<void> shut();
    QCoro::Task<QString> openSession();

    void attach(std::unique_ptr<QWebSocket> channel);
    void relay(const nlohmann::ordered_json& frame);
    void onMessage(const QString& text);
    void onError();
    void onDone();

    QString _apiBase;
    TokenProvider _tokenProvider;
    AssistantProgress _onProgress;
    AssistantSocketConnector _connect;

    QWebSocket* _channel = nullptr;  // owned
    std::vector<QMetaObject::Connection> _subscription;
    std::shared_ptr<Waiter> _connectWait;  // the channel's connection
    std::shared_ptr<Waiter> _openWait;     // the "ready" greeting
    std::optional<QString> _sessionId;
    std::shared_ptr<Waiter> _pending;
    PendingKind _pendingKind = PendingKind::None;
    std::shared_ptr<Waiter> _takeStartWait;
    std::shared_ptr<Waiter> _transcriptWait;
    bool _takeActive = false;
    std::shared_ptr<Waiter> _opening;  // the latest open, settled when it ends
    uint64_t _openAttempts = 0;  // tells a failed open whether the channel is still its own
    uint64_t _closeRequests = 0;  // tells an open that was waiting for its token that it was withdrawn
};

}  // namespace tamvo
