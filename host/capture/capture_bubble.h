#pragma once

#include "capture_types.h"
#include "entity_action_bubbles.h"

#include "engine/encodable_value.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class VoiceRecorder;

// Everything an engine sets each time it shows the bubble. Empty optional actions are absent.
struct CaptureBubbleContent {
    using Action = std::function<void()>;
    using TextAction = std::function<void(const QString& text)>;
    using WorkspaceAction = std::function<void(const QString& kind, const QString& id, const QString& op,
                                               const std::optional<uiengine::EncodableMap>& body)>;

    VoiceBubblePhase phase = VoiceBubblePhase::listening();
    QString label = QStringLiteral("TALK");
    // Drawn by the assistant panel when true, by the dictate panel otherwise.
    bool isAssistant = false;
    int selectionPartCount = 0;
    bool isHold = false;
    bool latchOpen = false;
    int latchIndex = 1;
    int latchCount = 0;
    std::vector<AssistantReply> replies;
    int replyIndex = 0;
    // While true the host streams audio bands.
    bool isRecordingTake = false;
    AssistantInputMode inputMode = AssistantInputMode::voice;
    bool cardActionsEnabled = true;
    QString progressHeadline;
    // A line the assistant panel shows beside the composer or the take: why a request could not
    // go and what happens to it. Empty: none.
    QString notice;
    // The dictated text the bubble holds while it waits for the user ("held" phase).
    QString heldText;

    // The main button; never absent (an empty one is stored as doing nothing).
    Action onTap = [] {};
    Action onRetry;
    // Of held text: onto the clipboard, and into the field that has the keyboard now.
    Action onCopy;
    Action onPasteHere;
    Action onPrevReply;
    Action onNextReply;
    TextAction onSendText;
    Action onCancelTyping;
    Action onSwitchToVoice;
    TextAction onSwitchToTyping;
    WorkspaceAction onWorkspaceAction;
    Action onUndo;
};

// The bubble both voice engines fill and a panel host draws. The host keeps a reference and reads
// it whenever it publishes; the user's actions come back through the stored actions, which the
// engines build around a weak reference to themselves. Showing or hiding may replace an action
// while it runs, so a host calls a copy of it. Main thread only.
struct CaptureBubbleModel : CaptureBubbleContent {
    // The composer's draft. The engine puts one there with setDraft; the panel writes what is typed
    // with takeTyped; showing leaves it alone.
    QString typedText;
    // Counts the drafts the engine put there: the panel's typing counts only in a composer that
    // shows the latest of them.
    qint64 draftRevision = 0;

    void setDraft(QString text) {
        typedText = std::move(text);
        ++draftRevision;
    }
    // What the panel's composer holds, typed over the engine's draft `basedOn`. Typing that began
    // before the engine put another draft there (a failed request back in the composer) is late
    // and changes nothing: false then.
    bool takeTyped(QString text, qint64 basedOn) {
        if (basedOn != draftRevision) return false;
        typedText = std::move(text);
        return true;
    }
};

// The two hosts that draw the bubble: the assistant panel, and the "dictate" panel of the capture
// panels host.
class CaptureBubbleHosts {
public:
    virtual ~CaptureBubbleHosts();
    // Makes `model` the host's current model and publishes it.
    virtual void showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) = 0;
    // Returns the panel to the idle dock and releases the model.
    virtual void hideAssistant() = 0;
    virtual void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) = 0;
    virtual void hideDictate() = 0;
};

// Shows and hides one engine's bubble. The model is created here and never replaced.
class CaptureBubbleController {
public:
    explicit CaptureBubbleController(CaptureBubbleHosts& hosts);
    CaptureBubbleController(const CaptureBubbleController&) = delete;
    CaptureBubbleController& operator=(const CaptureBubbleController&) = delete;

    CaptureBubbleModel& model() { return *_model; }
    const CaptureBubbleModel& model() const { return *_model; }

    // Overwrites every field but the draft with `content`, actions included (an absent action
    // clears the stored one), then hands the model to its host. Cheap to repeat: the host only
    // republishes.
    void show(VoiceRecorder& recorder, CaptureBubbleContent content);
    // Hides the model's panel, then clears what must not leak into the next session: the draft,
    // the replies, the held text and the typing, card, undo, copy and paste actions.
    void hide();

private:
    CaptureBubbleHosts& _hosts;
    std::shared_ptr<CaptureBubbleModel> _model;
};

}  // namespace tamvo
