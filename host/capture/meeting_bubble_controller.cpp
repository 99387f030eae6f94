// The meeting's bar: what it shows of the recording and the actions it sends back.

#include "meeting_engine.h"

#include "panel_hosts.h"

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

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

}  // namespace tamvo
