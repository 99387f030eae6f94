// The session drawn into the assistant panel, with the actions the panel may take on it.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

namespace tamvo::capture {

namespace states = assistant_states;

void AssistantEngine::refreshBubble() {
    const QString& current = state();
    if (current == kEngineIdle) return;
    if (current == states::showingReply) installCardChords();
    else removeCardChords();

    CaptureBubbleContent content;
    if (current == states::recording || current == states::typing) content.phase = VoiceBubblePhase::listening();
    else if (current == states::loading) content.phase = VoiceBubblePhase::loading();
    else if (current == states::showingReply) content.phase = VoiceBubblePhase::reply();
    else if (current == states::error) content.phase = VoiceBubblePhase::error(_lastErrorMessage);
    else return;

    content.label = states::label;
    content.isAssistant = true;
    content.selectionPartCount = static_cast<int>(_sessionSelection->parts().size());
    content.isHold = false;
    content.latchOpen = false;
    content.latchIndex = 1;
    content.latchCount = 0;
    content.replies = _replies;
    content.replyIndex = _replyIndex;
    content.isRecordingTake = current == states::recording;
    content.inputMode = _input.mode;
    content.cardActionsEnabled = current != states::recording && current != states::loading && !_actionBusy;
    content.progressHeadline = _progressHeadline;
    if (current == states::recording || current == states::typing) content.notice = _notice;

    const Alive alive = _alive;
    content.onTap = [alive] {
        withEngine(alive, [](AssistantEngine& engine) {
            if (engine.state() == states::recording) engine.post([](AssistantEngine& e) { detach(e.finish()); });
            else if (engine.state() == states::error) engine.cancel();
        });
    };
    content.onPrevReply = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.showPreviousReply(); }); };
    content.onNextReply = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.showNextReply(); }); };
    content.onSendText = [alive](const QString& text) {
        withEngine(alive, [text](AssistantEngine& engine) {
            engine.post([text](AssistantEngine& e) { detach(e.submitText(text)); });
        });
    };
    content.onCancelTyping = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.cancel(); }); };
    content.onSwitchToVoice = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.switchToVoice(); }); };
    content.onSwitchToTyping = [alive](const QString& text) {
        withEngine(alive, [&text](AssistantEngine& engine) { engine.enterTyping(text); });
    };
    content.onWorkspaceAction = [alive](const QString& kind, const QString& id, const QString& op,
                                        const std::optional<uiengine::EncodableMap>& body) {
        withEngine(alive, [&](AssistantEngine& engine) { engine.workspaceAction(kind, id, op, body); });
    };
    content.onUndo = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.undoCurrentReply(); }); };
    // A request that could not go is offered again where it shows: the composer with its text
    // and the reason, or the take's failure.
    const bool waiting = _kept && ((current == states::typing && !_notice.isEmpty()) ||
                                   (current == states::error && _kept->spoken()));
    if (waiting) content.onRetry = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.retryKept(); }); };
    _bubble.show(_recorder, std::move(content));
}

}  // namespace tamvo::capture
