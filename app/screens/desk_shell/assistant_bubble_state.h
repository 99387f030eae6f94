#pragma once

#include "native/app_audio_recorder.h"
#include "widgets/assistant_mode.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class TamvoClient;

// "AssistantMode." followed by the value's name.
QString assistantModeText(AssistantMode mode);

// What the bubble needs from the backend and the recorder, as plain calls so tests can stand in.
struct AssistantBubbleServices {
    // TamvoClient.assistant: session id, text, WAV bytes -> the reply object.
    std::function<QCoro::Task<nlohmann::ordered_json>(std::optional<QString>, std::optional<QString>, std::optional<QByteArray>)>
        assistant;
    // TamvoClient.undoAssistantTurn: run id, turn index -> number of undone actions.
    std::function<QCoro::Task<int64_t>(QString, int64_t)> undoTurn;
    // The form recorder: start (false or a throw is a failure), stop (the take).
    std::function<QCoro::Task<bool>()> startRecording;
    std::function<QCoro::Task<AudioRecordResult>()> stopRecording;
    // Disposal: cancels a running take, ignoring errors.
    std::function<void()> disposeRecorder;
    // Asks the native side for a voice assistant session (CaptureChannel.startAssistant).
    std::function<QCoro::Task<void>()> startNativeAssistant;

    // The real ones: `client` for the backend (must outlive the state), an AppAudioRecorder of
    // their own for takes (it lives until the last of these calls and of its own tasks is done,
    // so disposal can still cancel a running take), and the capture channel.
    static AssistantBubbleServices live(const TamvoClient& client);
};

// One workspace item of a reply, as the item card reads it.
struct AssistantBubbleItem {
    nlohmann::ordered_json fields;  // the copied map

    QString kind() const;   // "item" unless a string is given
    QString title() const;  // "Workspace Item" unless a string is given
    QString id() const;     // empty unless a string is given
    // Only pages and notes with an id can be opened.
    bool canOpen() const;
};

// The in-desk assistant bubble's state: its conversation with the backend, the voice take and the
// undo of the last reply. Every change emits `changed`. Answers that arrive after the state is
// gone are dropped. Nothing is disabled while a request runs; the answer that arrives last shows.
class AssistantBubbleState : public QObject {
    Q_OBJECT
public:
    static inline const QString kMicError = QStringLiteral("Microphone permission denied or unavailable.");
    static inline const QString kNoSpeech = QStringLiteral("No speech detected. Please speak closer or type your question.");
    static inline const QString kRequestError = QStringLiteral("Could not process request: ");
    static inline const QString kAlreadyUndone = QStringLiteral("Those changes were already undone.");
    static inline const QString kStopError = QStringLiteral("Could not finish the recording: ");
    static inline const QString kFallbackReply = QStringLiteral("Task completed successfully.");

    AssistantBubbleState(AssistantBubbleServices services, std::function<void()> onClose, QObject* parent = nullptr);
    ~AssistantBubbleState() override;

    AssistantMode mode() const { return _mode; }
    const std::optional<QString>& sessionId() const { return _sessionId; }
    const std::optional<QString>& reply() const { return _reply; }
    const std::vector<AssistantBubbleItem>& items() const { return _items; }
    const std::optional<nlohmann::ordered_json>& undo() const { return _undo; }
    bool undoing() const { return _undoing; }
    const std::optional<QString>& error() const { return _error; }
    QString text() const { return _text; }
    bool recording() const { return _mode == AssistantMode::recording; }
    // Whether the conversation column shows (a reply, items, a take or a request running).
    bool showsConversation() const;

    // The composer's text (the view keeps it in step).
    void setText(const QString& text);

    // The operations. Each runs to its end on its own; the returned task is for tests and may be
    // dropped.
    QCoro::Task<void> _sendText();
    QCoro::Task<void> _startVoice();
    QCoro::Task<void> _finishAndSendVoice();
    QCoro::Task<void> _sendToAssistant(std::optional<QString> text, std::optional<QByteArray> wav,
                                       std::optional<QString> speechFileName);
    QCoro::Task<void> _undoTurn();
    void _handleClose();
    // The mascot below the bubble: during a take it finishes and sends the take (the strip says
    // "Tap mascot to send"); otherwise it asks the native side for a voice session, unawaited.
    void _handleMascotClick();

    // Reads one answer into (session id, reply, items, undo); throws std::runtime_error for a
    // value of the wrong type. Pure; exposed for tests.
    struct Answer {
        std::optional<QString> sessionId;
        QString reply;
        std::vector<AssistantBubbleItem> items;
        std::optional<nlohmann::ordered_json> undo;
    };
    static Answer readAnswer(const nlohmann::ordered_json& answer);

signals:
    void changed();
    // The composer is to be cleared (a text was sent).
    void composerCleared();

private:
    void _set(const std::function<void()>& change);

    AssistantBubbleServices _services;
    std::function<void()> _onClose;
    QString _text;
    AssistantMode _mode = AssistantMode::ready;
    std::optional<QString> _sessionId;
    std::optional<QString> _reply;
    std::vector<AssistantBubbleItem> _items;
    std::optional<nlohmann::ordered_json> _undo;
    bool _undoing = false;
    std::optional<QString> _error;
};

}  // namespace tamvo
