#pragma once

#include "assistant_engine_pump.h"
#include "assistant_input_coordinator.h"
#include "assistant_panel_host.h"
#include "capture_bubble.h"
#include "session_selection_tracker.h"
#include "voice_engines.h"

#include "clock/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::os {
class EventMonitor;
class EventTap;
class Permissions;
class UserDefaults;
class Workspace;
}  // namespace tamvo::os

namespace tamvo {

class AppHotkeysSettings;
class ReplySpeechPlayer;
class TextSelectionManager;

namespace capture {

// The voice and typing assistant, one session at a time. A gesture, the start chord, the menu or
// the dock opens a session; the user speaks a turn, which is streamed live to the UI layer and
// then handed over whole as a WAV; the UI layer transcribes it and the turn is committed there;
// the reply shows in the assistant panel until the user speaks again, dismisses it, or the
// session closes itself. Every backend step goes through the product channel. Main thread only,
// except the chunk pump's queue and the recorder's tap.
//
// Every asynchronous step captures `loadGeneration` when it starts and drops its outcome when the
// counter moved on meanwhile. The shared recorder is touched only for this engine's own take: a
// take never starts while the recorder is live with another engine's take, an interruption ends
// only a take of this engine that is recording, and a cancel or failure resets the recorder only
// while the take it ends still owns it.
class AssistantEngine final : public tamvo::AssistantControl, public AssistantPanelEngine {
public:
    struct Services {
        VoiceRecorder& recorder;
        os::EventTap& eventTap;
        os::Permissions& permissions;
        // Which application is in front when a session begins; the way back to it at the end.
        os::Workspace& workspace;
        // "tamvo.assistant.last_input_mode".
        os::UserDefaults& defaults;
        TextSelectionManager& selection;
        CaptureBubbleHosts& bubbleHosts;
        // The assistant start chord.
        const AppHotkeysSettings& hotkeys;
        // The spoken replies; none in a build without audio output.
        ReplySpeechPlayer* speech = nullptr;
        // The assistant panel's keyboard tap exists and is enabled: Esc is then the panel's.
        std::function<bool()> panelKeyTapEnabled = {};
        // The folder of the store of kept work, where a request that could not reach the backend
        // waits. Defaults to the store's own.
        std::function<QString()> keptFolder = {};
        // Where an earlier version kept its request, taken over into the store. Defaults to
        // defaultKeptFolder().
        std::function<QString()> legacyKeptFolder = {};
    };

    // A request that has not reached the backend: the typed text, or the spoken take's WAV, with
    // the selections that went with it. Kept (on disk too) until it goes or the user gives it up.
    struct KeptRequest {
        QString text;
        QByteArray wav;
        QList<SessionSelectionPart> parts;
        // Its key in the store: its commit's Idempotency-Key, so that a commit sent again acts once.
        QString key = {};
        // Whose it is: it goes only for that account on that backend.
        KeptOwner owner = {};
        bool spoken() const { return !wav.isEmpty(); }
        // The length of a spoken request, in whole seconds.
        int64_t seconds() const;
    };
    // Asks whether a spoken request of `seconds` may be thrown away; `answer(true)` discards.
    using DiscardQuestion = std::function<void(int64_t seconds, std::function<void(bool discard)> answer)>;

    // How a take ends: `freeTalk` runs until the user ends it, `hold` while the gesture modifier
    // stays down.
    enum class Drive { freeTalk, hold };

    static constexpr std::chrono::milliseconds firstSpeechTimeout{25000};
    static constexpr std::chrono::milliseconds failureDisplay{1600};
    static constexpr std::chrono::milliseconds networkPoll{40};
    static constexpr std::chrono::milliseconds headlineHold{1700};
    static constexpr std::chrono::milliseconds commitSettle{450};
    static constexpr std::chrono::milliseconds longWaitHintDelay{8000};
    // A take's WAV below this (a 44-byte header and 50 ms of samples, or less) is too short.
    static constexpr qsizetype minimumTakeBytes = 1645;
    // How often a request kept while the backend was out of reach is tried again.
    static constexpr std::chrono::milliseconds resendInterval{3000};
    // A kept spoken request up to this long goes without a question.
    static constexpr int64_t discardWithoutAskingSeconds = 5;
    static QString defaultKeptFolder();

    static const QString interruptedMessage;
    static const QString tooShortMessage;
    static const QString recoveredMessage;
    static const QString stoppedMessage;
    static const QString finishingNote;
    static const QString stillWorkingHeadline;
    static const QString didNotCatchMessage;
    static const QString noMicrophoneNotice;

    explicit AssistantEngine(Services services);
    ~AssistantEngine() override;
    AssistantEngine(const AssistantEngine&) = delete;
    AssistantEngine& operator=(const AssistantEngine&) = delete;

    // --- entry points ---
    void armDetector() override;
    void recover() override;
    QCoro::Task<void> handleDoubleTap() override;
    void startFromMenu() override;
    // Soft dismiss while a product call of a loading turn is in flight, otherwise hardCancel().
    void cancel() override;
    void hardCancel() override;
    void typeFromDock() override;
    void voiceFromDock() override;
    void endSession() override { hardCancel(); }
    // What the assistant panel host reads: the state, the gesture of the follow-up hint, and
    // whether typed keys switch the session to typing (a free-talk take records).
    QString sessionState() const override { return state(); }
    VoiceGestureModifier gestureModifier() const override { return gesture; }
    bool shouldInterceptKeys() const override;
    // Shows `message`, then returns to the last reply or closes after 1.6 s.
    void fail(const QString& message);
    // Renders the session into the bubble; nothing in "idle".
    void refreshBubble();
    // {"mode": "assistant", "state", "presetLabel": "Tamvo", "selectionCount", "replyCount"}.
    uiengine::EncodableMap snapshot() const override;

    // A progress frame of the running turn: "run" names the backend run, "assistant" carries the
    // assistant's current progress text, whose first line becomes the headline.
    void applyProgress(const uiengine::EncodableMap& frame) override;

    // --- typed input ---
    // Switches the session to the composer, `prefilled` as the draft.
    void enterTyping(const QString& prefilled);
    // Leaves the composer for a free-talk take.
    void switchToVoice();
    // Sends one typed turn; a blank text changes nothing.
    QCoro::Task<void> submitText(QString text);

    // --- requests that could not go ---
    // Sends the kept request again: the composer's text, or the kept take.
    void retryKept();
    const std::optional<KeptRequest>& keptRequest() const { return _kept; }
    // The line the panel shows about the request: why it could not go, what happens to it.
    const QString& notice() const { return _notice; }
    // The kept request is tried again by itself, the backend being out of reach.
    bool resending() const { return static_cast<bool>(_resendTimer); }
    // Takes up the request kept for the account signed in now (from an earlier run, or an earlier
    // version's folder) and has it sent by itself once the backend answers.
    void restoreKeptRequest() override;
    // Without it, a kept spoken request stays kept when the user closes the panel.
    DiscardQuestion confirmDiscardRequest;

    // --- the shown reply ---
    void undoCurrentReply();
    void workspaceAction(const QString& kind, const QString& id, const QString& op,
                         const std::optional<uiengine::EncodableMap>& body);
    // A key-down of a card chord (Command and a digit 1 to 6); true when it acted.
    bool handleCardChord(const os::InputEvent& event);
    void showPreviousReply();
    void showNextReply();

    // The first line of `text`, trimmed; possibly empty.
    static QString compactHeadline(const QString& text);
    // The boolean true, a non-zero number, or a text "true", "1" or "yes" in any case.
    static bool isTruthy(const uiengine::EncodableValue* value);
    // The cards after `op` on the cards of kind `kind` and id `id`, before the backend answers.
    static std::vector<BubbleItem> optimisticItems(const std::vector<BubbleItem>& items, const QString& kind,
                                                   const QString& id, const QString& op);

    Drive drive() const { return _drive; }
    AssistantInputMode inputMode() const { return _input.mode; }
    const AssistantInputCoordinator& input() const { return _input; }
    const std::optional<QString>& sessionId() const { return _sessionId; }
    const std::optional<QString>& pendingHeadline() const { return _pendingHeadline; }
    bool actionBusy() const { return _actionBusy; }
    bool commitInFlight() const { return _commitInFlight; }
    bool cardChordsInstalled() const { return !_cardChordMonitors.empty(); }
    quint64 loadGeneration() const { return _loadGeneration; }
    const std::optional<QString>& targetAppName() const { return _targetAppName; }
    const QString& lastErrorMessage() const { return _lastErrorMessage; }
    const QString& progressHeadline() const { return _progressHeadline; }
    const std::vector<AssistantReply>& replies() const { return _replies; }
    int replyIndex() const { return _replyIndex; }
    bool hasUncommittedSpeech() const { return _hasUncommittedSpeech; }
    bool networkBusy() const { return _networkBusy; }
    bool softDismissCommit() const { return _softDismissCommit; }
    // The recorder's take is this engine's.
    bool ownsTake() const { return _ownTake; }
    bool escapeInstalled() const { return !_escapeMonitors.empty(); }
    bool freeTalkStopInstalled() const { return gestureReleaseWatchInstalled(); }
    const CaptureBubbleController& bubble() const { return _bubble; }
    const SessionSelectionTracker& sessionSelection() const { return *_sessionSelection; }

private:
    using Alive = std::weak_ptr<AssistantEngine*>;

    // --- tasks ---
    // Runs `work` on a later turn of the event loop, while the engine lives.
    void post(std::function<void(AssistantEngine&)> work);
    // Lets `task` run to its end on its own; a failure it throws is logged.
    static void detach(QCoro::Task<void> task);
    static void withEngine(const Alive& alive, const std::function<void(AssistantEngine&)>& action);

    // --- the session ---
    QCoro::Task<void> begin(Drive drive);
    QCoro::Task<void> beginOrResume(Drive drive);
    QCoro::Task<void> resumeTake(Drive drive);
    // What a take that started does next: the selection tracker, the free-talk monitors and the
    // speak note, the bubble and the report.
    void takeStarted(Drive drive);
    void rememberTargetApp();
    // No replies, no run, no turn on its way, no progress.
    void clearSession();
    // Capture may start a session; otherwise the desk comes up.
    bool readyForCapture();
    // The recorder is live with another engine's take.
    bool recorderBusyElsewhere() const;
    void startDetector();
    void installEscape();
    void removeEscape();
    void installFreeTalkStop();
    void installChordStop();
    void removeMonitors();
    void startIdleCloseTimer();
    static QCoro::Task<void> idleClose(Alive alive, SleepCanceller cancel);
    static QCoro::Task<void> closeAfterFailure(Alive alive, quint64 generation);
    void handleInterruption();
    // Resets the recorder, only while the take is still this engine's.
    void endTakeOnRecorder(const QString& reason);
    void stopSpeech();
    void storeInputMode(AssistantInputMode mode);
    // The note of a new free-talk take.
    QString speakNote() const;

    // --- the spoken take ---
    // Starts the microphone and the live stream; true when the take runs.
    QCoro::Task<bool> startVoiceRecording();
    QCoro::Task<void> liveAudio(quint64 generation, quint64 take);
    QCoro::Task<void> finish();
    // `streamCut`: the live stream stopped before the take's end, and the UI layer's live take is
    // cancelled before the WAV goes up.
    QCoro::Task<void> sendTake(quint64 generation, QByteArray wav, QList<SessionSelectionPart> parts, bool streamCut);
    // The turn ended too short: back to the last reply, or the message in a session without one.
    QCoro::Task<void> tooShort();
    // networkBusy is taken by one product call at a time; the answer of a call whose hold was
    // reset meanwhile (by a cancel, an error or a newer call) does not release another's.
    quint64 takeNetwork();
    void releaseNetwork(quint64 use);
    // Waits, polling, until no product call of the session runs; false when the engine went or
    // the turn `generation` was overtaken meanwhile (the first look ignores the generation).
    QCoro::Task<bool> waitForNetwork(quint64 generation);
    // What a failed product call tells the user.
    static QString failureText(const std::exception& failure);

    // --- the replies ---
    // Back to the last reply, waiting for the next turn.
    QCoro::Task<void> restoreReplyListen();
    // Commits the turn after the settle delay, replacing a pending commit.
    void scheduleCommit(quint64 generation);
    QCoro::Task<void> commit(quint64 generation, SleepCanceller cancel);
    // Pastes, appends the reply, speaks it and shows it; a sign-off then closes the session.
    QCoro::Task<void> applyCommitResult(uiengine::EncodableMap result);
    // True when the reply's audio started playing.
    bool playCommitSpeech(const uiengine::EncodableMap& result);
    void scheduleSignOffClose(const QString& text, bool spoke);
    static QCoro::Task<void> signOffClose(Alive alive, SleepCanceller cancel, quint64 generation, qsizetype chars,
                                          bool spoke);

    // --- progress headlines ---
    void clearProgress();
    // Shows `text` as the headline, once the current one has stood for its hold time.
    void presentHeadline(const QString& text);
    void showHeadline(const QString& text);
    void scheduleHeadlineHold(std::chrono::milliseconds delay);
    static QCoro::Task<void> headlineHoldFires(Alive alive, SleepCanceller cancel, quint64 generation,
                                               std::chrono::milliseconds delay);
    // "Still working" after 8 s of a turn without a headline.
    void startLongWaitHint(quint64 generation);
    static QCoro::Task<void> longWaitHintFires(Alive alive, SleepCanceller cancel, quint64 generation);

    // --- card chords, undo and workspace actions ---
    // The Command-digit chords of the shown reply's cards, here and in other applications.
    void installCardChords();
    void removeCardChords();
    QCoro::Task<void> undoTurn(quint64 generation, QString runId, int64_t turnIndex, int index);
    QCoro::Task<void> runWorkspaceAction(quint64 generation, QString kind, QString id, QString op,
                                         std::optional<uiengine::EncodableMap> body, int index,
                                         std::vector<BubbleItem> before);

    // --- requests that could not go ---
    // Keeps `request` in place of any other, on disk too.
    void keep(KeptRequest request);
    void dropKept();
    void loadKept();
    // A turn failed with `reason`: the kept request stays where the user sees it (the composer
    // with its text, or the take's failure with Retry), and is tried again by itself when the
    // backend was out of reach.
    void keptFailure(const QString& reason, bool unreachable);
    // What a failed turn leaves behind: pending steps silenced, the take and its stream dropped.
    void endFailedTurn();
    void resendWhenReachable(bool resend);
    // One try of the resend: the session's connection opens, then the request goes as by Retry.
    QCoro::Task<void> resendIfAnswered(quint64 generation);
    // Opens the session's live connection; a session that cannot open says so at once.
    QCoro::Task<void> openSession(quint64 generation);
    // Sends the kept request while no session shows it: its turn, then its commit with its key.
    QCoro::Task<void> sendKeptInBackground();
    // Esc on a kept spoken request: a short one goes, a longer one only on the user's word.
    void askToDiscardKept();
    // The session opens on the spoken request kept from before, to be sent or given up.
    void showKeptTake();
    // Whether `failure` never reached the backend.
    static bool unreachable(const std::exception& failure);

    // --- typed input ---
    bool preferTypingForFreeTalk() const { return _input.preferTypingForFreeTalk(); }
    // Drops the live take: the stream, the UI layer's live take and the recorder.
    void discardVoiceInput();
    QCoro::Task<void> sendText(quint64 generation, QString text, QList<SessionSelectionPart> parts);
    void installVoiceKeyInterceptor() { _input.installVoiceKeyInterceptor(); }
    void removeVoiceKeyMonitors() { _input.removeVoiceKeyMonitors(); }

    VoiceRecorder& _recorder;
    os::EventTap& _eventTap;
    os::Workspace& _workspace;
    os::UserDefaults& _defaults;
    TextSelectionManager& _selection;
    const AppHotkeysSettings& _hotkeys;
    ReplySpeechPlayer* const _speech;
    const std::function<bool()> _panelKeyTapEnabled;
    const std::unique_ptr<AssistantAudioChunkPump> _audioChunks;
    const std::unique_ptr<SessionSelectionTracker> _sessionSelection;
    CaptureBubbleController _bubble;

    AssistantInputCoordinator _input;

    Drive _drive = Drive::freeTalk;
    std::optional<QString> _targetAppName;
    std::vector<std::unique_ptr<os::EventMonitor>> _escapeMonitors;
    std::vector<std::unique_ptr<os::EventMonitor>> _cardChordMonitors;
    std::optional<SleepCanceller> _idleCloseTask;
    quint64 _loadGeneration = 0;
    std::optional<QString> _sessionId;
    std::vector<AssistantReply> _replies;
    int _replyIndex = 0;
    QString _lastErrorMessage;
    QString _progressHeadline;
    bool _actionBusy = false;
    std::optional<QString> _pendingHeadline;
    std::optional<std::chrono::nanoseconds> _headlineShownAt;
    std::optional<SleepCanceller> _headlineHoldTask;
    std::optional<SleepCanceller> _commitTask;
    bool _hasUncommittedSpeech = false;
    bool _networkBusy = false;
    quint64 _networkUse = 0;
    bool _commitInFlight = false;
    bool _softDismissCommit = false;
    std::optional<SleepCanceller> _longWaitHintTask;
    bool _ownTake = false;
    KeptWork _store;
    std::function<QString()> _legacyFolder;
    std::optional<KeptRequest> _kept;
    // The kept request goes while no session shows it.
    bool _backgroundSend = false;
    QString _notice;
    // The last failure of the kept request was the backend out of reach.
    bool _keptUnreachable = false;
    std::unique_ptr<Timer> _resendTimer;
    bool _resendProbing = false;
    bool _askingToDiscard = false;

    // Receiver of posted work and of the recorder's signal; destroying it drops what is queued.
    const std::unique_ptr<QObject> _mainQueue;
    // Held weakly by every callback and task, so that nothing acts on a destroyed engine.
    const std::shared_ptr<AssistantEngine*> _alive;
};

}  // namespace capture
}  // namespace tamvo
