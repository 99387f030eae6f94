#pragma once

#include "api/assistant_live_socket.h"
#include "engine/encodable_value.h"
#include "engine/message_codec.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tamvo {

class TamvoClient;

// The UI layer's server for "com.tamvo.desktop/product": the native host asks it for everything a
// capture needs of the backend (dictation, rewrite, meeting upload, card actions, undo) and gets a
// map back, or a platform error whose code the native side shows. Process-wide; no instances.
class ProductHost {
public:
    ProductHost() = delete;

    // One request: its arguments as a map with text keys (empty when none came) to its answer.
    using Request = std::function<QCoro::Task<uiengine::EncodableMap>(uiengine::EncodableMap arguments)>;
    using RequestTable = std::map<QString, Request>;

    static inline const QString kChannel = QStringLiteral("com.tamvo.desktop/product");
    static inline const QString kTooQuietCode = QStringLiteral("too-quiet");
    // A dictation the backend could not be reached for (no connection, a time-out, the server
    // busy or failing): the native side keeps the take and sends it again.
    static inline const QString kUnreachableCode = QStringLiteral("unreachable");
    static inline const QString kUnreachableMessage =
        QStringLiteral("Cannot reach the server. The dictation is kept and sent as soon as the server answers.");
    static inline const QString kTooQuietMessage = QStringLiteral("Too quiet — speak closer or a bit louder.");
    static inline const QString kTimezoneManualKey = QStringLiteral("timezone.manual");
    // The argument of a create the native side may send again: its Idempotency-Key.
    static inline const QString kIdempotencyKey = QStringLiteral("idempotencyKey");
    // How often "followMeeting" asks how a meeting stands, and how long the server may stay silent
    // meanwhile before the follow fails (a server that answers "processing" is working on it).
    static constexpr std::chrono::milliseconds kMeetingFollowInterval{3000};
    static constexpr std::chrono::milliseconds kMeetingFollowSilence{120000};

    // Keeps `client` for every request and answers the product channel on the bound messenger.
    static void bind(std::shared_ptr<const TamvoClient> client);
    static std::shared_ptr<const TamvoClient> client();

    // Reports the device's time zone to the profile once per new zone, unless the user chose a
    // zone by hand. Never fails; callers start it and go on.
    static QCoro::Task<void> syncTimezone(std::optional<QString> timezone);

    // The last non-blank zone an assistant request carried.
    static const std::optional<QString>& lastTimezone();
    // Whether speech polish cuts the silent stretches out of a take. True until a capture
    // configuration says otherwise, as for a fresh profile.
    static bool stripSilence();
    static void setStripSilence(bool strip);
    // Run by "openUpdates"; set while the root application is mounted.
    static void setOpenUpdatesHook(std::function<void()> hook);
    static const std::function<void()>& openUpdatesHook();
    // Run by "openDictateSettings"; set while the root application is mounted.
    static void setOpenDictateSettingsHook(std::function<void()> hook);
    static const std::function<void()>& openDictateSettingsHook();

    // Forgets the client, the zone, the hook, the channel handler and the assistant session. For tests.
    static void resetForTesting();

    // Where the assistant's live frames of type "assistant" and "run" go on the native side.
    static inline const QString kAssistantProgressChannel = QStringLiteral("com.tamvo.desktop/assistant_progress");
    // The live assistant session the assistant turns share, or none. A socket that has no session
    // (still connecting, or closed by the server) counts as none and is replaced by the next turn.
    static std::shared_ptr<AssistantLiveSocket> liveSocket();
    // How new assistant sockets connect; an empty connector restores the default web socket.
    static void setAssistantConnector(AssistantSocketConnector connect);

private:
    // Answers one call: the "start" line, the request, and every failure as a platform error.
    static QCoro::Task<uiengine::EncodableValue> _handle(uiengine::MethodCall call);
    // The words for a failure whose outcome is unknown (classifySend), which the native side sends
    // again; none for a refusal.
    static std::optional<QString> _unreachableText(const std::exception_ptr& failure, bool keyed);
    // Speech polish of a take, or the "too-quiet" error when nothing usable is left.
    static QByteArray _polishSpeech(const QByteArray& wav);

    static const RequestTable& _requests();
    // The assistant turns live in their own file and join the table through this.
    static RequestTable _assistantRequests();
    struct AssistantTurns;  // the assistant requests, in product_host_assistant.cpp

    // The held live socket when it is open; otherwise closes the held one (waiting for it), builds
    // and stores a new one, and opens it.
    static QCoro::Task<std::shared_ptr<AssistantLiveSocket>> _ensureAssistantLive();
    // Drops the held socket first, then closes it.
    static QCoro::Task<void> _closeAssistantLive();
    // Logs one live frame and relays "assistant" and "run" frames to the native side.
    static void _forwardAssistantProgress(const nlohmann::ordered_json& frame);
    static void _resetAssistantForTesting();

    static QCoro::Task<uiengine::EncodableMap> _runDictate(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _runRewrite(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _runMeetingSession(uiengine::EncodableMap arguments);
    // Follows a stored meeting until its summary is made: the meeting as the backend then gives it.
    static QCoro::Task<uiengine::EncodableMap> _followMeeting(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _undoAssistantTurn(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _openUpdates(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _openDictateSettings(uiengine::EncodableMap arguments);
    static QCoro::Task<uiengine::EncodableMap> _workspaceAction(uiengine::EncodableMap arguments);
    static QCoro::Task<void> _revealWorkspaceItem(std::shared_ptr<const TamvoClient> client, QString kind, QString id);

    // The bound client, or the "no-client" error.
    static std::shared_ptr<const TamvoClient> _requireClient();
};

// Reading request arguments: absent and null give the default; any other type than the expected
// one fails with ChannelTypeError naming the key.
namespace product_args {
QString text(const uiengine::EncodableMap& arguments, const QString& key, const QString& fallback = {});
std::optional<QString> optionalText(const uiengine::EncodableMap& arguments, const QString& key);
QString requiredText(const uiengine::EncodableMap& arguments, const QString& key);
QByteArray requiredBytes(const uiengine::EncodableMap& arguments, const QString& key);
// Each element copied into a map with text keys.
uiengine::EncodableList mapList(const uiengine::EncodableMap& arguments, const QString& key);
}  // namespace product_args

}  // namespace tamvo
