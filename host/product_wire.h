#pragma once

#include "kept/send_outcome.h"
#include "engine/encodable_value.h"
#include "engine/message_codec.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace tamvo {

// The error of every product request; its description is what the engines show in their panels.
class ProductBridgeError : public std::exception {
public:
    enum class Kind { Failed, EngineNotReady };

    // The code the UI layer gives a failure that never reached the backend, or got no answer from
    // it in time: sending the same request again later may succeed.
    static inline const QString unreachableCode = QStringLiteral("unreachable");

    static ProductBridgeError failed(QString message, QString code = {});
    static ProductBridgeError engineNotReady();

    Kind kind() const { return _kind; }
    // The `failed` payload; empty for `engineNotReady`.
    const QString& message() const { return _message; }
    // The UI layer's error code of a `failed` error; empty when none was given.
    const QString& code() const { return _code; }
    // The request did not get through (the backend could not be reached, or the UI layer was not
    // ready): the same request may be sent again by itself once things answer.
    bool unreachable() const { return _kind == Kind::EngineNotReady || _code == unreachableCode; }
    // What it says of the request, for the one reading of failed sends: an unreachable one's
    // outcome is unknown (it goes again with the same key), any other was refused.
    SendFailure sendFailure() const;
    QString localizedDescription() const;
    const char* what() const noexcept override { return _what.constData(); }

    bool operator==(const ProductBridgeError& other) const;

private:
    ProductBridgeError(Kind kind, QString message, QString code = {});

    Kind _kind;
    QString _message;
    QString _code;
    QByteArray _what;
};

// One text selection kept during a voice session, as the engines hand it over.
struct SessionSelectionPart {
    int64_t index = 0;
    QString text;
    int64_t elapsedMs = 0;

    bool operator==(const SessionSelectionPart&) const = default;
};

// The product channel's format: method names, argument maps and the reading of answers. The
// native side only ever sends on this channel; the UI layer only ever answers.
namespace productwire {

const QString& channelName();

namespace method {
inline constexpr QLatin1String openAssistant{"openAssistant"};
inline constexpr QLatin1String closeAssistant{"closeAssistant"};
inline constexpr QLatin1String openUpdates{"openUpdates"};
inline constexpr QLatin1String openDictateSettings{"openDictateSettings"};
inline constexpr QLatin1String runDictate{"runDictate"};
inline constexpr QLatin1String runRewrite{"runRewrite"};
inline constexpr QLatin1String runAssistantText{"runAssistantText"};
inline constexpr QLatin1String startAssistantAudio{"startAssistantAudio"};
inline constexpr QLatin1String appendAssistantAudio{"appendAssistantAudio"};
inline constexpr QLatin1String cancelAssistantAudio{"cancelAssistantAudio"};
inline constexpr QLatin1String finishAssistantAudio{"finishAssistantAudio"};
inline constexpr QLatin1String commitAssistant{"commitAssistant"};
inline constexpr QLatin1String runMeetingSession{"runMeetingSession"};
inline constexpr QLatin1String followMeeting{"followMeeting"};
inline constexpr QLatin1String workspaceAction{"workspaceAction"};
inline constexpr QLatin1String undoAssistantTurn{"undoAssistantTurn"};
}  // namespace method

// Argument maps, keys in the order the protocol lists them: the keys always present first,
// then the optional ones, each only when it has a value.
uiengine::EncodableMap emptyArguments();
uiengine::EncodableMap runDictateArguments(const QByteArray& wav, const std::optional<QString>& appLabel,
                                           const std::optional<QString>& presetId,
                                           const QList<SessionSelectionPart>& parts, const QString& idempotencyKey = {});
uiengine::EncodableMap runRewriteArguments(const QString& text, const QString& action,
                                           const std::optional<QString>& instruction);
uiengine::EncodableMap runAssistantTextArguments(const QString& text, const std::optional<QString>& appLabel,
                                                 const std::optional<QString>& timezone,
                                                 const QList<SessionSelectionPart>& parts);
uiengine::EncodableMap appendAssistantAudioArguments(const QByteArray& pcm);
uiengine::EncodableMap finishAssistantAudioArguments(const QByteArray& wav, const std::optional<QString>& appLabel,
                                                     const std::optional<QString>& timezone,
                                                     const QList<SessionSelectionPart>& parts);
uiengine::EncodableMap commitAssistantArguments(bool speechEnabled, const QString& idempotencyKey = {});
uiengine::EncodableMap runMeetingSessionArguments(const QString& audioPath, const std::optional<QString>& systemAudioPath,
                                                  const QString& meetingType, const QString& summaryLanguage,
                                                  const QString& summaryInstructions,
                                                  const QString& spokenLanguageHint, int64_t durationSeconds,
                                                  const QList<double>& bookmarks, const QString& idempotencyKey = {});
uiengine::EncodableMap workspaceActionArguments(const QString& kind, const QString& id, const QString& op,
                                                const std::optional<uiengine::EncodableMap>& body);
uiengine::EncodableMap undoAssistantTurnArguments(const QString& runId, int64_t turnIndex);

// Turns an answer into the success map, or throws ProductBridgeError: an error answer fails with
// its message (its code when it has none), null with "Empty product result", anything but a map
// with text keys (the not-implemented answer included) with "Unexpected product result".
uiengine::EncodableMap decodeAnswer(const uiengine::MethodResponse& response);

// Reading an answer key: a value of another type counts as missing and gives the default.
QString readString(const uiengine::EncodableMap& answer, const QString& key);
bool readBool(const uiengine::EncodableMap& answer, const QString& key);
int64_t readInt(const uiengine::EncodableMap& answer, const QString& key);
std::optional<uiengine::EncodableMap> readMap(const uiengine::EncodableMap& answer, const QString& key);
// Bool true, a non-zero number, or a text that is "true", "1" or "yes" in any case.
bool isTruthy(const uiengine::EncodableValue* value);

// What the assistant engine takes from the "commitAssistant" answer.
struct CommitAssistantReply {
    QString runId;
    QString pasteText;
    bool dismiss = false;
    QString confirmation;
    std::optional<uiengine::EncodableMap> ui;
    struct Undo {
        QString runId;
        int64_t turnIndex = 0;
        int64_t actionCount = 0;
    };
    std::optional<Undo> undo;
    QString speechAudioBase64;
    QString speechMime;

    static CommitAssistantReply fromAnswer(const uiengine::EncodableMap& answer);
};

// What a card verb's answer means: nothing for "open", a deletion, or the updated card.
struct WorkspaceActionReply {
    bool deleted = false;
    std::optional<uiengine::EncodableMap> card;

    static WorkspaceActionReply fromAnswer(const QString& op, const uiengine::EncodableMap& answer);
};

}  // namespace productwire
}  // namespace tamvo
