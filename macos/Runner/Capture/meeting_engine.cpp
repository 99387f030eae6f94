#include "meeting_engine.h"

#include "capture_log.h"
#include "panel_hosts.h"
#include "product_bridge.h"

#include "os/permissions.h"
#include "os/standard_dirs.h"
#include "os/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tamvo {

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

// ---- MeetingBubbleController ----------------------------------------------------------------

const QStringList& MeetingBubbleController::meetingTypes() {
    static const QStringList types{QStringLiteral("general"), QStringLiteral("standup"), QStringLiteral("client_call"),
                                   QStringLiteral("brainstorming")};
    return types;
}

const QStringList& MeetingBubbleController::summaryLanguages() {
    static const QStringList languages{QStringLiteral("same_as_meeting"), QStringLiteral("en"), QStringLiteral("ar")};
    return languages;
}

MeetingBubbleController::MeetingBubbleController(CapturePanelsHost& host)
    : _host(host), _alive(std::make_shared<MeetingBubbleController*>(this)) {}

MeetingBubbleController::~MeetingBubbleController() {
    QObject::disconnect(_updates);
    _pending.reset();
    _host.meetingAction = nullptr;
}

void MeetingBubbleController::show(DualAudioRecorder& recorder, const QString& meetingType,
                                   const QString& summaryLanguage, Handlers handlers) {
    _recorder = &recorder;
    _meetingType = meetingType;
    _summaryLanguage = summaryLanguage;
    _status = QStringLiteral("recording");
    _statusText.clear();
    _handlers = std::move(handlers);
    _visible = true;

    const std::weak_ptr<MeetingBubbleController*> alive = _alive;
    _host.meetingAction = [alive](const QString& action, const EncodableMap& arguments) {
        if (const auto controller = alive.lock()) (*controller)->handleAction(action, arguments);
    };

    QObject::disconnect(_updates);
    _pending.reset();
    _updates = QObject::connect(&recorder, &DualAudioRecorder::changed, &recorder, [alive] {
        if (const auto controller = alive.lock()) (*controller)->recorderChanged();
    });
    publish();
}

void MeetingBubbleController::recorderChanged() {
    if (_pending && _pending->isActive()) return;
    const std::weak_ptr<MeetingBubbleController*> alive = _alive;
    _pending = clock().singleShot(throttle, [alive] {
        if (const auto controller = alive.lock()) (*controller)->publish();
    });
}

void MeetingBubbleController::hide() {
    _visible = false;
    QObject::disconnect(_updates);
    _updates = {};
    _pending.reset();
    _host.hide(CapturePanelsHost::meetingKind);
    _host.meetingAction = nullptr;
}

EncodableMap MeetingBubbleController::state() const {
    const DualAudioRecorder* recorder = _recorder.data();
    return EncodableMap{
        {QStringLiteral("meetingType"), _meetingType},
        {QStringLiteral("summaryLanguage"), _summaryLanguage},
        {QStringLiteral("status"), _status},
        {QStringLiteral("statusText"), _statusText},
        {QStringLiteral("paused"), recorder && recorder->isPaused()},
        {QStringLiteral("seconds"), recorder ? recorder->durationSeconds() : int64_t{0}},
        {QStringLiteral("micLevel"), recorder ? static_cast<double>(recorder->micLevel()) : 0.0},
        {QStringLiteral("systemLevel"), recorder ? static_cast<double>(recorder->systemLevel()) : 0.0},
        {QStringLiteral("systemAudio"), recorder && recorder->systemAudioLive()},
    };
}

void MeetingBubbleController::publish() {
    if (!_visible || !_recorder) return;
    _host.publish(CapturePanelsHost::meetingKind, state());
}

void MeetingBubbleController::setStatus(const QString& status, const QString& text) {
    _status = status;
    _statusText = text;
}

void MeetingBubbleController::handleAction(const QString& action, const EncodableMap& arguments) {
    if (!_visible) return;
    const bool processing = _status == QLatin1String("processing");
    if (action == QLatin1String("dismiss")) {
        // While the recording is handed over, dismissing only hides: the hand-off goes on.
        if (processing) hide();
        else if (_handlers.onCancel) _handlers.onCancel();
        return;
    }
    if (processing) return;
    if (action == QLatin1String("pause")) {
        if (_handlers.onPauseResume) _handlers.onPauseResume();
    } else if (action == QLatin1String("bookmark")) {
        if (_handlers.onBookmark) _handlers.onBookmark();
    } else if (action == QLatin1String("finish")) {
        if (_handlers.onFinish) _handlers.onFinish();
    } else if (action == QLatin1String("settings")) {
        if (const EncodableValue* type = arguments.find(QStringLiteral("meetingType"));
            type && type->isString() && meetingTypes().contains(type->toString()))
            _meetingType = type->toString();
        if (const EncodableValue* language = arguments.find(QStringLiteral("summaryLanguage"));
            language && language->isString() && summaryLanguages().contains(language->toString()))
            _summaryLanguage = language->toString();
        publish();
    }
}

// ---- MeetingEngine --------------------------------------------------------------------------

const QString MeetingEngine::logArea = QStringLiteral("meeting-engine");

namespace {

void logError(const QString& event, const CaptureLog::Fields& fields = {}) {
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), MeetingEngine::logArea, event, fields));
}

QString descriptionOf(const std::exception& error) {
    if (const auto* recorder = dynamic_cast<const DualRecorderError*>(&error)) return recorder->description();
    if (const auto* voice = dynamic_cast<const VoiceRecorderError*>(&error)) return voice->description();
    if (const auto* bridge = dynamic_cast<const ProductBridgeError*>(&error)) return bridge->localizedDescription();
    return QString::fromUtf8(error.what());
}

}  // namespace

QString MeetingEngine::defaultKeptFolder() {
    return os::StandardDirs::appSupportDir() + QStringLiteral("/kept-meetings");
}

MeetingEngine::MeetingEngine(Services services)
    : _recorder(services.recorder),
      _defaults(services.defaults),
      _permissions(services.permissions),
      _bubble(services.panels),
      _keptFolder(services.keptFolder ? std::move(services.keptFolder) : std::function<QString()>(&defaultKeptFolder)),
      _alive(std::make_shared<MeetingEngine*>(this)) {
    const Alive alive = _alive;
    _durationWatch = QObject::connect(&_recorder, &DualAudioRecorder::changed, &_recorder, [alive] {
        if (const auto engine = alive.lock()) (*engine)->setDurationSeconds((*engine)->_recorder.durationSeconds());
    });
    _systemLossWatch = QObject::connect(&_recorder, &DualAudioRecorder::systemAudioLost, &_recorder, [alive] {
        if (const auto engine = alive.lock()) (*engine)->note(QStringLiteral("Meeting · system audio lost, recording the microphone only"));
    });
}

MeetingEngine::~MeetingEngine() {
    QObject::disconnect(_durationWatch);
    QObject::disconnect(_systemLossWatch);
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
        note(QStringLiteral("Could not start meeting recording"));
        co_return;
    }
    setActive(true);
    _phase = QStringLiteral("recording");
    _failedTake.reset();
    _bubble.show(_recorder, _defaults.meetingType(), _defaults.summaryLanguage(),
                 MeetingBubbleController::Handlers{
                     [alive] { if (const auto e = alive.lock()) (*e)->togglePauseResume(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->_recorder.addBookmark(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->finishMeeting(); },
                     [alive] { if (const auto e = alive.lock()) (*e)->cancelFromUser(); }});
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
    _phase = QStringLiteral("processing");
    _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Uploading and summarizing…"));
    _bubble.publish();
    detach(finish(_generation, meetingType, summaryLanguage));
}

void MeetingEngine::deleteTake(const MeetingTake& take) {
    if (!take.micPath.isEmpty()) QFile::remove(take.micPath);
    if (take.systemPath) QFile::remove(*take.systemPath);
}

MeetingEngine::Handoff MeetingEngine::currentHandoff(const QString& meetingType, const QString& summaryLanguage) const {
    return Handoff{meetingType,
                   summaryLanguage,
                   _defaults.summaryInstructions(),
                   _defaults.spokenLanguageHint(),
                   _recorder.durationSeconds(),
                   _recorder.bookmarks()};
}

QCoro::Task<void> MeetingEngine::finish(quint64 generation, QString meetingType, QString summaryLanguage) {
    const Alive alive = _alive;
    MeetingTake take;
    try {
        take = _recorder.stopRecording();
    } catch (const std::exception& error) {
        fail(descriptionOf(error));
        co_return;
    }
    note(QStringLiteral("Meeting · summarizing"));

    // An unreadable recording never goes out as an empty upload.
    const QFileInfo micInfo(take.micPath);
    if (take.micPath.isEmpty() || !micInfo.isFile() || !micInfo.isReadable() || micInfo.size() == 0) {
        _failedTake = take;
        fail(QStringLiteral("The meeting recording could not be read."));
        co_return;
    }

    const Handoff handoff = currentHandoff(meetingType, summaryLanguage);
    _handingOver.emplace(take, handoff);
    std::optional<EncodableMap> result;
    QString failure;
    try {
        auto request = ProductBridge::runMeetingSession(take.micPath, take.systemPath, handoff.meetingType,
                                                        handoff.summaryLanguage, handoff.summaryInstructions,
                                                        handoff.spokenLanguageHint, handoff.durationSeconds,
                                                        handoff.bookmarks);
        result = co_await std::move(request);
    } catch (const std::exception& error) {
        failure = descriptionOf(error);
    }
    if (alive.expired()) co_return;
    if (generation != _generation) {
        // The meeting was cancelled during the hand-off (its files are nobody's any more), or kept
        // at quit (its files are elsewhere now).
        deleteTake(take);
        co_return;
    }
    _handingOver.reset();
    if (!result) {
        _failedTake = take;
        fail(failure);
        co_return;
    }

    deleteTake(take);
    _phase = QStringLiteral("done");
    _bubble.setStatus(QStringLiteral("success"), QStringLiteral("Summary ready"));
    _bubble.publish();
    // The meeting is over the moment its summary is stored: the tray offers a new one at once, and
    // one may start while the panel still shows "Summary ready".
    setActive(false);
    note(QStringLiteral("Meeting summary ready"));
    const EncodableValue* id = result->find(QStringLiteral("id"));
    CaptureLog::info(logArea, QStringLiteral("completed"),
                     {{QStringLiteral("id"), id && id->isString() ? id->toString() : QString()}});

    co_await clock().sleepFor(doneDisplay);
    // A meeting started meanwhile owns the panel now.
    if (alive.expired() || generation != _generation) co_return;
    _bubble.hide();
    _phase = QStringLiteral("idle");
}

void MeetingEngine::fail(const QString& description) {
    logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), description}});
    _phase = QStringLiteral("error");
    _bubble.setStatus(QStringLiteral("error"), description);
    _bubble.publish();
    note(QStringLiteral("Meeting summary failed"));
}

void MeetingEngine::cancelMeeting() {
    const bool handingOver = _phase == QLatin1String("processing");
    // Quit, the channel's "cancel" and disarming cancel whatever runs; with no meeting there is
    // nothing to discard and nothing to tell the user.
    // A meeting whose summary is stored is no longer the user's to discard.
    const bool hadMeeting = isActive() || _starting || _recorder.isRecording() || _failedTake.has_value() ||
                            (_phase != QLatin1String("idle") && _phase != QLatin1String("done"));
    ++_generation;
    _starting = false;
    _askingToDiscard = false;
    if (!handingOver) {
        _recorder.stopAndCleanUp();
        _recorder.dropFiles();
        _recorder.discardOutputFile();
        if (_failedTake) deleteTake(*_failedTake);
    }
    // During the hand-off the files are being uploaded: the finish task deletes them when the
    // upload is over.
    _failedTake.reset();
    _handingOver.reset();
    _bubble.hide();
    setActive(false);
    _phase = QStringLiteral("idle");
    if (hadMeeting) note(QStringLiteral("Meeting discarded"));
}

void MeetingEngine::cancelFromUser() {
    const int64_t seconds = _recorder.durationSeconds();
    if (!_recorder.isRecording() || seconds <= discardWithoutAskingSeconds || !confirmDiscard) {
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

void MeetingEngine::keepOnQuit() {
    std::optional<std::pair<MeetingTake, Handoff>> kept;
    if (_recorder.isRecording()) {
        const Handoff handoff = currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage());
        try {
            kept.emplace(_recorder.stopRecording(), handoff);
        } catch (const std::exception& error) {
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("error"), descriptionOf(error)}});
        }
    } else if (_handingOver) {
        kept = _handingOver;
    } else if (_failedTake) {
        kept.emplace(*_failedTake, currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage()));
    }
    const bool starting = _starting;
    ++_generation;
    _starting = false;
    _askingToDiscard = false;
    _handingOver.reset();
    _failedTake.reset();
    if (starting) {
        // Nothing was recorded yet.
        _recorder.stopAndCleanUp();
        _recorder.dropFiles();
        _recorder.discardOutputFile();
    }
    if (kept) {
        if (keep(kept->first, kept->second)) {
            CaptureLog::info(logArea, QStringLiteral("kept"),
                             {{QStringLiteral("mic"), QFileInfo(kept->first.micPath).fileName()},
                              {QStringLiteral("duration"), kept->second.durationSeconds}});
        } else {
            // The files stay where they are: better an orphan than a lost meeting.
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("mic"), kept->first.micPath}});
        }
    }
    if (isActive() || _phase != QLatin1String("idle")) _bubble.hide();
    setActive(false);
    _phase = QStringLiteral("idle");
}

namespace {

const QString kKeptMic = QStringLiteral("mic");
const QString kKeptSystem = QStringLiteral("system");

// Moves `from` into `folder` under its own name; the new path, or none.
std::optional<QString> moveInto(const QString& from, const QString& folder) {
    const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
    if (from == to) return to;
    if (QFileInfo::exists(to)) return std::nullopt;
    if (!QFile::rename(from, to)) return std::nullopt;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
}

}  // namespace

bool MeetingEngine::keep(const MeetingTake& take, const Handoff& handoff) {
    const QString folder = _keptFolder ? _keptFolder() : QString();
    if (folder.isEmpty() || !os::StandardDirs::ensureDir(folder)) return false;
    const std::optional<QString> mic = moveInto(take.micPath, folder);
    if (!mic) return false;
    std::optional<QString> system;
    if (take.systemPath) system = moveInto(*take.systemPath, folder);

    QJsonArray bookmarks;
    for (const double bookmark : handoff.bookmarks) bookmarks.append(bookmark);
    const QJsonObject description{
        {kKeptMic, QFileInfo(*mic).fileName()},
        {kKeptSystem, system ? QJsonValue(QFileInfo(*system).fileName()) : QJsonValue()},
        {QStringLiteral("meetingType"), handoff.meetingType},
        {QStringLiteral("summaryLanguage"), handoff.summaryLanguage},
        {QStringLiteral("summaryInstructions"), handoff.summaryInstructions},
        {QStringLiteral("spokenLanguageHint"), handoff.spokenLanguageHint},
        {QStringLiteral("durationSeconds"), static_cast<qint64>(handoff.durationSeconds)},
        {QStringLiteral("bookmarks"), bookmarks},
    };
    QSaveFile file(QDir(folder).filePath(QFileInfo(*mic).completeBaseName() + QStringLiteral(".json")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(description).toJson(QJsonDocument::Compact));
    return file.commit();
}

void MeetingEngine::resumeKeptMeetings() { detach(uploadKeptMeetings()); }

QCoro::Task<void> MeetingEngine::uploadKeptMeetings() {
    if (_uploadingKept) co_return;
    const QString folder = _keptFolder ? _keptFolder() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) co_return;
    const QDir dir(folder);
    const QStringList descriptions = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    if (descriptions.isEmpty()) co_return;
    _uploadingKept = true;
    const Alive alive = _alive;
    for (const QString& name : descriptions) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        const QString micName = kept.value(kKeptMic).toString();
        // Only a plain name inside the folder: the description never points elsewhere.
        if (micName.isEmpty() || micName.contains(QLatin1Char('/')) || micName.startsWith(QLatin1Char('.'))) {
            logError(QStringLiteral("kept-unreadable"), {{QStringLiteral("file"), name}});
            continue;
        }
        const QString mic = dir.filePath(micName);
        std::optional<QString> system;
        const QString systemName = kept.value(kKeptSystem).toString();
        if (!systemName.isEmpty() && !systemName.contains(QLatin1Char('/')) && !systemName.startsWith(QLatin1Char('.')) &&
            QFileInfo::exists(dir.filePath(systemName)))
            system = dir.filePath(systemName);
        if (QFileInfo(mic).size() <= 0) {
            // Nothing left to send.
            QFile::remove(dir.filePath(name));
            if (system) QFile::remove(*system);
            continue;
        }
        QList<double> bookmarks;
        for (const QJsonValue value : kept.value(QStringLiteral("bookmarks")).toArray())
            if (value.isDouble()) bookmarks.append(value.toDouble());
        std::optional<EncodableMap> result;
        QString failure;
        try {
            auto request = ProductBridge::runMeetingSession(
                mic, system, kept.value(QStringLiteral("meetingType")).toString(QStringLiteral("general")),
                kept.value(QStringLiteral("summaryLanguage")).toString(QStringLiteral("same_as_meeting")),
                kept.value(QStringLiteral("summaryInstructions")).toString(),
                kept.value(QStringLiteral("spokenLanguageHint")).toString(),
                static_cast<int64_t>(kept.value(QStringLiteral("durationSeconds")).toDouble()), bookmarks);
            result = co_await std::move(request);
        } catch (const std::exception& error) {
            failure = descriptionOf(error);
        }
        if (alive.expired()) co_return;
        if (!result) {
            // Kept for the next start.
            CaptureLog::write(CaptureLog::line(QStringLiteral("W"), logArea, QStringLiteral("kept-upload-failed"),
                                               {{QStringLiteral("error"), failure}}));
            break;
        }
        QFile::remove(mic);
        if (system) QFile::remove(*system);
        QFile::remove(dir.filePath(name));
        const EncodableValue* id = result->find(QStringLiteral("id"));
        CaptureLog::info(logArea, QStringLiteral("kept-uploaded"),
                         {{QStringLiteral("id"), id && id->isString() ? id->toString() : QString()}});
        note(QStringLiteral("Meeting summary ready"));
    }
    _uploadingKept = false;
}

}  // namespace tamvo
