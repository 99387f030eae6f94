#pragma once

#include "capture_bubble.h"
#include "picker_input_interceptor.h"
#include "preset_picker_panel.h"
#include "session_selection_tracker.h"
#include "text_selection_manager.h"
#include "voice_engines.h"

#include "clock/clock.h"
#include "os/workspace.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::os {
class ActiveEventTap;
class EventMonitor;
class EventTap;
class Permissions;
class Screens;
}  // namespace tamvo::os

namespace tamvo {

class AppHotkeysSettings;
class TextSelectionManager;

// Dictation, one take at a time: a gesture, the menu, a chord or the picker starts a take that
// records the microphone; the end of the take hands the WAV to the UI layer for transcription
// and the preset's rewrite, and the returned text is pasted at the cursor of the application
// that was in front when the take began. The take's progress shows in the dictate bubble and
// every state change is reported. During the first moments of a free-talk take the preset latch
// lets the arrow and digit keys switch the take's preset. Main thread only.
//
// The shared recorder is touched only for this engine's own take: a take never starts while the
// recorder is live with another one, and a cancel or failure resets the recorder only while the
// take it ends still owns it.
class DictateEngine final : public DictateControl {
public:
    struct Services {
        VoiceRecorder& recorder;
        os::EventTap& eventTap;
        os::Permissions& permissions;
        // Which application is in front when a take begins.
        os::Workspace& workspace;
        // Where the preset picker goes.
        os::Screens& screens;
        TextSelectionManager& selection;
        CaptureBubbleHosts& bubbleHosts;
        // The dictation start chord.
        const AppHotkeysSettings& hotkeys;
        // The picker's window; empty for the frameless Qt window.
        PresetPickerPanel::ViewFactory pickerView = {};
    };

    // How a take ends: `freeTalk` runs until the user ends it, `hold` while the gesture modifier
    // stays down after a tap.
    enum class Drive { freeTalk, hold };

    // Where the text of a take goes: a field of this application that had the keyboard when the
    // take began, else the other application's window that was in front (or last in front). When
    // one of our windows had the keyboard on a control that takes no text, nowhere: the text waits
    // in the bubble.
    struct TakeTarget {
        bool ownField = false;
        QPointer<QObject> field;
        std::optional<os::RunningApplication> application;
        bool waits = false;
    };
    // Text that went nowhere, held by the bubble with Copy and "Paste here".
    struct Held {
        QString text;
        QString message;
    };

    static constexpr std::chrono::milliseconds presetLatchMaxDuration{12000};
    static constexpr std::chrono::milliseconds presetLatchSpeechGrace{350};
    static constexpr std::chrono::milliseconds presetLatchCheckInterval{80};
    static constexpr std::chrono::milliseconds successDisplay{900};
    static constexpr std::chrono::milliseconds failureDisplay{8000};
    // 16 kHz mono 16-bit after a 44-byte header: 32,000 bytes a second.
    static constexpr qsizetype wavHeaderBytes = 44;
    static constexpr qsizetype minimumSalvageBytes = 1645;
    static constexpr qsizetype minimumSentBytes = 1645;
    static constexpr qsizetype minimumSentPCMBytes = 11200;

    static const QString interruptedMessage;
    static const QString noWordsMessage;
    static const QString unconfirmedMessage;
    static const QString presetsLoadingMessage;
    static const QString noPresetsMessage;
    static const QString silenceMessage;
    static const QString signedOutMessage;
    static const QString recoveredMessage;
    static const QString stoppedMessage;
    // What the bubble says over held text.
    static const QString clickIntoFieldMessage;
    static const QString movedOnMessage;
    static const QString copiedMessage;
    static const QString notPastedHereMessage;
    static const QString noMicrophoneMessage;

    // The main-row digit keys of the latch: virtual key code to slot.
    static const std::map<quint16, int>& latchDigitKeys();

    explicit DictateEngine(Services services);
    ~DictateEngine() override;
    DictateEngine(const DictateEngine&) = delete;
    DictateEngine& operator=(const DictateEngine&) = delete;

    void armDetector() override;
    void recover() override;
    void cancel(bool restoreHome) override;
    void cancelFor(const QString& reason) override;
    void startFromMenu() override;
    void startDictate(const QString& presetId) override;
    void finishFromMenu() override;

    // Takes a failed send kept on disk by an earlier run back, to be sent again by themselves;
    // their text goes to the clipboard, since the window they were meant for is gone.
    void restoreKeptTakes() override;
    // The takes waiting to be sent again, oldest first.
    std::vector<QString> keptTakeIds() const;

    // After a take ends, a tap that begins this soon is the rest of the gesture that ended it.
    static constexpr std::chrono::milliseconds stopGestureRest{400};
    // A take that begins while the bubble shows an earlier one gives the bubble this long to show
    // the new take before the start asks other processes (the microphone, the accessibility bus).
    static constexpr std::chrono::milliseconds bubbleFirstFrames{34};
    // How often a kept take is tried again while the server does not answer.
    static constexpr std::chrono::milliseconds resendInterval{3000};

    // The presets in picker order: slotted ones by slot, then the others by name.
    std::vector<CapturePreset> orderedPresets() const;

    Drive drive() const { return _drive; }
    bool latchOpen() const { return _latchOpen; }
    const QString& lastErrorMessage() const { return _lastErrorMessage; }
    const std::optional<QByteArray>& lastRetryWav() const { return _lastRetryWav; }
    const std::optional<QString>& targetAppName() const { return _targetAppName; }
    const TakeTarget& target() const { return _target; }
    // The text the bubble holds, when it holds some (shown, or waiting for the take on screen).
    const std::optional<Held>& held() const { return _held; }
    // Says on the bubble that no microphone is connected: the tray's Dictate without one.
    void tellNoMicrophone() override;
    quint64 generation() const { return _generation; }
    // The recorder's take is this engine's.
    bool ownsTake() const { return _ownTake; }
    const CaptureBubbleController& bubble() const { return _bubble; }
    const PresetPickerPanel& picker() const { return _picker; }
    const SessionSelectionTracker& sessionSelection() const { return *_sessionSelection; }

protected:
    int selectionCount() const override;

private:
    using Alive = std::weak_ptr<DictateEngine*>;

    // Runs `work` on a later turn of the event loop, while the engine lives. Work that awaits
    // detaches a member task from there.
    void post(std::function<void(DictateEngine&)> work);
    // Lets `task` run to its end on its own; a failure it throws is logged.
    static void detach(QCoro::Task<void> task);
    // Calls `action` on the engine when it still lives.
    static void withEngine(const Alive& alive, const std::function<void(DictateEngine&)>& action);

    void startDetector();
    // A gesture's take: an idle engine returns to the home preset first.
    QCoro::Task<void> startGestureTake(Drive drive);
    // The take's keys (the latch's and Esc) from the moment its double tap is recognised, before
    // the take begins: what is pressed meanwhile is kept for it. Given back when it does not begin.
    void takeKeysEarly();
    void releaseEarlyKeys();
    QCoro::Task<void> begin(Drive drive);
    void rememberTargetApp();
    // A take for an account without presets: the user is told and shown where to make one.
    void refuseWithoutPresets();
    void refreshBubble(const std::optional<QString>& label = std::nullopt);
    // Every monitor and tap of the take; with `keepKeysTaken`, the keys taken for a take being
    // recognised stay.
    void removeMonitors(bool keepKeysTaken = false);
    void installFreeTalkStop();
    void installChordStop();
    void installEscape();
    // While a take records, Esc is taken from every window (a grab of that key, or of the whole
    // keyboard where another client holds it) so that it never reaches the application in front.
    void installEscapeTap();
    void handleInterruption();

    QCoro::Task<void> finish();
    // Sends a take: the current one, or (with `keptId`) a kept one again. A `background` send is
    // no longer the take the bubble shows: it never changes the state or the bubble, and only a
    // note tells how it ended.
    QCoro::Task<void> send(QByteArray wav, QString keptId = {}, bool background = false);
    // Keeps a take whose send failed (on disk and here) and answers its id; an id already kept
    // stays as it is.
    QString keepTake(const QString& keptId, const QByteArray& wav, const TakeTarget& target,
                     const std::optional<QString>& appLabel, const QString& presetId);
    void discardKept(const QString& id);
    void scheduleResend();
    void resendKept();
    // The bubble follows the send `sendId` of a kept take from here: the take whose failure it
    // shows is on its way again.
    void adoptSend(quint64 sendId);
    // A new take begins while an earlier one is still being sent or shown: that one goes on alone.
    void letPreviousTakeGoOn();
    void fail(const QString& message);
    // The text of a take that cannot go where it was meant to waits in the bubble: shown now when
    // its take is `onScreen` or nothing else is, else once the take on screen is done.
    void hold(const QString& text, const QString& message, bool onScreen);
    void showHeld();
    void copyHeld();
    QCoro::Task<void> pasteHeld();
    // The user still has the keyboard in `application`'s window the take was made for.
    bool stillIn(const os::RunningApplication& application) const;
    // A start that gave up after the bubble already showed it: the bubble and state go back.
    void abandonStart();
    // Back to idle at the end of a take or a failure's display: held text takes the bubble's
    // place, else it goes; the kept takes go again from here.
    void goIdle();
    // One log line with the moments of the take's way from the end of speech to the field.
    // `delivery` none: the text was held in the bubble.
    void logTiming(std::chrono::nanoseconds speechEnd, std::chrono::nanoseconds sentAt, std::chrono::nanoseconds answeredAt,
                   std::optional<std::chrono::nanoseconds> pastedAt, std::chrono::nanoseconds confirmedAt,
                   std::optional<TextSelectionManager::InsertDelivery> delivery) const;
    void retryFromError();
    // The new take of a retry that had no WAV to resend.
    QCoro::Task<void> retake(Drive drive, quint64 generation);
    // A retry that had no take to resend and could not start a new one.
    void settleAfterRefusedRetry(quint64 generation);
    static QCoro::Task<void> hideAfterFailure(Alive alive, SleepCanceller cancel);
    void endTakeOnRecorder(const QString& reason);

    void openPicker();
    void startPresetLatch();
    void endPresetLatch();
    void installLatchInterceptor();
    static QCoro::Task<void> watchLatch(Alive alive, SleepCanceller cancel);
    void handleLatchKey(quint16 code, bool isRepeat);
    void selectSlot(int slot);
    void applyPreset(const CapturePreset& preset, std::optional<int> slot);

    // The dictation chord as the user reads it: the start chord when one is set, else the
    // gesture's glyph.
    QString chordText() const;
    QString tooShortMessage() const;
    bool signedIn() const;
    static std::chrono::nanoseconds uptime();

    VoiceRecorder& _recorder;
    os::EventTap& _eventTap;
    os::Workspace& _workspace;
    TextSelectionManager& _selection;
    const AppHotkeysSettings& _hotkeys;
    const std::unique_ptr<SessionSelectionTracker> _sessionSelection;
    CaptureBubbleController _bubble;
    PresetPickerPanel _picker;
    PickerInputInterceptor _latchInterceptor;
    LatchKeyRouting _latchRouting;

    Drive _drive = Drive::freeTalk;
    std::optional<QString> _targetAppName;
    TakeTarget _target;
    std::vector<std::unique_ptr<os::EventMonitor>> _escapeMonitors;
    std::unique_ptr<os::ActiveEventTap> _escapeTap;
    quint64 _generation = 0;
    bool _ownTake = false;
    // A take was recognised and its bubble shows while its start is still under way.
    bool _starting = false;
    std::optional<Held> _held;
    bool _latchOpen = false;
    // Keys taken for a take being recognised, the latch keys pressed since (code, repeat), and
    // whether Esc was.
    bool _earlyKeys = false;
    std::vector<std::pair<quint16, bool>> _earlyKeyPresses;
    bool _earlyEscape = false;
    std::chrono::nanoseconds _latchOpenedAt{0};
    std::chrono::nanoseconds _speechEndedAt{0};
    std::optional<SleepCanceller> _latchTask;
    std::optional<SleepCanceller> _failHideTask;
    std::optional<QByteArray> _lastRetryWav;
    // The kept take behind the error bubble's Retry, if the failure kept it.
    QString _retryKeptId;
    struct Kept {
        QString id;
        QByteArray wav;
        TakeTarget target;
        std::optional<QString> appLabel;
        QString presetId;
        // Whose it is: it goes only while that account is signed in on that backend.
        KeptOwner owner;
        bool sending = false;
        // The server refused it: it waits for the user's Retry or dismissal in this run.
        bool refused = false;
        // The send under way while `sending`.
        quint64 sendId = 0;
    };
    std::vector<Kept> _kept;
    std::unique_ptr<Timer> _resendPoll;
    // The send the bubble shows; 0 while none does.
    quint64 _foregroundSend = 0;
    quint64 _sendSerial = 0;
    QString _lastErrorMessage;

    // Receiver of posted work and of the recorder's signal; destroying it drops what is queued.
    const std::unique_ptr<QObject> _mainQueue;
    // Held weakly by every callback and task, so that nothing acts on a destroyed engine.
    const std::shared_ptr<DictateEngine*> _alive;
};

}  // namespace tamvo
