// What the panel shows: the session's state with its reply and cards, the idle dock, and the
// microphone's levels while a take records.

#include "assistant_panel_host.h"
#include "assistant_panel_host_shared.h"

#include "reply_bidi.h"
#include "voice_recorder.h"

#include "os/screens.h"

#include <algorithm>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;

using namespace assistant_panel_host;

namespace {

QString assistantPanelPhase(const CaptureBubbleModel& model) {
    switch (model.phase.kind()) {
    case VoiceBubblePhase::Case::translating:
    case VoiceBubblePhase::Case::transcribing:
    case VoiceBubblePhase::Case::loading: return QStringLiteral("loading");
    case VoiceBubblePhase::Case::error: return QStringLiteral("error");
    case VoiceBubblePhase::Case::reply:
        return model.isRecordingTake ? QStringLiteral("recording") : QStringLiteral("reply");
    case VoiceBubblePhase::Case::listening:
    case VoiceBubblePhase::Case::armed:
    case VoiceBubblePhase::Case::success:
    case VoiceBubblePhase::Case::held: break;
    }
    return model.isRecordingTake ? QStringLiteral("recording") : QStringLiteral("armed");
}

EncodableMap assistantVerbMap(const QString& label, const QString& op) {
    return EncodableMap{{QStringLiteral("label"), label}, {QStringLiteral("op"), op}};
}

EncodableMap assistantSnoozeVerb(const QString& label, const QString& preset) {
    EncodableMap verb = assistantVerbMap(label, QStringLiteral("snooze"));
    verb.set(QStringLiteral("body"), EncodableMap{{QStringLiteral("preset"), preset}});
    return verb;
}

EncodableMap assistantItemMap(const BubbleItem& item) {
    EncodableMap map{{QStringLiteral("kind"), item.kindName()}, {QStringLiteral("id"), item.payloadId()}};
    if (const std::optional<BubbleVerb> verb = item.primaryVerb()) map.set(QStringLiteral("op"), verb->op);
    const QString title = QStringLiteral("title");
    const QString detail = QStringLiteral("detail");
    if (const BubbleTask* task = item.task()) {
        map.set(title, task->title);
        map.set(detail, BubbleDate::dueLine(task->dueAt).value_or(task->snippet.value_or(QString())));
        map.set(QStringLiteral("done"), task->status == QLatin1String("done"));
        map.set(QStringLiteral("status"), task->status);
    } else if (const BubbleReminder* reminder = item.reminder()) {
        const bool pending = reminder->status == QLatin1String("pending");
        map.set(title, reminder->message);
        map.set(detail, BubbleDate::remindWhen(reminder->remindAt).value_or(QString()));
        map.set(QStringLiteral("done"), !pending);
        EncodableList verbs;
        if (pending) {
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("10m"), QStringLiteral("10m")));
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("1h"), QStringLiteral("1h")));
            verbs.emplace_back(assistantSnoozeVerb(QStringLiteral("Tomorrow"), QStringLiteral("tomorrow")));
        }
        map.set(QStringLiteral("verbs"), std::move(verbs));
    } else if (const BubbleEvent* event = item.event()) {
        map.set(title, event->title);
        map.set(detail, BubbleDate::eventRange(event->startsAt, event->endsAt, event->allDay));
        map.set(QStringLiteral("verbs"), EncodableList{assistantVerbMap(QStringLiteral("Delete"), QStringLiteral("delete"))});
    } else if (const BubblePage* page = item.page()) {
        map.set(title, page->title);
        map.set(detail, page->snippet.value_or(QString()));
    }
    return map;
}

}  // namespace

// ---- publishing ----

EncodableMap AssistantPanelHost::sessionState(const CaptureBubbleModel& model, int64_t revision) const {
    const AssistantReply* reply = assistantCurrentReply(model);
    const QString phase = assistantPanelPhase(model);
    const QString confirmation = reply ? reply->confirmation : QString();
    const VoiceGestureModifier gesture = _engine ? _engine->gestureModifier() : VoiceGestureModifier::command;
    EncodableList items;
    if (reply) {
        for (const BubbleItem& item : reply->ui.items) items.emplace_back(assistantItemMap(item));
    }
    const std::optional<os::Screen> screen = panelScreen();
    const double cardWidth = std::clamp(screen ? screen->visibleFrame.width() * 0.25 : 360.0, 300.0, 336.0);
    const double maxHeight = screen ? screen->visibleFrame.height() - 40 : 780.0;
    return EncodableMap{
        {QStringLiteral("revision"), revision},
        {QStringLiteral("visible"), true},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("error"), model.phase.isError() ? model.phase.payload() : QString()},
        {QStringLiteral("soundOn"), AssistantPreferenceStore::soundOn(_defaults)},
        {QStringLiteral("inputMode"), assistantInputModeRawValue(model.inputMode)},
        {QStringLiteral("draft"), model.typedText},
        {QStringLiteral("headline"), model.progressHeadline},
        {QStringLiteral("reply"), confirmation},
        {QStringLiteral("displayReply"), reply ? ReplyBidi::strippingEmoji(confirmation) : QString()},
        {QStringLiteral("followUpHint"), QStringLiteral("Double ") + voiceGestureSymbol(gesture) + QStringLiteral(" to speak")},
        {QStringLiteral("replyIndex"), int64_t(model.replyIndex)},
        {QStringLiteral("replyCount"), int64_t(model.replies.size())},
        {QStringLiteral("selectionCount"), int64_t(model.selectionPartCount)},
        {QStringLiteral("actionsEnabled"), model.cardActionsEnabled},
        {QStringLiteral("canUndo"), reply != nullptr && reply->canUndo()},
        {QStringLiteral("items"), std::move(items)},
        {QStringLiteral("cardWidth"), cardWidth},
        {QStringLiteral("maxHeight"), maxHeight},
        {QStringLiteral("undone"), reply != nullptr && reply->undone},
        {QStringLiteral("notice"), model.notice},
        {QStringLiteral("canRetry"), static_cast<bool>(model.onRetry)},
        {QStringLiteral("draftRevision"), int64_t(model.draftRevision)},
    };
}

void AssistantPanelHost::publish() {
    if (!_model) return;
    ++_revision;
    send(QStringLiteral("state"), sessionState(*_model, _revision));
}

void AssistantPanelHost::showIdleDock() {
    ++_revision;
    visible = !dockHidden();
    if (!visible && window) window->hide();
    send(QStringLiteral("state"), EncodableMap{
                                      {QStringLiteral("visible"), visible},
                                      {QStringLiteral("revision"), _revision},
                                      {QStringLiteral("phase"), QStringLiteral("idle")},
                                      {QStringLiteral("inputMode"), QStringLiteral("voice")},
                                      {QStringLiteral("replyCount"), int64_t(0)},
                                      {QStringLiteral("soundOn"), AssistantPreferenceStore::soundOn(_defaults)},
                                      {QStringLiteral("cardWidth"), 336.0},
                                  });
}

void AssistantPanelHost::republish() {
    if (_model) publish();
    else showIdleDock();
}

void AssistantPanelHost::show(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) {
    if (!model) return;
    _model = std::move(model);
    visible = true;
    publish();
    if (!_model->isRecordingTake) stopBands();
    else if (!_bands) startBands(recorder);
    updateKeyboardTap();
}

void AssistantPanelHost::hide() {
    _typingFocused = false;
    _dragOrigin.reset();
    _dragMouse.reset();
    stopBands();
    _model.reset();
    showIdleDock();
    updateKeyboardTap();
    returnFocus();
}

// ---- band stream ----

void AssistantPanelHost::startBands(VoiceRecorder& recorder) {
    QPointer<VoiceRecorder> source(&recorder);
    _bands = connect(&recorder, &VoiceRecorder::audioBandsChanged, this, [this, source] {
        if (source) offerBands(source->audioBands());
    });
    offerBands(recorder.audioBands());
}

void AssistantPanelHost::stopBands() {
    if (_bands) disconnect(_bands);
    _bands = {};
    _bandTimer.reset();
    _pendingBands.reset();
}

// One value an interval at most, always the newest.
void AssistantPanelHost::offerBands(const std::array<float, 5>& bands) {
    if (_bandTimer && _bandTimer->isActive()) {
        _pendingBands = bands;
        return;
    }
    EncodableList levels;
    for (const float level : bands) levels.emplace_back(double(level));
    send(QStringLiteral("bands"), std::move(levels));
    QPointer<AssistantPanelHost> self(this);
    _bandTimer = clock().singleShot(bandInterval, [self] {
        if (self) self->endBandInterval();
    });
}

void AssistantPanelHost::endBandInterval() {
    if (!_pendingBands || !_bands) return;
    const std::array<float, 5> latest = *_pendingBands;
    _pendingBands.reset();
    offerBands(latest);
}

}  // namespace tamvo
