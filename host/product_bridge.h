#pragma once

#include "product_wire.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace uiengine {
class MethodChannel;
}

namespace tamvo {

// The native host's one way of asking the UI layer for work that needs the backend: each request
// waits (at most 8 seconds) until the UI layer announced "productReady", is sent on the product
// channel and turns the answer into a map or a ProductBridgeError. No retry, no queue, no limit
// once sent. Main thread only.
class ProductBridge {
public:
    ProductBridge() = delete;

    // The product channel, handed over by the capture plug-in's registration; a later call
    // replaces it.
    static void setChannel(const uiengine::MethodChannel& channel);
    static bool hasChannel();
    static bool isReady();

    // The UI layer called "productReady": every parked request goes on, in the order it parked.
    static void markReady();

    // Fire and forget: failures never reach the caller.
    static void openAssistant();
    // The same, awaited: the session's live connection is open, or the failure is thrown.
    static QCoro::Task<uiengine::EncodableMap> openAssistantSession();
    static void closeAssistant();
    // Sent with a null argument and no answer expected; nothing at all when the UI layer does
    // not become ready within the wait.
    static void openUpdates();
    // The same, for the Dictate settings (where the account's voice presets are made).
    static void openDictateSettings();

    // A non-empty `idempotencyKey` (the kept item's) lets the backend tell a request sent again.
    static QCoro::Task<uiengine::EncodableMap> runDictate(QByteArray wav, std::optional<QString> appLabel,
                                                          std::optional<QString> presetId,
                                                          QList<SessionSelectionPart> parts, QString idempotencyKey = {});
    static QCoro::Task<uiengine::EncodableMap> runRewrite(QString text, QString action, std::optional<QString> instruction);
    static QCoro::Task<uiengine::EncodableMap> sendAssistantText(QString text, std::optional<QString> appLabel,
                                                                 std::optional<QString> timezone,
                                                                 QList<SessionSelectionPart> parts);
    // True when the UI layer streams the take live and wants the chunks.
    static QCoro::Task<bool> startAssistantAudio();
    static QCoro::Task<uiengine::EncodableMap> appendAssistantAudio(QByteArray pcm);
    static QCoro::Task<uiengine::EncodableMap> cancelAssistantAudio();
    static QCoro::Task<uiengine::EncodableMap> finishAssistantAudio(QByteArray wav, std::optional<QString> appLabel,
                                                                    std::optional<QString> timezone,
                                                                    QList<SessionSelectionPart> parts);
    static QCoro::Task<uiengine::EncodableMap> commitAssistant(bool speechEnabled, QString idempotencyKey = {});
    static QCoro::Task<uiengine::EncodableMap> runMeetingSession(QString audioPath, std::optional<QString> systemAudioPath,
                                                                 QString meetingType, QString summaryLanguage,
                                                                 QString summaryInstructions, QString spokenLanguageHint,
                                                                 int64_t durationSeconds, QList<double> bookmarks,
                                                                 QString idempotencyKey = {});
    // Follows a meeting the backend stored until its summary is made; its map then.
    static QCoro::Task<uiengine::EncodableMap> followMeeting(QString id);
    static QCoro::Task<uiengine::EncodableMap> workspaceAction(QString kind, QString id, QString op,
                                                               std::optional<uiengine::EncodableMap> body);
    static QCoro::Task<uiengine::EncodableMap> undoAssistantTurn(QString runId, int64_t turnIndex);

    // Back to the state of process start: no channel, not ready, nobody parked. For tests.
    // The app ends: every call still waiting for the UI layer's answer fails at once ("The app is
    // quitting."), so that its caller unwinds; the answer, should it come later, is dropped.
    static void abandonCalls();
    static void resetForTesting();

private:
    static QCoro::Task<uiengine::EncodableMap> invoke(QString method, uiengine::EncodableMap arguments);
    // True when the UI layer became ready within the 8-second limit.
    static QCoro::Task<bool> waitForReadiness();
    // Asks the UI layer, once ready, to show one of its panes; no answer is expected.
    static void openPane(QString method);
    static void waitUntilReady(std::function<void()> resume);
};

}  // namespace tamvo
