#pragma once

#include "dual_audio_recorder.h"
#include "voice_engines.h"

#include "clock/clock.h"
#include "kept/kept_work.h"
#include "engine/encodable_value.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tamvo::os {
class Permissions;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {

class CapturePanelsHost;

// The meeting recorder as the native host drives it: one meeting at a time, from start until it
// is finished (handed over for the summary) or cancelled (its files deleted).
class MeetingControl {
public:
    virtual ~MeetingControl();

    bool isActive() const { return _active; }
    // Whole seconds recorded so far.
    int64_t durationSeconds() const { return _durationSeconds; }
    EngineHooks hooks;
    // Called when a meeting becomes active or ends and when the recorded seconds change, so the
    // tray's rows and status line follow.
    std::function<void()> onChanged;

    // Repeats the capture gate itself.
    virtual void startMeeting() = 0;
    virtual void finishMeeting() = 0;
    // Throws the meeting away at once.
    virtual void cancelMeeting() = 0;
    // The user asked to throw the meeting away (the panel's Esc or close, the tray's Cancel): a
    // recording of more than a few seconds is only discarded once the user confirms.
    virtual void cancelFromUser() = 0;
    // The app ends: a running meeting is finished and its files kept, to be handed over at the
    // next start. Nothing is thrown away.
    virtual void keepOnQuit() = 0;
    // The product layer is ready and a user signed in: meetings kept at an earlier quit go out.
    virtual void resumeKeptMeetings() {}
    // Meetings of the signed-in account that wait to be sent.
    virtual int64_t waitingMeetings() const { return 0; }
    // A meeting the user asked for while no microphone is connected: the meeting bar says so.
    virtual void tellNoMicrophone() {}

protected:
    void setActive(bool active);
    void setDurationSeconds(int64_t seconds);

private:
    bool _active = false;
    int64_t _durationSeconds = 0;
};

// What a meeting summary should be like, as the signed-in user set it; kept in user defaults.
class MeetingDefaultsSettings {
public:
    static inline const QString meetingTypeKey = QStringLiteral("tamvo.meeting.defaultType");
    static inline const QString summaryLanguageKey = QStringLiteral("tamvo.meeting.defaultSummaryLanguage");
    static inline const QString summaryInstructionsKey = QStringLiteral("tamvo.meeting.summaryInstructions");
    static inline const QString spokenLanguageHintKey = QStringLiteral("tamvo.meeting.spokenLanguageHint");

    explicit MeetingDefaultsSettings(os::UserDefaults& defaults);

    const QString& meetingType() const { return _meetingType; }
    const QString& summaryLanguage() const { return _summaryLanguage; }
    const QString& summaryInstructions() const { return _summaryInstructions; }
    const QString& spokenLanguageHint() const { return _spokenLanguageHint; }

    // Type and language change only to non-empty texts; instructions and hint to any text.
    // Other kinds of value keep what is stored. Never fails.
    void apply(const uiengine::EncodableMap& from);
    // Writes all four values.
    void persist();

private:
    os::UserDefaults& _defaults;
    QString _meetingType;
    QString _summaryLanguage;
    QString _summaryInstructions;
    QString _spokenLanguageHint;
};

// The meeting panel's state: what it shows of the recorder and of this meeting's choices,
// published as kind "meeting" through the capture panels host at most every 150 ms while the
// recorder changes, and the panel's actions turned into the engine's callbacks. Main thread only.
class MeetingBubbleController {
public:
    static const QStringList& meetingTypes();
    static const QStringList& summaryLanguages();
    static constexpr std::chrono::milliseconds throttle{150};

    explicit MeetingBubbleController(CapturePanelsHost& host);
    ~MeetingBubbleController();
    MeetingBubbleController(const MeetingBubbleController&) = delete;
    MeetingBubbleController& operator=(const MeetingBubbleController&) = delete;

    struct Handlers {
        std::function<void()> onPauseResume;
        std::function<void()> onBookmark;
        std::function<void()> onFinish;
        std::function<void()> onCancel;
        // Sends a meeting whose hand-off failed again ("retry", offered while "canRetry").
        std::function<void()> onRetry = {};
    };
    void show(DualAudioRecorder& recorder, const QString& meetingType, const QString& summaryLanguage, Handlers handlers);
    void hide();
    void publish();
    // The nine-key state map, and "canRetry": a failed hand-off can be sent again from the panel.
    uiengine::EncodableMap state() const;
    // One action of the panel.
    void handleAction(const QString& action, const uiengine::EncodableMap& arguments);

    const QString& meetingType() const { return _meetingType; }
    const QString& summaryLanguage() const { return _summaryLanguage; }
    const QString& status() const { return _status; }
    const QString& statusText() const { return _statusText; }
    bool visible() const { return _visible; }
    bool canRetry() const { return _canRetry; }
    void setStatus(const QString& status, const QString& text, bool canRetry = false);

private:
    void recorderChanged();

    CapturePanelsHost& _host;
    QString _meetingType = QStringLiteral("general");
    QString _summaryLanguage = QStringLiteral("same_as_meeting");
    QString _status = QStringLiteral("recording");
    QString _statusText;
    QPointer<DualAudioRecorder> _recorder;
    QMetaObject::Connection _updates;
    std::unique_ptr<Timer> _pending;
    bool _visible = false;
    bool _canRetry = false;
    Handlers _handlers;
    std::shared_ptr<MeetingBubbleController*> _alive;
};

// Meetings: checks that one may start, drives the dual recorder and the meeting panel, and hands
// the finished recording to the UI layer for upload and summary. Nothing recorded is lost: while
// it records, a description of the meeting sits beside its files (a recording left by a crash is
// taken up at the next start); a recording whose hand-off fails, or that is cut short by a quit, is
// kept in a folder that survives logout and sent again, by itself once the backend answers, or by
// the panel's Retry; it is thrown away only when the user says so. Every step after a wait checks
// the meeting generation, so a meeting cancelled meanwhile (or a newer one) is never touched by a
// late answer. Main thread only.
class MeetingEngine final : public MeetingControl {
public:
    struct Services {
        DualAudioRecorder& recorder;
        CapturePanelsHost& panels;
        MeetingDefaultsSettings& defaults;
        os::Permissions& permissions;
        // The folder of the store of kept work, where meetings wait to be handed over. Defaults to
        // the store's own.
        std::function<QString()> keptFolder = {};
        // Where an earlier version kept meetings, taken over into the store. Defaults to
        // defaultKeptFolder().
        std::function<QString()> legacyKeptFolder = {};
    };
    // Asks whether `seconds` of recording may be thrown away; `answer(true)` discards.
    using DiscardQuestion = std::function<void(int64_t seconds, std::function<void(bool discard)> answer)>;

    static const QString logArea;
    static constexpr std::chrono::milliseconds doneDisplay{1200};
    // A recording longer than this is discarded only after the user confirms.
    static constexpr int64_t discardWithoutAskingSeconds = 5;
    // How often kept meetings are sent again while the backend cannot be reached: at first, and
    // after this long without an answer.
    static constexpr std::chrono::milliseconds resendInterval{3000};
    static constexpr std::chrono::milliseconds slowResendInterval{10000};
    static constexpr std::chrono::milliseconds slowResendAfter{120000};
    // The description beside a recording is written again after this many more seconds.
    static constexpr int64_t progressEverySeconds = 5;
    static QString defaultKeptFolder();

    explicit MeetingEngine(Services services);
    ~MeetingEngine() override;
    MeetingEngine(const MeetingEngine&) = delete;
    MeetingEngine& operator=(const MeetingEngine&) = delete;

    void startMeeting() override;
    void finishMeeting() override;
    void cancelMeeting() override;
    void cancelFromUser() override;
    void keepOnQuit() override;
    void togglePauseResume();
    // Takes up recordings a crash left behind, then hands every kept meeting to the product
    // layer, oldest first; one that fails stays kept (and the rest wait behind it).
    QCoro::Task<void> uploadKeptMeetings();
    // Runs uploadKeptMeetings() on its own.
    void resumeKeptMeetings() override;
    int64_t waitingMeetings() const override;
    void tellNoMicrophone() override;
    static const QString noMicrophoneMessage;

    // Without it, a long recording is discarded without a question.
    DiscardQuestion confirmDiscard;
    // The same for a meeting that was recorded but has not reached the backend.
    DiscardQuestion confirmDiscardKept;
    // A discard question is open.
    bool askingToDiscard() const { return _askingToDiscard; }
    // Kept meetings are sent again by themselves, the backend being out of reach.
    bool resending() const { return static_cast<bool>(_resendTimer); }

    const QString& phase() const { return _phase; }
    quint64 generation() const { return _generation; }
    // A meeting records now (also while paused): reply speech stays silent meanwhile, since the
    // system audio capture would record it.
    bool recording() const { return _recorder.isRecording(); }
    MeetingBubbleController& bubble() { return _bubble; }
    DualAudioRecorder& recorder() { return _recorder; }

private:
    using Alive = std::weak_ptr<MeetingEngine*>;
    static void detach(QCoro::Task<void> task);

    QCoro::Task<void> start(quint64 generation);
    QCoro::Task<void> finish(quint64 generation, QString meetingType, QString summaryLanguage);
    // The outcome of one delivery of a kept meeting: the backend's answer when it arrived, else
    // why not.
    struct Sent {
        KeptDelivery delivery = KeptDelivery::gone;
        std::optional<uiengine::EncodableMap> result;
        QString failure;
    };
    QCoro::Task<Sent> send(QString key, KeptOwner owner);
    // The meeting is stored: follows it until its summary is made, and says so where the user looks
    // (`shown`: on the panel of `generation`). `keptText` says how much a failed write left.
    QCoro::Task<void> followSummary(quint64 generation, uiengine::EncodableMap stored, bool shown, QString keptText);
    // A write of the running recording's audio failed: said at once on the bar and in a note, with
    // how much of it is kept.
    void showWriteFailure(const QString& why);
    void sayWriteFailure(const QString& text);
    // The panel shows `description` and, when `kept` names a kept meeting, offers its Retry;
    // `resends` says that it is sent again by itself.
    void showFailure(const QString& description, const std::optional<QString>& kept, bool resends);
    static void deleteTake(const MeetingTake& take);
    void note(const QString& message) const;
    // What the product layer needs of a meeting besides its files.
    struct Handoff {
        QString meetingType;
        QString summaryLanguage;
        QString summaryInstructions;
        QString spokenLanguageHint;
        int64_t durationSeconds = 0;
        QList<double> bookmarks;
    };
    Handoff currentHandoff(const QString& meetingType, const QString& summaryLanguage) const;
    // The description of a meeting's files (plain names in the description's own folder).
    static QJsonObject describe(const QString& micName, const std::optional<QString>& systemName, const Handoff& handoff);
    static Handoff handoffOf(const QJsonObject& description);
    // A plain file name inside the folder: a description never points elsewhere.
    static bool plainName(const QString& name);
    // Keeps the take in the store under `key` for `owner`, its files moved in; the key, or none
    // when it could not (the files then stay where they were).
    std::optional<QString> keep(const MeetingTake& take, const Handoff& handoff, const QString& key, const KeptOwner& owner);
    // The description of the running recording, beside its files, written anew.
    void writeProgress();
    // The description beside the recording whose microphone file is `micPath`.
    static QString progressPath(const QString& micPath);
    // Keeps the recordings a crash left in the recorder's folder.
    void adoptLeftRecordings();
    // Takes the meetings an earlier version kept in its own folder into the store.
    void takeOverLegacyMeetings();
    // The panel's Retry of the failed meeting it shows.
    void retryKept();
    // The panel's question about the failed meeting it shows.
    void askToDiscardKept();
    void discardKept(const QString& description);
    // Starts or stops sending the kept meetings again by themselves.
    void resendWhenReachable(bool resend);

    DualAudioRecorder& _recorder;
    MeetingDefaultsSettings& _defaults;
    os::Permissions& _permissions;
    MeetingBubbleController _bubble;
    QString _phase = QStringLiteral("idle");
    quint64 _generation = 0;
    // A start task is between its gates and the recording.
    bool _starting = false;
    // The take being handed over and what goes with it, while the finish task runs.
    std::optional<std::pair<MeetingTake, Handoff>> _handingOver;
    QString _handingOverKey;
    // The running meeting's key and owner, from its start.
    QString _meetingKey;
    KeptOwner _meetingOwner;
    // The key of the kept meeting whose failed hand-off the panel shows.
    std::optional<QString> _shownKept;
    // The kept meeting being sent now, and one the user discarded while it was being sent.
    std::optional<QString> _uploadingKey;
    std::optional<QString> _discardWhenSent;
    // The user asked for the next kept upload (the panel's Retry): its failure is shown.
    bool _retryAsked = false;
    KeptWork _store;
    std::function<QString()> _legacyFolder;
    bool _askingToDiscard = false;
    bool _uploadingKept = false;
    std::unique_ptr<Timer> _resendTimer;
    std::chrono::nanoseconds _resendSince{0};
    bool _resendSlow = false;
    // What the description beside the running recording last said.
    int64_t _progressSeconds = -1;
    qsizetype _progressBookmarks = 0;
    // The description beside the recording could not be written; a write failure was said.
    bool _progressFailed = false;
    bool _writeFailureShown = false;
    QMetaObject::Connection _writeFailureWatch;
    QMetaObject::Connection _durationWatch;
    QMetaObject::Connection _systemLossWatch;
    std::shared_ptr<MeetingEngine*> _alive;
};

}  // namespace tamvo
