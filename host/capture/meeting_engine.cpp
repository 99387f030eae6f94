// The meeting engine: a meeting's recording started, paused, finished or cancelled, and the
// defaults it starts with.

#include "meeting_engine.h"
#include "meeting_engine_internal.h"

#include "os/permissions.h"
#include "os/standard_dirs.h"
#include "os/user_defaults.h"

#include <QFile>

namespace tamvo {

using namespace meeting_internal;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

MeetingControl::~MeetingControl() = default;

void MeetingControl::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    if (onChanged) onChanged();
}

void MeetingControl::setDurationSeconds(int64_t seconds) {
    if (seconds == _durationSeconds) return;
    _durationSeconds = seconds;
    if (onChanged) onChanged();
}

// ---- MeetingDefaultsSettings ----------------------------------------------------------------

MeetingDefaultsSettings::MeetingDefaultsSettings(os::UserDefaults& defaults)
    : _defaults(defaults),
      _meetingType(defaults.stringValue(meetingTypeKey).value_or(QStringLiteral("general"))),
      _summaryLanguage(defaults.stringValue(summaryLanguageKey).value_or(QStringLiteral("same_as_meeting"))),
      _summaryInstructions(defaults.stringValue(summaryInstructionsKey).value_or(QString())),
      _spokenLanguageHint(defaults.stringValue(spokenLanguageHintKey).value_or(QString())) {}

void MeetingDefaultsSettings::apply(const EncodableMap& from) {
    const auto text = [&from](const QString& key) -> const EncodableValue* {
        const EncodableValue* value = from.find(key);
        return value && value->isString() ? value : nullptr;
    };
    if (const auto* v = text(QStringLiteral("meetingType")); v && !v->toString().isEmpty()) _meetingType = v->toString();
    if (const auto* v = text(QStringLiteral("summaryLanguage")); v && !v->toString().isEmpty()) _summaryLanguage = v->toString();
    if (const auto* v = text(QStringLiteral("summaryInstructions"))) _summaryInstructions = v->toString();
    if (const auto* v = text(QStringLiteral("spokenLanguageHint"))) _spokenLanguageHint = v->toString();
    persist();
}

void MeetingDefaultsSettings::persist() {
    _defaults.set(meetingTypeKey, _meetingType);
    _defaults.set(summaryLanguageKey, _summaryLanguage);
    _defaults.set(summaryInstructionsKey, _summaryInstructions);
    _defaults.set(spokenLanguageHintKey, _spokenLanguageHint);
}

// ---- MeetingEngine --------------------------------------------------------------------------

const QString MeetingEngine::logArea = QStringLiteral("meeting-engine");
const QString MeetingEngine::noMicrophoneMessage =
    QStringLiteral("No microphone is connected. Connect a microphone, then start the meeting again.");

QString MeetingEngine::defaultKeptFolder() {
    return os::StandardDirs::appSupportDir() + QStringLiteral("/kept-meetings");
}

MeetingEngine::MeetingEngine(Services services)
    : _recorder(services.recorder),
      _defaults(services.defaults),
      _permissions(services.permissions),
      _bubble(services.panels),
      _store(services.keptFolder ? services.keptFolder() : QString()),
      _legacyFolder(services.legacyKeptFolder ? std::move(services.legacyKeptFolder)
                                              : std::function<QString()>(&defaultKeptFolder)),
      _alive(std::make_shared<MeetingEngine*>(this)) {
    const Alive alive = _alive;
    _durationWatch = QObject::connect(&_recorder, &DualAudioRecorder::changed, &_recorder, [alive] {
        const auto engine = alive.lock();
        if (!engine) return;
        MeetingEngine& self = **engine;
        self.setDurationSeconds(self._recorder.durationSeconds());
        // The description beside the recording follows it every few seconds and at each bookmark.
        if (self._recorder.isRecording() && !self._starting &&
            (self._recorder.durationSeconds() - self._progressSeconds >= progressEverySeconds ||
             self._recorder.bookmarks().size() != self._progressBookmarks))
            self.writeProgress();
    });
    _systemLossWatch = QObject::connect(&_recorder, &DualAudioRecorder::systemAudioLost, &_recorder, [alive] {
        if (const auto engine = alive.lock()) (*engine)->note(QStringLiteral("Meeting · system audio lost, recording the microphone only"));
    });
    _writeFailureWatch = QObject::connect(&_recorder, &DualAudioRecorder::writeFailed, &_recorder, [alive](const QString& why) {
        if (const auto engine = alive.lock()) (*engine)->showWriteFailure(why);
    });
}

MeetingEngine::~MeetingEngine() {
    QObject::disconnect(_durationWatch);
    QObject::disconnect(_systemLossWatch);
    QObject::disconnect(_writeFailureWatch);
    _resendTimer.reset();
}

void MeetingEngine::detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const ClockGone&) {
        } catch (const std::exception& failure) {
            logError(QStringLiteral("task-failed"), {{QStringLiteral("error"), QString::fromUtf8(failure.what())}});
        }
    }(std::move(task));
}

void MeetingEngine::note(const QString& message) const { hooks.notify(message); }

void MeetingEngine::startMeeting() {
    if (!hooks.allowed()) {
        if (hooks.showDesk) hooks.showDesk();
        return;
    }
    if (hooks.formRecording && hooks.formRecording()) return;
    if (isActive() || _starting) return;
    if (_recorder.isRecording()) return;
    _starting = true;
    // The meeting's key and owner from its start: a sign-out meanwhile leaves it its account's, and
    // every upload of it, after a failure, a quit or a crash, is the same request.
    _meetingKey = KeptWork::newKey();
    _meetingOwner = hooks.owner();
    _writeFailureShown = false;
    detach(start(++_generation));
}

QCoro::Task<void> MeetingEngine::start(quint64 generation) {
    const Alive alive = _alive;
    if (_permissions.microphoneAuthorization() != os::MicrophoneAuthorization::authorized) {
        _starting = false;
        logError(QStringLiteral("mic permission denied"));
        if (hooks.showDesk) hooks.showDesk();
        _permissions.openPrivacySettings(os::PrivacyPane::microphone);
        note(QStringLiteral("Microphone permission required for Meeting"));
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await _recorder.startRecording();
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    if (alive.expired() || generation != _generation) co_return;
    _starting = false;
    if (failure) {
        logError(QStringLiteral("failed to start recording"), {{QStringLiteral("error"), *failure}});
        // The check above keeps a yes of the sound server a few seconds: a microphone unplugged
        // since is found missing only here, and the bar says so as the check would have.
        if (!_recorder.hasMicrophone()) {
            tellNoMicrophone();
            co_return;
        }
        note(QStringLiteral("Could not start meeting recording"));
        co_return;
    }
    setActive(true);
    _phase = QStringLiteral("recording");
    // A failed meeting the panel showed stays kept; the panel is this meeting's now.
    _shownKept.reset();
    _bubble.show(_recorder, _defaults.meetingType(), _defaults.summaryLanguage(),
                 MeetingBubbleController::Handlers{
                     [alive] { if (const auto e = alive.lock()) (*e)->togglePauseResume(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->_recorder.addBookmark(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->finishMeeting(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->cancelFromUser(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->retryKept(); }});
    _progressSeconds = -1;
    _progressFailed = false;
    writeProgress();
    note(QStringLiteral("Meeting · recording"));
}

void MeetingEngine::togglePauseResume() {
    // Only a running recording pauses: after a failure nothing records, and the phase must not
    // claim otherwise.
    if (!_recorder.isRecording()) return;
    if (!_recorder.isPaused()) {
        _recorder.pauseRecording();
        _phase = QStringLiteral("paused");
    } else {
        _recorder.resumeRecording();
        _phase = QStringLiteral("recording");
    }
}

void MeetingEngine::finishMeeting() {
    if (!_recorder.isRecording()) return;
    const QString meetingType = _bubble.meetingType();
    const QString summaryLanguage = _bubble.summaryLanguage();
    _phase = kPhaseProcessing;
    _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Uploading and summarizing…"));
    _bubble.publish();
    detach(finish(_generation, meetingType, summaryLanguage));
}

void MeetingEngine::cancelMeeting() {
    ++_generation;
    _askingToDiscard = false;
    if (_phase == kPhaseProcessing && _handingOver) {
        // The recording is on its way and cannot be called back: it still reaches the backend (or,
        // should that fail, is kept), and the user is told so rather than that it was discarded.
        _starting = false;
        _bubble.hide();
        setActive(false);
        _phase = kPhaseIdle;
        note(QStringLiteral("The meeting was already sent; its summary is still being made."));
        return;
    }
    // Quit, the channel's "cancel" and disarming cancel whatever records; with no recording there is
    // nothing to discard and nothing to tell the user. A meeting kept after a failed hand-off stays
    // kept: only the user's own answer discards it.
    const bool recording = isActive() || _starting || _recorder.isRecording();
    _starting = false;
    if (recording) {
        const std::optional<QString> mic = _recorder.micPath();
        _recorder.stopAndCleanUp();
        _recorder.dropFiles();
        _recorder.discardOutputFile();
        if (mic) QFile::remove(progressPath(*mic));
    }
    _shownKept.reset();
    _bubble.hide();
    setActive(false);
    _phase = kPhaseIdle;
    if (recording) note(QStringLiteral("Meeting discarded"));
}

void MeetingEngine::cancelFromUser() {
    if (!_recorder.isRecording()) {
        if (_phase == kPhaseError && _shownKept) {
            askToDiscardKept();
            return;
        }
        if (_phase == kPhaseError) {
            // A failure with nothing kept: there is nothing left to discard.
            _bubble.hide();
            _phase = kPhaseIdle;
            return;
        }
        cancelMeeting();
        return;
    }
    const int64_t seconds = _recorder.durationSeconds();
    if (seconds <= discardWithoutAskingSeconds || !confirmDiscard) {
        cancelMeeting();
        return;
    }
    // One question at a time; the recording goes on while it is open.
    if (_askingToDiscard) return;
    _askingToDiscard = true;
    const Alive alive = _alive;
    const quint64 generation = _generation;
    confirmDiscard(seconds, [alive, generation](bool discard) {
        const auto engine = alive.lock();
        if (!engine || generation != (*engine)->_generation) return;
        (*engine)->_askingToDiscard = false;
        CaptureLog::info(logArea, QStringLiteral("discard-answer"), {{QStringLiteral("discard"), discard}});
        // Finished meanwhile: the recording is on its way and no longer the question's.
        if (discard && (*engine)->_recorder.isRecording()) (*engine)->cancelMeeting();
    });
}

void MeetingEngine::tellNoMicrophone() {
    // A meeting on the bar (recording, handed over, or failed and kept) keeps it.
    if (isActive() || _starting || _phase != kPhaseIdle) return;
    const Alive alive = _alive;
    // The bar with the failure alone: nothing records, and its close puts it away.
    _bubble.show(_recorder, _defaults.meetingType(), _defaults.summaryLanguage(),
                 MeetingBubbleController::Handlers{{}, {}, {}, [alive] {
                                                       if (const auto e = alive.lock()) (*e)->cancelFromUser();
                                                   }});
    _phase = kPhaseError;
    _shownKept.reset();
    _bubble.setStatus(QStringLiteral("error"), noMicrophoneMessage);
    _bubble.publish();
    logError(QStringLiteral("no microphone"));
    note(noMicrophoneMessage);
}

}  // namespace tamvo
