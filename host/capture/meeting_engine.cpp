#include "meeting_engine.h"

#include "capture_log.h"
#include "panel_hosts.h"
#include "product_bridge.h"
#include "voice_recorder.h"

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
    _canRetry = false;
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
    EncodableMap map{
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
    map.set(QStringLiteral("canRetry"), _status == QLatin1String("error") && _canRetry);
    return map;
}

void MeetingBubbleController::publish() {
    if (!_visible || !_recorder) return;
    _host.publish(CapturePanelsHost::meetingKind, state());
}

void MeetingBubbleController::setStatus(const QString& status, const QString& text, bool canRetry) {
    _status = status;
    _statusText = text;
    _canRetry = canRetry;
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
    if (action == QLatin1String("retry")) {
        if (_status == QLatin1String("error") && _canRetry && _handlers.onRetry) _handlers.onRetry();
        return;
    }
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
const QString MeetingEngine::noMicrophoneMessage =
    QStringLiteral("No microphone is connected. Connect a microphone, then start the meeting again.");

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


namespace {

const QString kKeptMic = QStringLiteral("mic");
const QString kKeptSystem = QStringLiteral("system");
const QString kPhaseIdle = QStringLiteral("idle");
const QString kPhaseError = QStringLiteral("error");
const QString kPhaseProcessing = QStringLiteral("processing");

// Written whole or not at all, readable by the user alone.
bool writeDescription(const QString& path, const QJsonObject& description) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(description).toJson(QJsonDocument::Compact));
    return file.commit();
}

QJsonObject readDescription(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject ownerJson(const KeptOwner& owner) {
    return QJsonObject{{QStringLiteral("backend"), owner.backend},
                       {QStringLiteral("account"), owner.account},
                       {QStringLiteral("signIn"), owner.signIn}};
}

KeptOwner ownerOf(const QJsonObject& object) {
    return KeptOwner{object.value(QStringLiteral("backend")).toString(), object.value(QStringLiteral("account")).toString(),
                     object.value(QStringLiteral("signIn")).toString()};
}

KeptSendFailure readFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ProductBridgeError& error) {
        return {error.sendFailure(), error.localizedDescription()};
    } catch (const std::exception& error) {
        return {{SendFailure::Kind::unusable, 0, true}, descriptionOf(error)};
    }
}

QString secondsText(int64_t seconds) {
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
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

void MeetingEngine::deleteTake(const MeetingTake& take) {
    if (!take.micPath.isEmpty()) {
        QFile::remove(take.micPath);
        QFile::remove(progressPath(take.micPath));
    }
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

QJsonObject MeetingEngine::describe(const QString& micName, const std::optional<QString>& systemName, const Handoff& handoff) {
    QJsonArray bookmarks;
    for (const double bookmark : handoff.bookmarks) bookmarks.append(bookmark);
    return QJsonObject{
        {kKeptMic, micName},
        {kKeptSystem, systemName ? QJsonValue(*systemName) : QJsonValue()},
        {QStringLiteral("meetingType"), handoff.meetingType},
        {QStringLiteral("summaryLanguage"), handoff.summaryLanguage},
        {QStringLiteral("summaryInstructions"), handoff.summaryInstructions},
        {QStringLiteral("spokenLanguageHint"), handoff.spokenLanguageHint},
        {QStringLiteral("durationSeconds"), static_cast<qint64>(handoff.durationSeconds)},
        {QStringLiteral("bookmarks"), bookmarks},
    };
}

MeetingEngine::Handoff MeetingEngine::handoffOf(const QJsonObject& description) {
    Handoff handoff;
    handoff.meetingType = description.value(QStringLiteral("meetingType")).toString(QStringLiteral("general"));
    handoff.summaryLanguage = description.value(QStringLiteral("summaryLanguage")).toString(QStringLiteral("same_as_meeting"));
    handoff.summaryInstructions = description.value(QStringLiteral("summaryInstructions")).toString();
    handoff.spokenLanguageHint = description.value(QStringLiteral("spokenLanguageHint")).toString();
    handoff.durationSeconds = std::max<int64_t>(0, static_cast<int64_t>(description.value(QStringLiteral("durationSeconds")).toDouble()));
    for (const QJsonValue value : description.value(QStringLiteral("bookmarks")).toArray())
        if (value.isDouble()) handoff.bookmarks.append(value.toDouble());
    return handoff;
}

bool MeetingEngine::plainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'));
}

QString MeetingEngine::progressPath(const QString& micPath) {
    const QFileInfo mic(micPath);
    return mic.dir().filePath(mic.completeBaseName() + QStringLiteral(".json"));
}

void MeetingEngine::writeProgress() {
    const std::optional<QString>& mic = _recorder.micPath();
    if (!mic || !_recorder.isRecording()) return;
    const Handoff handoff = currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage());
    const std::optional<QString>& system = _recorder.systemPath();
    const std::optional<QString> systemName = system ? std::optional<QString>(QFileInfo(*system).fileName()) : std::nullopt;
    QJsonObject description = describe(QFileInfo(*mic).fileName(), systemName, handoff);
    description.insert(QStringLiteral("key"), _meetingKey);
    description.insert(QStringLiteral("owner"), ownerJson(_meetingOwner));
    _progressSeconds = handoff.durationSeconds;
    _progressBookmarks = handoff.bookmarks.size();
    if (writeDescription(progressPath(*mic), description)) return;
    logError(QStringLiteral("progress-failed"), {{QStringLiteral("mic"), QFileInfo(*mic).fileName()}});
    // Without it a crash would leave a recording nobody can tell the meeting of.
    if (!std::exchange(_progressFailed, true) && !_writeFailureShown)
        sayWriteFailure(QStringLiteral("The recording's folder cannot be written: should the app end now, this meeting would be lost."));
}

void MeetingEngine::showWriteFailure(const QString& why) {
    if (!_recorder.isRecording() || std::exchange(_writeFailureShown, true)) return;
    const int64_t kept = _recorder.writtenSeconds();
    logError(QStringLiteral("write-failed"), {{QStringLiteral("error"), why}, {QStringLiteral("kept"), kept}});
    sayWriteFailure(QStringLiteral("The recording could not be written: %1 %2 of it are kept.")
                        .arg(why.endsWith(u'.') ? why : why + u'.', secondsText(kept)));
}

void MeetingEngine::sayWriteFailure(const QString& text) {
    if (!_recorder.isRecording()) return;
    // On the bar, where the user looks; in a notification as well, should the bar be hidden.
    _bubble.setStatus(QStringLiteral("recording"), text);
    _bubble.publish();
    note(text);
}

std::optional<QString> MeetingEngine::keep(const MeetingTake& take, const Handoff& handoff, const QString& key,
                                           const KeptOwner& owner) {
    if (key.isEmpty() || !owner.present()) return std::nullopt;
    KeptItem item;
    item.key = key;
    item.kind = KeptKind::meeting;
    item.owner = owner;
    const QString micName = QFileInfo(take.micPath).fileName();
    const std::optional<QString> systemName =
        take.systemPath ? std::optional<QString>(QFileInfo(*take.systemPath).fileName()) : std::nullopt;
    item.data = nlohmann::ordered_json::parse(
        QJsonDocument(describe(micName, systemName, handoff)).toJson(QJsonDocument::Compact).toStdString());
    item.files << micName;
    if (systemName) item.files << *systemName;
    // The description first, naming its files; then the files. Should the move not finish, the item
    // goes and the recording stays where it was, described, for the next start to take up.
    if (!_store.put(item) || !_store.attachFile(key, micName, take.micPath) ||
        (take.systemPath && !_store.attachFile(key, *systemName, *take.systemPath))) {
        if (_store.item(key)) {
            // A file moved in goes back first.
            if (QFileInfo::exists(_store.pathOf(key, micName)) && !QFileInfo::exists(take.micPath))
                QFile::rename(_store.pathOf(key, micName), take.micPath);
            if (systemName && QFileInfo::exists(_store.pathOf(key, *systemName)) && !QFileInfo::exists(*take.systemPath))
                QFile::rename(_store.pathOf(key, *systemName), *take.systemPath);
            _store.remove(key);
        }
        return std::nullopt;
    }
    // The description beside the recording is the kept item's now.
    QFile::remove(progressPath(take.micPath));
    return key;
}

QCoro::Task<MeetingEngine::Sent> MeetingEngine::send(QString key, KeptOwner owner) {
    auto answer = std::make_shared<std::optional<EncodableMap>>();
    const KeptWork store = _store;
    KeptWork::Sender upload = [answer, store](KeptItem item) -> QCoro::Task<void> {
        const Handoff handoff = handoffOf(QJsonDocument::fromJson(QByteArray::fromStdString(item.data.dump())).object());
        const QString mic = store.pathOf(item.key, QString::fromStdString(item.data.value("mic", std::string())));
        const QString systemName = QString::fromStdString(item.data.value("system", nlohmann::ordered_json()).is_string()
                                                              ? item.data["system"].get<std::string>()
                                                              : std::string());
        std::optional<QString> system;
        if (!systemName.isEmpty() && QFileInfo::exists(store.pathOf(item.key, systemName))) system = store.pathOf(item.key, systemName);
        auto request = ProductBridge::runMeetingSession(mic, system, handoff.meetingType, handoff.summaryLanguage,
                                                        handoff.summaryInstructions, handoff.spokenLanguageHint,
                                                        handoff.durationSeconds, handoff.bookmarks, item.key);
        *answer = co_await std::move(request);
    };
    const KeptDelivery delivery = co_await store.deliver(key, owner, std::move(upload), &readFailure);
    Sent sent{delivery, *answer, {}};
    if (delivery == KeptDelivery::unknown || delivery == KeptDelivery::refused)
        if (const std::optional<KeptItem> item = store.item(key)) sent.failure = item->reason;
    co_return sent;
}

QCoro::Task<void> MeetingEngine::finish(quint64 generation, QString meetingType, QString summaryLanguage) {
    const Alive alive = _alive;
    MeetingTake take;
    const int64_t recorded = _recorder.durationSeconds();
    try {
        take = _recorder.stopRecording();
    } catch (const std::exception& error) {
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), descriptionOf(error)}});
        showFailure(descriptionOf(error), std::nullopt, false);
        co_return;
    }
    note(QStringLiteral("Meeting · summarizing"));
    // What a failed write left of the recording, for the result to say.
    const std::optional<int64_t> written =
        _recorder.writeError() ? std::optional<int64_t>(_recorder.writtenSeconds()) : std::nullopt;

    // An unreadable recording never goes out as an empty upload; there is nothing to keep either.
    const QFileInfo micInfo(take.micPath);
    if (take.micPath.isEmpty() || !micInfo.isFile() || !micInfo.isReadable() || micInfo.size() == 0) {
        deleteTake(take);
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), QStringLiteral("unreadable")}});
        showFailure(QStringLiteral("The meeting recording could not be read."), std::nullopt, false);
        co_return;
    }

    const Handoff handoff = currentHandoff(meetingType, summaryLanguage);
    const QString key = _meetingKey;
    const KeptOwner owner = _meetingOwner;
    // The description beside the files says what they are, should the app end before they are kept.
    {
        const std::optional<QString> systemName =
            take.systemPath ? std::optional<QString>(QFileInfo(*take.systemPath).fileName()) : std::nullopt;
        QJsonObject description = describe(micInfo.fileName(), systemName, handoff);
        description.insert(QStringLiteral("key"), key);
        description.insert(QStringLiteral("owner"), ownerJson(owner));
        writeDescription(progressPath(take.micPath), description);
    }
    // Kept before it goes: whatever happens to the upload, the meeting is on disk with its key.
    const std::optional<QString> kept = keep(take, handoff, key, owner);
    _handingOver.emplace(take, handoff);
    _handingOverKey = key;
    std::optional<EncodableMap> result;
    QString failure;
    bool resendable = false;
    if (kept) {
        _uploadingKey = key;
        const Sent sent = co_await send(key, owner);
        if (alive.expired()) co_return;
        _uploadingKey.reset();
        result = sent.result;
        failure = sent.failure;
        resendable = sent.delivery == KeptDelivery::unknown;
        if (sent.delivery == KeptDelivery::notOwner) failure = QStringLiteral("You signed out before the meeting was sent.");
    } else {
        // Nowhere to keep it: it goes from where it was recorded, with its key all the same.
        try {
            auto request = ProductBridge::runMeetingSession(take.micPath, take.systemPath, handoff.meetingType,
                                                            handoff.summaryLanguage, handoff.summaryInstructions,
                                                            handoff.spokenLanguageHint, handoff.durationSeconds,
                                                            handoff.bookmarks, key);
            result = co_await std::move(request);
        } catch (const std::exception& error) {
            failure = descriptionOf(error);
        }
        if (alive.expired()) co_return;
        if (result) deleteTake(take);
    }
    // A quit kept the take meanwhile: it goes at the next start.
    if (!_handingOver || _handingOverKey != key) co_return;
    _handingOver.reset();
    _handingOverKey.clear();
    if (_discardWhenSent == key) _discardWhenSent.reset();
    // Still this meeting's panel and phase; a cancel during the hand-off, or a newer meeting, took
    // them, and the outcome is only told.
    const bool shown = generation == _generation;
    if (!result) {
        logError(QStringLiteral("finish-failed"), {{QStringLiteral("error"), failure}, {QStringLiteral("kept"), kept.value_or(QString())}});
        if (kept) resendWhenReachable(resendable);
        if (shown) showFailure(failure, kept, resendable);
        else note(QStringLiteral("Meeting summary failed"));
        co_return;
    }
    const QString id = result->getString(QStringLiteral("id"));
    CaptureLog::info(logArea, QStringLiteral("completed"), {{QStringLiteral("id"), id}});
    const QString keptText =
        written && *written < recorded ? QStringLiteral(" · %1 of %2 were recorded").arg(secondsText(*written), secondsText(recorded)) : QString();
    co_await followSummary(generation, *result, shown, keptText);
}

QCoro::Task<void> MeetingEngine::followSummary(quint64 generation, EncodableMap stored, bool shown, QString keptText) {
    const Alive alive = _alive;
    const QString id = stored.getString(QStringLiteral("id"));
    // The meeting is stored: the tray offers a new one at once, and one may start while this one's
    // summary is made.
    if (shown) setActive(false);
    std::optional<QString> followFailure;
    if (stored.getString(QStringLiteral("status")).trimmed().toLower() == QLatin1String("processing")) {
        if (shown) {
            _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Summarizing…") + keptText);
            _bubble.publish();
        }
        try {
            (void)co_await ProductBridge::followMeeting(id);
        } catch (const ClockGone&) {
            throw;
        } catch (const std::exception& error) {
            followFailure = descriptionOf(error);
        }
        if (alive.expired()) co_return;
    }
    shown = shown && generation == _generation;
    if (followFailure) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("W"), logArea, QStringLiteral("follow-failed"),
                                           {{QStringLiteral("id"), id}, {QStringLiteral("error"), *followFailure}}));
        const QString text = QStringLiteral("The meeting reached the server, but its summary could not be followed: ") + *followFailure;
        if (shown) {
            _phase = kPhaseError;
            _bubble.setStatus(QStringLiteral("error"), text);
            _bubble.publish();
        }
        note(text);
        co_return;
    }
    CaptureLog::info(logArea, QStringLiteral("summary-ready"), {{QStringLiteral("id"), id}});
    note(QStringLiteral("Meeting summary ready") + keptText);
    if (!shown) co_return;
    _phase = QStringLiteral("done");
    _bubble.setStatus(QStringLiteral("success"), QStringLiteral("Summary ready") + keptText);
    _bubble.publish();
    co_await clock().sleepFor(keptText.isEmpty() ? doneDisplay : doneDisplay * 4);
    // A meeting started meanwhile owns the panel now.
    if (alive.expired() || generation != _generation || _phase != QLatin1String("done")) co_return;
    _bubble.hide();
    _phase = kPhaseIdle;
}

void MeetingEngine::showFailure(const QString& description, const std::optional<QString>& kept, bool resends) {
    _phase = kPhaseError;
    _shownKept = kept;
    QString text = description;
    if (kept) {
        text += resends ? QStringLiteral(" The meeting is kept and is sent again once the server answers.")
                        : QStringLiteral(" The meeting is kept: Retry sends it again.");
    }
    _bubble.setStatus(QStringLiteral("error"), text, kept.has_value());
    _bubble.publish();
    // Nothing records: a new meeting may start while this one waits to be sent.
    setActive(false);
    note(QStringLiteral("Meeting summary failed"));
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

void MeetingEngine::askToDiscardKept() {
    if (_askingToDiscard || !_shownKept) return;
    const QString key = *_shownKept;
    const quint64 generation = _generation;
    const Alive alive = _alive;
    // The user closes the panel; the meeting stays kept, to be sent later.
    const auto keepIt = [alive, generation, key] {
        const auto engine = alive.lock();
        if (!engine || generation != (*engine)->_generation || (*engine)->_shownKept != key) return;
        MeetingEngine& self = **engine;
        self._shownKept.reset();
        self._bubble.hide();
        self._phase = kPhaseIdle;
        self.note(QStringLiteral("Meeting kept · it is sent once the server answers"));
    };
    if (!confirmDiscardKept) {
        keepIt();
        return;
    }
    const std::optional<KeptItem> item = _store.item(key);
    const int64_t seconds =
        item ? handoffOf(QJsonDocument::fromJson(QByteArray::fromStdString(item->data.dump())).object()).durationSeconds : 0;
    _askingToDiscard = true;
    confirmDiscardKept(seconds, [alive, key, keepIt](bool discard) {
        const auto engine = alive.lock();
        if (!engine) return;
        (*engine)->_askingToDiscard = false;
        CaptureLog::info(logArea, QStringLiteral("discard-answer"), {{QStringLiteral("discard"), discard}, {QStringLiteral("kept"), key}});
        if (discard) (*engine)->discardKept(key);
        else keepIt();
    });
}

void MeetingEngine::discardKept(const QString& key) {
    if (_shownKept == key) {
        _shownKept.reset();
        if (_phase == kPhaseError) {
            _bubble.hide();
            _phase = kPhaseIdle;
        }
    }
    const std::optional<KeptItem> item = _store.item(key);
    if (!item || item->state == KeptState::delivered) {
        // Sent meanwhile, by itself: nothing is left to discard.
        note(QStringLiteral("The meeting had already reached the server"));
        return;
    }
    if (_uploadingKey == key) {
        // On its way right now: it goes once that upload ends, unless it arrived.
        _discardWhenSent = key;
        return;
    }
    _store.remove(key);
    CaptureLog::info(logArea, QStringLiteral("kept-discarded"), {{QStringLiteral("kept"), key}});
    note(QStringLiteral("Meeting discarded"));
    if (onChanged) onChanged();
    if (waitingMeetings() == 0) resendWhenReachable(false);
}

void MeetingEngine::retryKept() {
    if (_phase != kPhaseError || !_shownKept) return;
    _retryAsked = true;
    if (_uploadingKept) return;
    _phase = kPhaseProcessing;
    _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Sending…"));
    _bubble.publish();
    detach(uploadKeptMeetings());
}

void MeetingEngine::resendWhenReachable(bool resend) {
    if (!resend) {
        _resendTimer.reset();
        return;
    }
    if (_resendTimer) return;
    _resendSince = clock().monotonic();
    _resendSlow = false;
    const Alive alive = _alive;
    const auto attempt = [alive] {
        const auto engine = alive.lock();
        if (!engine) return;
        MeetingEngine& self = **engine;
        if (!self._uploadingKept) detach(self.uploadKeptMeetings());
        // Long out of reach: asked less often from then on. The clock lets a timer's own callback
        // replace it.
        if (!self._resendSlow && self._resendTimer && clock().monotonic() - self._resendSince >= slowResendAfter) {
            self._resendSlow = true;
            self._resendTimer = clock().periodic(slowResendInterval, [alive] {
                if (const auto e = alive.lock(); e && !(*e)->_uploadingKept) detach((*e)->uploadKeptMeetings());
            });
        }
    };
    _resendTimer = clock().periodic(resendInterval, attempt);
}

void MeetingEngine::keepOnQuit() {
    std::optional<std::pair<MeetingTake, Handoff>> kept;
    QString key = _meetingKey;
    if (_recorder.isRecording()) {
        const Handoff handoff = currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage());
        try {
            kept.emplace(_recorder.stopRecording(), handoff);
        } catch (const std::exception& error) {
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("error"), descriptionOf(error)}});
        }
    } else if (_handingOver && !_store.item(_handingOverKey)) {
        // Its upload went from where it was recorded: kept now, with the same key.
        kept = _handingOver;
        key = _handingOverKey;
    }
    const bool starting = _starting;
    ++_generation;
    _starting = false;
    _askingToDiscard = false;
    _handingOver.reset();
    _handingOverKey.clear();
    _shownKept.reset();
    resendWhenReachable(false);
    if (starting) {
        // Nothing was recorded yet.
        const std::optional<QString> mic = _recorder.micPath();
        _recorder.stopAndCleanUp();
        _recorder.dropFiles();
        _recorder.discardOutputFile();
        if (mic) QFile::remove(progressPath(*mic));
    }
    if (kept) {
        if (keep(kept->first, kept->second, key, _meetingOwner)) {
            CaptureLog::info(logArea, QStringLiteral("kept"),
                             {{QStringLiteral("mic"), QFileInfo(kept->first.micPath).fileName()},
                              {QStringLiteral("duration"), kept->second.durationSeconds}});
        } else {
            // The files stay where they are, described: the next start takes them up.
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("mic"), kept->first.micPath}});
        }
    }
    if (isActive() || _phase != kPhaseIdle) _bubble.hide();
    setActive(false);
    _phase = kPhaseIdle;
}

void MeetingEngine::adoptLeftRecordings() {
    const QString from = _recorder.recordingFolder();
    if (from.isEmpty() || !QFileInfo(from).isDir()) return;
    const QDir dir(from);
    for (const QString& name : dir.entryList({QStringLiteral("*_mic.m4a")}, QDir::Files, QDir::Name)) {
        const QString mic = dir.filePath(name);
        // The running recording, or one on its way, is no leftover.
        if ((_recorder.isRecording() || _starting) && _recorder.micPath() == mic) continue;
        if (_handingOver && _handingOver->first.micPath == mic) continue;
        const QJsonObject progress = readDescription(progressPath(mic));
        QString systemPath = mic;
        systemPath.replace(systemPath.size() - 8, 8, QStringLiteral("_system.m4a"));
        MeetingTake take{mic, std::nullopt};
        if (DualAudioRecorder::fileHasAudio(systemPath)) take.systemPath = systemPath;
        else QFile::remove(systemPath);
        // A recording that ended before any audio reached its file holds nothing to send.
        if (!DualAudioRecorder::fileHasAudio(mic)) {
            deleteTake(take);
            continue;
        }
        // Its own key and account, as its description says; one from before they were written is
        // the account's signed in now.
        QString key = progress.value(QStringLiteral("key")).toString();
        if (key.isEmpty() || _store.item(key)) key = KeptWork::newKey();
        KeptOwner owner = ownerOf(progress.value(QStringLiteral("owner")).toObject());
        if (!owner.present()) owner = hooks.owner();
        const Handoff handoff = handoffOf(progress);
        if (keep(take, handoff, key, owner)) {
            CaptureLog::info(logArea, QStringLiteral("recovered"),
                             {{QStringLiteral("mic"), name}, {QStringLiteral("duration"), handoff.durationSeconds}});
        } else {
            logError(QStringLiteral("recover-failed"), {{QStringLiteral("mic"), name}});
        }
    }
}

void MeetingEngine::takeOverLegacyMeetings() {
    const QString folder = _legacyFolder ? _legacyFolder() : QString();
    const KeptOwner owner = hooks.owner();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !owner.present()) return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QJsonObject description = readDescription(dir.filePath(name));
        const QString micName = description.value(kKeptMic).toString();
        // Only a plain name inside the folder: a description never points elsewhere.
        if (!plainName(micName) || !QFileInfo(dir.filePath(micName)).isFile()) {
            logError(QStringLiteral("kept-unreadable"), {{QStringLiteral("file"), name}});
            continue;
        }
        const QString systemName = description.value(kKeptSystem).toString();
        MeetingTake take{dir.filePath(micName), std::nullopt};
        if (plainName(systemName) && QFileInfo(dir.filePath(systemName)).isFile()) take.systemPath = dir.filePath(systemName);
        if (keep(take, handoffOf(description), KeptWork::newKey(), owner)) {
            QFile::remove(dir.filePath(name));
            CaptureLog::info(logArea, QStringLiteral("kept-taken-over"), {{QStringLiteral("mic"), micName}});
        }
    }
    QDir().rmdir(folder);
}

int64_t MeetingEngine::waitingMeetings() const {
    const KeptOwner owner = hooks.owner();
    return owner.present() ? static_cast<int64_t>(_store.items(KeptKind::meeting, owner).size()) : 0;
}

void MeetingEngine::resumeKeptMeetings() { detach(uploadKeptMeetings()); }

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

QCoro::Task<void> MeetingEngine::uploadKeptMeetings() {
    if (_uploadingKept) co_return;
    _store.sweep();
    adoptLeftRecordings();
    takeOverLegacyMeetings();
    const bool userAsked = std::exchange(_retryAsked, false);
    const KeptOwner owner = hooks.owner();
    if (onChanged) onChanged();
    std::vector<KeptItem> waiting = owner.present() ? _store.items(KeptKind::meeting, owner) : std::vector<KeptItem>{};
    // Held ones wait for the user, unless it is the one they asked to send.
    std::erase_if(waiting, [this, userAsked](const KeptItem& item) { return item.held && !(userAsked && _shownKept == item.key); });
    if (waiting.empty()) {
        resendWhenReachable(false);
        co_return;
    }
    _uploadingKept = true;
    const Alive alive = _alive;
    for (const KeptItem& item : waiting) {
        // The one the finish of this run is handing over goes there.
        if (_handingOverKey == item.key) continue;
        _uploadingKey = item.key;
        const Sent sent = co_await send(item.key, owner);
        if (alive.expired()) co_return;
        _uploadingKey.reset();
        const bool discarded = _discardWhenSent == item.key;
        if (discarded) _discardWhenSent.reset();
        const bool shown = _shownKept == item.key && (_phase == kPhaseError || _phase == kPhaseProcessing);
        if (onChanged) onChanged();
        if (!sent.result) {
            if (sent.delivery == KeptDelivery::gone || sent.delivery == KeptDelivery::busy) continue;
            if (discarded) {
                discardKept(item.key);
                continue;
            }
            const bool resendable = sent.delivery == KeptDelivery::unknown;
            // Each failure is logged once per run of failures, not at every try of the resend.
            if (!_resendTimer || userAsked)
                CaptureLog::write(CaptureLog::line(QStringLiteral("W"), logArea, QStringLiteral("kept-upload-failed"),
                                                   {{QStringLiteral("error"), sent.failure}, {QStringLiteral("kept"), item.key}}));
            if (shown && (userAsked || _phase == kPhaseProcessing)) showFailure(sent.failure, item.key, resendable);
            else if (!resendable) note(QStringLiteral("A kept meeting could not be sent: ") + sent.failure);
            if (resendable) {
                resendWhenReachable(true);
                // The rest wait behind it: the backend is out of reach.
                break;
            }
            continue;
        }
        const QString id = sent.result->getString(QStringLiteral("id"));
        CaptureLog::info(logArea, QStringLiteral("kept-uploaded"), {{QStringLiteral("id"), id}});
        if (discarded) {
            note(QStringLiteral("The meeting had already reached the server"));
            continue;
        }
        if (shown) {
            _shownKept.reset();
            _phase = kPhaseProcessing;
        }
        detach(followSummary(_generation, *sent.result, shown, QString()));
    }
    _uploadingKept = false;
    if (waitingMeetings() == 0) resendWhenReachable(false);
    if (onChanged) onChanged();
}

}  // namespace tamvo
