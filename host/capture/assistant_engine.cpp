#include "assistant_engine.h"

#include "capture_system_log.h"
#include "reply_speech_player.h"
#include "text_selection_manager.h"
#include "voice_recorder.h"

#include "app_hotkeys_settings.h"
#include "capture_log.h"
#include "key_chord.h"
#include "product_bridge.h"

#include "os/event_tap.h"
#include "os/user_defaults.h"
#include "os/workspace.h"

#include <QMetaObject>

#include <algorithm>

namespace tamvo::capture {

namespace {

const QString kAssistantRecording = QStringLiteral("recording");
const QString kAssistantTyping = QStringLiteral("typing");
const QString kAssistantLoading = QStringLiteral("loading");
const QString kAssistantShowingReply = QStringLiteral("showingReply");
const QString kAssistantError = QStringLiteral("error");
const QString kAssistantArea = QStringLiteral("assistant");
const QString kAssistantLabel = QStringLiteral("Tamvo");

constexpr quint16 kAssistantEscKey = os::KeyCodes::escape;

void assistantLog(const QString& text) { qCInfo(lcCapture).noquote() << QStringLiteral("AssistantEngine: ") + text; }

std::optional<QString> assistantNonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

const QString AssistantEngine::interruptedMessage = QStringLiteral("Microphone was interrupted.");
const QString AssistantEngine::tooShortMessage = QStringLiteral("Too short — speak a bit longer.");
const QString AssistantEngine::recoveredMessage = QStringLiteral("Microphone recovered — try Assistant again.");
const QString AssistantEngine::stoppedMessage = QStringLiteral("Microphone stopped — try Assistant again.");
const QString AssistantEngine::finishingNote = QStringLiteral("Finishing… Esc again to cancel");
const QString AssistantEngine::stillWorkingHeadline = QStringLiteral("Still working");
const QString AssistantEngine::didNotCatchMessage = QStringLiteral("I didn't catch that. Try again, a little closer to the microphone.");
const QString AssistantEngine::noMicrophoneNotice =
    QStringLiteral("No microphone is connected. Type your request, or connect a microphone to speak it.");

AssistantEngine::AssistantEngine(Services services)
    : tamvo::AssistantControl(services.recorder, services.eventTap, services.permissions),
      _recorder(services.recorder),
      _eventTap(services.eventTap),
      _workspace(services.workspace),
      _defaults(services.defaults),
      _selection(services.selection),
      _hotkeys(services.hotkeys),
      _speech(services.speech),
      _panelKeyTapEnabled(std::move(services.panelKeyTapEnabled)),
      _audioChunks(std::make_unique<AssistantAudioChunkPump>()),
      _sessionSelection(std::make_unique<SessionSelectionTracker>(services.selection, services.eventTap)),
      _bubble(services.bubbleHosts),
      _input(services.eventTap, services.defaults),
      _store(services.keptFolder ? services.keptFolder() : QString()),
      _legacyFolder(services.legacyKeptFolder ? std::move(services.legacyKeptFolder) : std::function<QString()>(&defaultKeptFolder)),
      _mainQueue(std::make_unique<QObject>()),
      _alive(std::make_shared<AssistantEngine*>(this)) {
    const Alive alive = _alive;
    _input.shouldInterceptKeys = [alive] {
        const auto engine = alive.lock();
        return engine && (*engine)->shouldInterceptKeys();
    };
    _input.onSwitchToTyping = [alive](const QString& text) {
        withEngine(alive, [&text](AssistantEngine& engine) { engine.enterTyping(text); });
    };
    _input.panelKeyTapEnabled = _panelKeyTapEnabled;
    _sessionSelection->onPartsChanged = [alive](int) {
        withEngine(alive, [](AssistantEngine& engine) { engine.refreshBubble(); });
    };
    // Every engine that shares the recorder hears its interruptions; each acts on its own take only.
    QObject::connect(&_recorder, &VoiceRecorder::interrupted, _mainQueue.get(), [alive] {
        withEngine(alive, [](AssistantEngine& engine) { engine.handleInterruption(); });
    });
    _recorder.onSpeechDetected = nullptr;
}

AssistantEngine::~AssistantEngine() {
    if (_idleCloseTask) _idleCloseTask->cancel();
    if (_commitTask) _commitTask->cancel();
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    if (_headlineHoldTask) _headlineHoldTask->cancel();
    if (_ownTake) _recorder.onPCMChunk = nullptr;
}

// --- tasks ----------------------------------------------------------------------------------

void AssistantEngine::post(std::function<void(AssistantEngine&)> work) {
    const Alive alive = _alive;
    QMetaObject::invokeMethod(
        _mainQueue.get(), [alive, work = std::move(work)] { withEngine(alive, work); }, Qt::QueuedConnection);
}

void AssistantEngine::detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const ClockGone&) {
        } catch (const std::exception& failure) {
            assistantLog(QStringLiteral("task failed (%1)").arg(QString::fromUtf8(failure.what())));
        }
    }(std::move(task));
}

void AssistantEngine::withEngine(const Alive& alive, const std::function<void(AssistantEngine&)>& action) {
    if (const auto engine = alive.lock()) action(**engine);
}

// --- state ----------------------------------------------------------------------------------

uiengine::EncodableMap AssistantEngine::snapshot() const {
    return uiengine::EncodableMap{{QStringLiteral("mode"), QStringLiteral("assistant")},
                                  {QStringLiteral("state"), state()},
                                  {QStringLiteral("presetLabel"), kAssistantLabel},
                                  {QStringLiteral("selectionCount"), static_cast<int64_t>(_sessionSelection->parts().size())},
                                  {QStringLiteral("replyCount"), static_cast<int64_t>(_replies.size())}};
}

void AssistantEngine::storeInputMode(AssistantInputMode mode) {
    _input.mode = mode;
    _defaults.set(AssistantPreferenceStore::lastInputModeKey, assistantInputModeRawValue(mode));
}

void AssistantEngine::stopSpeech() {
    if (_speech) _speech->stop();
}

bool AssistantEngine::readyForCapture() {
    if (hooks.allowed()) return true;
    if (hooks.showDesk) hooks.showDesk();
    return false;
}

bool AssistantEngine::recorderBusyElsewhere() const { return _recorder.isRecording() && !_ownTake; }

void AssistantEngine::endTakeOnRecorder(const QString& reason) {
    // Once the take ended the recorder may already serve the other engine.
    if (!_ownTake) return;
    _ownTake = false;
    _recorder.hardResetEngine(reason);
}

QString AssistantEngine::speakNote() const {
    const keltrig::KeyChord& chord = _hotkeys.agentStart();
    const QString send = chord.isEmpty() ? voiceGestureSymbol(gesture) : chord.display();
    return QStringLiteral("Tamvo · speak · ") + send + QStringLiteral(" to send · Tab to type");
}

// --- the gesture detector -------------------------------------------------------------------

void AssistantEngine::armDetector() {
    if (const auto modifier = AppHotkeysSettings::gestureModifier(_hotkeys.agentStart())) {
        gesture = *modifier;
    } else if (!doubleTapEnabled) {
        detector().stop();
        return;
    }
    startDetector();
}

namespace {

// A detector callback that runs `work` on a later turn, while the engine lives.
template <typename Post>
OptionHoldDetector::Callback assistantLater(const std::weak_ptr<AssistantEngine*>& alive, Post post,
                                            std::function<void(AssistantEngine&)> work) {
    return [alive, post, work = std::move(work)] {
        if (const auto engine = alive.lock()) post(**engine, work);
    };
}

}  // namespace

void AssistantEngine::startDetector() {
    detector().setPrimaryModifier(gesture);
    const auto post = [](AssistantEngine& engine, const std::function<void(AssistantEngine&)>& work) { engine.post(work); };
    detector().start(assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.beginOrResume(Drive::hold)); }),
                     assistantLater(_alive, post,
                                    [](AssistantEngine& e) {
                                        if (e._drive == Drive::hold && e.state() == kAssistantRecording) detach(e.finish());
                                    }),
                     assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.handleDoubleTap()); }),
                     [] {});
}

void AssistantEngine::recover() {
    if (state() == kAssistantRecording) {
        if (!_recorder.isRecording()) {
            fail(_recorder.wasInterrupted() ? recoveredMessage : stoppedMessage);
            return;
        }
    } else {
        _recorder.recoverAfterDeviceChange();
    }
    if (const auto modifier = AppHotkeysSettings::gestureModifier(_hotkeys.agentStart())) {
        gesture = *modifier;
    } else if (!doubleTapEnabled) {
        detector().stop();
        return;
    }
    // The gesture may have changed above; the detector must watch the one the notes name.
    detector().setPrimaryModifier(gesture);
    const auto post = [](AssistantEngine& engine, const std::function<void(AssistantEngine&)>& work) { engine.post(work); };
    detector().forceRestart(
        assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.beginOrResume(Drive::hold)); }),
        assistantLater(_alive, post,
                       [](AssistantEngine& e) {
                           if (e._drive == Drive::hold && e.state() == kAssistantRecording) detach(e.finish());
                       }),
        assistantLater(_alive, post, [](AssistantEngine& e) { detach(e.handleDoubleTap()); }), [] {});
}

// --- entry points ---------------------------------------------------------------------------

void AssistantEngine::startFromMenu() {
    if (state() != kEngineIdle) cancel();
    post([](AssistantEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
}

QCoro::Task<void> AssistantEngine::handleDoubleTap() {
    const QString current = state();
    if (current == kAssistantRecording) {
        if (_drive == Drive::freeTalk) co_await finish();
    } else if (current == kAssistantTyping ||
               (current == kAssistantShowingReply && _input.mode == AssistantInputMode::typing)) {
        const QString text = _bubble.model().typedText.trimmed();
        if (!text.isEmpty()) co_await submitText(text);
        else switchToVoice();
    } else if (current == kEngineIdle) {
        co_await begin(Drive::freeTalk);
    } else if (current == kAssistantShowingReply || current == kAssistantLoading || current == kAssistantError) {
        co_await resumeTake(Drive::freeTalk);
    }
}

void AssistantEngine::typeFromDock() {
    if (state() == kEngineIdle) {
        storeInputMode(AssistantInputMode::typing);
        post([](AssistantEngine& engine) { detach(engine.begin(Drive::freeTalk)); });
    } else if (state() != kAssistantLoading) {
        enterTyping(QString());
    }
}

void AssistantEngine::voiceFromDock() {
    if (state() == kAssistantRecording) {
        post([](AssistantEngine& engine) { detach(engine.finish()); });
        return;
    }
    if (state() == kAssistantLoading) return;
    storeInputMode(AssistantInputMode::voice);
    if (state() == kAssistantTyping) switchToVoice();
    else post([](AssistantEngine& engine) { detach(engine.beginOrResume(Drive::freeTalk)); });
}

// --- starting -------------------------------------------------------------------------------

QCoro::Task<void> AssistantEngine::begin(Drive drive) {
    const Alive alive = _alive;
    // A typed request needs neither the microphone nor the capture permissions; a spoken one with
    // no microphone at all is offered the composer, which says why.
    const bool typing = drive == Drive::freeTalk && preferTypingForFreeTalk();
    const bool voice = !typing && hooks.allowed();
    const bool noMicrophone = !typing && !voice && hooks.typingOk() && !hooks.hasMicrophone();
    if (typing ? !hooks.typingOk() : (!voice && !noMicrophone)) {
        if (hooks.showDesk) hooks.showDesk();
        co_return;
    }
    if (hooks.formRecording && hooks.formRecording()) co_return;
    if (state() != kEngineIdle) co_return;
    // The recorder is shared: while the other engine's take is live it is not ours to restart.
    if (voice && recorderBusyElsewhere()) {
        assistantLog(QStringLiteral("not starting — the recorder is busy with another take"));
        co_return;
    }

    rememberTargetApp();
    _lastErrorMessage.clear();
    clearSession();
    _notice.clear();

    _drive = drive;
    installEscape();

    // The UI layer opens its live connection for the session before the take asks to stream on
    // it: a take that asked first would lose its stream to the session's connection.
    detach(openSession(_loadGeneration));
    if (_kept && _kept->spoken()) {
        showKeptTake();
        co_return;
    }
    if (typing || noMicrophone) {
        if (noMicrophone) _notice = noMicrophoneNotice;
        enterTyping(QString());
        co_return;
    }

    const bool started = co_await startVoiceRecording();
    if (alive.expired()) co_return;
    if (!started) {
        if (state() == kEngineIdle) ProductBridge::closeAssistant();
        co_return;
    }
    takeStarted(drive);
}

QCoro::Task<void> AssistantEngine::beginOrResume(Drive drive) {
    const QString current = state();
    // A new session checks for itself what it may start.
    if (current == kEngineIdle) {
        co_await begin(drive);
        co_return;
    }
    if (!readyForCapture()) co_return;
    if (current == kAssistantShowingReply || current == kAssistantLoading || current == kAssistantError)
        co_await resumeTake(drive);
}

QCoro::Task<void> AssistantEngine::resumeTake(Drive drive) {
    const Alive alive = _alive;
    if (recorderBusyElsewhere()) {
        assistantLog(QStringLiteral("not resuming — the recorder is busy with another take"));
        co_return;
    }
    _drive = drive;
    stopSpeech();
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_longWaitHintTask) _longWaitHintTask->cancel();
    _longWaitHintTask.reset();
    removeMonitors();

    if (state() == kAssistantLoading) {
        if (_commitTask) _commitTask->cancel();
        _commitTask.reset();
        QString reason = QStringLiteral("hold-resume");
        if (_commitInFlight) {
            // The commit already sent is answered into a generation nobody waits for.
            ++_loadGeneration;
            _hasUncommittedSpeech = false;
            _softDismissCommit = false;
            reason = QStringLiteral("hold-resume-after-commit-started");
        }
        CaptureLog::info(kAssistantArea, QStringLiteral("defer-commit"), {{QStringLiteral("reason"), reason}});
    }

    if (drive == Drive::freeTalk && preferTypingForFreeTalk()) {
        enterTyping(QString());
        co_return;
    }
    if (_recorder.isRecording()) {
        try {
            (void)_recorder.stop();
        } catch (const VoiceRecorderError&) {
        }
        _ownTake = false;
    }

    const bool started = co_await startVoiceRecording();
    if (alive.expired() || !started) co_return;
    takeStarted(drive);
}

void AssistantEngine::takeStarted(Drive drive) {
    _sessionSelection->start();
    if (drive == Drive::freeTalk) {
        installFreeTalkStop();
        installVoiceKeyInterceptor();
        hooks.notify(speakNote());
    }
    refreshBubble();
    reportState();
}

void AssistantEngine::rememberTargetApp() {
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    if (!front || front->bundleIdentifier == _workspace.currentApplication().bundleIdentifier) return;
    _selection.sourceAppPID = front->pid;
    _selection.sourceBundleID = assistantNonEmpty(front->bundleIdentifier);
    _targetAppName = assistantNonEmpty(front->localizedName);
}

// --- monitors -------------------------------------------------------------------------------

void AssistantEngine::installEscape() {
    removeEscape();
    const Alive alive = _alive;
    // Esc is the panel's while its keyboard tap runs (the user is typing there).
    const auto panelHasKeys = [alive] {
        const auto engine = alive.lock();
        return engine && (*engine)->_panelKeyTapEnabled && (*engine)->_panelKeyTapEnabled();
    };
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    if (auto global = _eventTap.addGlobalMonitor(keyDowns, [alive, panelHasKeys](const os::InputEvent& event) {
            if (panelHasKeys() || event.keyCode != kAssistantEscKey) return;
            withEngine(alive, [](AssistantEngine& engine) { engine.cancel(); });
        }))
        _escapeMonitors.push_back(std::move(global));
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive, panelHasKeys](const os::InputEvent& event) {
            if (panelHasKeys() || event.keyCode != kAssistantEscKey) return true;
            withEngine(alive, [](AssistantEngine& engine) { engine.cancel(); });
            return false;
        }))
        _escapeMonitors.push_back(std::move(local));
}

void AssistantEngine::removeEscape() { _escapeMonitors.clear(); }

void AssistantEngine::installFreeTalkStop() {
    removeMonitors();
    installChordStop();
    const Alive alive = _alive;
    installGestureReleaseWatch(
        [alive] {
            const auto engine = alive.lock();
            return engine && (*engine)->state() == kAssistantRecording;
        },
        [alive] {
            const auto engine = alive.lock();
            return engine ? voiceGestureEventFlag((*engine)->gesture) : quint64(0);
        },
        [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.post([](AssistantEngine& e) { detach(e.finish()); }); }); });
}

void AssistantEngine::installChordStop() {
    const Alive alive = _alive;
    VoiceEngine::installChordStop(_hotkeys.agentStart(), [alive] {
        withEngine(alive, [](AssistantEngine& engine) { engine.post([](AssistantEngine& e) { detach(e.finish()); }); });
    });
}

void AssistantEngine::removeMonitors() {
    chordStop().stop();
    removeGestureReleaseWatch();
    removeVoiceKeyMonitors();
}

// --- the idle close -------------------------------------------------------------------------

void AssistantEngine::startIdleCloseTimer() {
    if (_idleCloseTask) _idleCloseTask->cancel();
    const SleepCanceller cancel;
    _idleCloseTask = cancel;
    detach(idleClose(_alive, cancel));
}

QCoro::Task<void> AssistantEngine::idleClose(Alive alive, SleepCanceller cancel) {
    co_await clock().sleepFor(firstSpeechTimeout, cancel);
    const auto engine = alive.lock();
    if (!engine || cancel.isCancelled()) co_return;
    AssistantEngine& self = **engine;
    if (self.state() != kAssistantLoading) co_return;
    // A commit on its way is never sent again nor dismissed from here: its answer closes the turn.
    if (self._commitInFlight) co_return;
    if (self._hasUncommittedSpeech) self.scheduleCommit(self._loadGeneration);
    // A request on its way is never given up for taking long: its send ends it, well or not.
    else if (self._replies.empty() && !self._kept) self.cancel();
}

// --- the bubble -----------------------------------------------------------------------------

void AssistantEngine::refreshBubble() {
    const QString& current = state();
    if (current == kEngineIdle) return;
    if (current == kAssistantShowingReply) installCardChords();
    else removeCardChords();

    CaptureBubbleContent content;
    if (current == kAssistantRecording || current == kAssistantTyping) content.phase = VoiceBubblePhase::listening();
    else if (current == kAssistantLoading) content.phase = VoiceBubblePhase::loading();
    else if (current == kAssistantShowingReply) content.phase = VoiceBubblePhase::reply();
    else if (current == kAssistantError) content.phase = VoiceBubblePhase::error(_lastErrorMessage);
    else return;

    content.label = kAssistantLabel;
    content.isAssistant = true;
    content.selectionPartCount = static_cast<int>(_sessionSelection->parts().size());
    content.isHold = false;
    content.latchOpen = false;
    content.latchIndex = 1;
    content.latchCount = 0;
    content.replies = _replies;
    content.replyIndex = _replyIndex;
    content.isRecordingTake = current == kAssistantRecording;
    content.inputMode = _input.mode;
    content.cardActionsEnabled = current != kAssistantRecording && current != kAssistantLoading && !_actionBusy;
    content.progressHeadline = _progressHeadline;
    if (current == kAssistantRecording || current == kAssistantTyping) content.notice = _notice;

    const Alive alive = _alive;
    content.onTap = [alive] {
        withEngine(alive, [](AssistantEngine& engine) {
            if (engine.state() == kAssistantRecording) engine.post([](AssistantEngine& e) { detach(e.finish()); });
            else if (engine.state() == kAssistantError) engine.cancel();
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
    const bool waiting = _kept && ((current == kAssistantTyping && !_notice.isEmpty()) ||
                                   (current == kAssistantError && _kept->spoken()));
    if (waiting) content.onRetry = [alive] { withEngine(alive, [](AssistantEngine& engine) { engine.retryKept(); }); };
    _bubble.show(_recorder, std::move(content));
}

// --- cancel, errors, interruption -----------------------------------------------------------

void AssistantEngine::cancel() {
    if (state() == kAssistantError && _kept && _kept->spoken()) {
        askToDiscardKept();
        return;
    }
    if (state() != kAssistantLoading || !_networkBusy || _softDismissCommit) {
        hardCancel();
        return;
    }
    // The call in flight finishes; a second Esc ends the session at once.
    _softDismissCommit = true;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    CaptureLog::info(kAssistantArea, QStringLiteral("soft-dismiss"), {{QStringLiteral("reason"), QStringLiteral("commit-in-flight")}});
    hooks.notify(finishingNote);
    if (_progressHeadline.isEmpty()) presentHeadline(QStringLiteral("Finishing"));
    refreshBubble();
}

void AssistantEngine::clearSession() {
    _sessionId.reset();
    _replies.clear();
    _replyIndex = 0;
    _actionBusy = false;
    _hasUncommittedSpeech = false;
    _networkBusy = false;
    _commitInFlight = false;
    _softDismissCommit = false;
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();
    clearProgress();
}

void AssistantEngine::hardCancel() {
    ++_loadGeneration;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    stopSpeech();
    removeMonitors();
    removeEscape();

    _recorder.onPCMChunk = nullptr;
    _audioChunks->cancel();
    endTakeOnRecorder(QStringLiteral("cancel"));
    _sessionSelection->cancel();
    // After the tracker's cancel: its change notice refreshes the bubble, which in "showingReply"
    // would install the chords again.
    removeCardChords();

    clearSession();
    resendWhenReachable(false);
    _askingToDiscard = false;
    // The composer closes: a request that could not go stays kept as the user left it (and is
    // offered again when the composer opens next), unless they cleared it. A spoken one the
    // session still shows was kept or given up by askToDiscardKept(). A request still on its way
    // is the user's to call back: it goes.
    if (state() == kAssistantTyping && _kept && !_kept->spoken()) {
        const QString draft = _bubble.model().typedText.trimmed();
        if (draft.isEmpty()) dropKept();
        else if (draft != _kept->text) keep(KeptRequest{draft, {}, _kept->parts});
    } else if (state() != kAssistantError && state() != kAssistantTyping) {
        dropKept();
    }
    _notice.clear();

    _bubble.model().setDraft({});
    storeInputMode(AssistantInputMode::voice);

    ProductBridge::closeAssistant();
    _bubble.hide();
    changeState(kEngineIdle);

    // Back to the application the user came from.
    if (const std::optional<os::RunningApplication>& previous = _selection.lastForeignApp())
        _workspace.activate(previous->pid, true);
    reportState();
}

void AssistantEngine::endFailedTurn() {
    ++_loadGeneration;
    if (_idleCloseTask) _idleCloseTask->cancel();
    _idleCloseTask.reset();
    if (_commitTask) _commitTask->cancel();
    _commitTask.reset();
    _hasUncommittedSpeech = false;
    _networkBusy = false;
    _commitInFlight = false;
    _softDismissCommit = false;

    stopSpeech();
    removeMonitors();
    removeCardChords();
    // The Esc monitors stay, so that Esc closes the error at once.

    endTakeOnRecorder(QStringLiteral("cancel"));
    _recorder.onPCMChunk = nullptr;
    _audioChunks->cancel();
    _sessionSelection->cancel();
}

void AssistantEngine::fail(const QString& message) {
    endFailedTurn();
    const quint64 generation = _loadGeneration;
    _lastErrorMessage = message;
    clearProgress();
    changeState(kAssistantError);
    refreshBubble();
    hooks.notify(message);
    reportState();

    detach(closeAfterFailure(_alive, generation));
}

QCoro::Task<void> AssistantEngine::closeAfterFailure(Alive alive, quint64 generation) {
    // Not stored and never cancelled: the state and generation checks stand in for a cancel.
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(failureDisplay, uncancelled);
    const auto engine = alive.lock();
    if (!engine) co_return;
    AssistantEngine& self = **engine;
    // A newer error shows for its own full time.
    if (self.state() != kAssistantError || self._loadGeneration != generation) co_return;
    // A spoken request that could not go stays on screen until it goes or the user gives it up.
    if (self._kept && self._kept->spoken()) co_return;
    if (!self._replies.empty()) {
        co_await self.restoreReplyListen();
        co_return;
    }
    ProductBridge::closeAssistant();
    self.removeEscape();
    self.removeCardChords();
    self._bubble.hide();
    self.changeState(kEngineIdle);
    self.reportState();
}

void AssistantEngine::handleInterruption() {
    post([](AssistantEngine& engine) {
        // Only a take of this engine that is still recording was cut.
        if (engine.state() == kAssistantRecording && engine._ownTake) engine.fail(interruptedMessage);
    });
}

// --- typed input ----------------------------------------------------------------------------

bool AssistantEngine::shouldInterceptKeys() const {
    return state() == kAssistantRecording && _drive == Drive::freeTalk;
}

}  // namespace tamvo::capture
