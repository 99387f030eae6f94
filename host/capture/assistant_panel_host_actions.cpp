// What the user does in the panel, handed on to the session it shows or done by the dock itself.

#include "assistant_panel_host.h"
#include "assistant_panel_host_shared.h"

#include "capture_log.h"

#include "engine/method_channel.h"

#include <QStringList>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

using namespace assistant_panel_host;

namespace {

bool isAssistantSessionAction(const QString& name) {
    return name == QLatin1String("voice") || name == QLatin1String("send") || name == QLatin1String("typing") ||
           name == QLatin1String("submitText") || name == QLatin1String("endSession");
}

}  // namespace

void AssistantPanelHost::action(const EncodableMap& args, const uiengine::MethodResult& result) {
    const std::optional<int64_t> clientRevision = assistantArgInt(args, QStringLiteral("revision"));
    const std::optional<QString> name = assistantArgString(args, QStringLiteral("action"));
    if (!visible || clientRevision != _revision) {
        CaptureLog::warn(kAssistantArea, QStringLiteral("ignored-action"),
                         {{QStringLiteral("name"), name.value_or(QStringLiteral("?"))},
                          {QStringLiteral("clientRevision"), clientRevision.value_or(-1)},
                          {QStringLiteral("hostRevision"), _revision}});
        result.success();
        return;
    }
    if (!name) {
        result.notImplemented();
        return;
    }
    if (isAssistantSessionAction(*name)) {
        CaptureLog::info(kAssistantArea, QStringLiteral("action"),
                         {{QStringLiteral("name"), *name}, {QStringLiteral("hasSession"), _model != nullptr}});
    }
    // Answered before the work, which may outlast this call; an unknown action does nothing.
    if (!dispatch(*name, args, result)) result.notImplemented();
}

bool AssistantPanelHost::dispatch(const QString& name, const EncodableMap& args, const uiengine::MethodResult& result) {
    static const QStringList known{
        QStringLiteral("typing"),      QStringLiteral("voice"),       QStringLiteral("endSession"),
        QStringLiteral("draft"),       QStringLiteral("submitText"),  QStringLiteral("send"),
        QStringLiteral("dismiss"),     QStringLiteral("previous"),    QStringLiteral("next"),
        QStringLiteral("workspace"),   QStringLiteral("undo"),        QStringLiteral("hideDock"),
        QStringLiteral("contextMenu"), QStringLiteral("toggleSound"), QStringLiteral("dragStart"),
        QStringLiteral("dragUpdate"),  QStringLiteral("dragEnd"),     QStringLiteral("retry")};
    if (!known.contains(name)) return false;
    result.success();
    // Copies: a callback may show the bubble again, which replaces the model's actions, or end the
    // session, which drops the model.
    const std::shared_ptr<CaptureBubbleModel> model = _model;
    AssistantPanelEngine* engine = _engine;
    if (name == QLatin1String("typing")) {
        if (engine) engine->typeFromDock();
    } else if (name == QLatin1String("voice")) {
        if (engine) engine->voiceFromDock();
    } else if (name == QLatin1String("endSession")) {
        if (engine) engine->endSession();
    } else if (name == QLatin1String("draft")) {
        // Typed in a composer that still showed an earlier draft of the engine's, it is late: the
        // engine's newer one (a failed request put back) stays.
        const std::optional<int64_t> basedOn = assistantArgInt(args, QStringLiteral("draftRevision"));
        if (model && model->inputMode == AssistantInputMode::typing && basedOn &&
            !model->takeTyped(assistantArgString(args, QStringLiteral("text")).value_or(QString()), *basedOn))
            CaptureLog::warn(kAssistantArea, QStringLiteral("late-draft"),
                             {{QStringLiteral("basedOn"), *basedOn}, {QStringLiteral("draftRevision"), int64_t(model->draftRevision)}});
    } else if (name == QLatin1String("submitText")) {
        const std::optional<QString> text = assistantArgString(args, QStringLiteral("text"));
        if (model && model->inputMode == AssistantInputMode::typing &&
            model->phase.kind() != VoiceBubblePhase::Case::loading && text && !text->trimmed().isEmpty()) {
            const auto sendText = model->onSendText;
            if (sendText) sendText(*text);
        }
    } else if (name == QLatin1String("send")) {
        const auto tap = model ? model->onTap : CaptureBubbleContent::Action();
        if (tap) tap();
    } else if (name == QLatin1String("dismiss")) {
        const auto dismiss = model ? model->onCancelTyping : CaptureBubbleContent::Action();
        if (dismiss) dismiss();
    } else if (name == QLatin1String("retry")) {
        const auto retry = model ? model->onRetry : CaptureBubbleContent::Action();
        if (retry) retry();
    } else if (name == QLatin1String("previous")) {
        const auto previous = model ? model->onPrevReply : CaptureBubbleContent::Action();
        if (previous) previous();
    } else if (name == QLatin1String("next")) {
        const auto next = model ? model->onNextReply : CaptureBubbleContent::Action();
        if (next) next();
    } else if (name == QLatin1String("workspace")) {
        if (!model || !model->cardActionsEnabled) return true;
        const std::optional<QString> kind = assistantArgString(args, QStringLiteral("kind"));
        const std::optional<QString> id = assistantArgString(args, QStringLiteral("id"));
        const std::optional<QString> op = assistantArgString(args, QStringLiteral("op"));
        if (!kind || !id || !op) return true;
        const EncodableValue* bodyValue = args.find(QStringLiteral("body"));
        std::optional<EncodableMap> body;
        if (bodyValue && bodyValue->isMap()) {
            const EncodableMap& map = bodyValue->toMap();
            const bool textKeys = std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.first.isString(); });
            if (textKeys) body = map;
        }
        const auto workspace = model->onWorkspaceAction;
        if (workspace) workspace(*kind, *id, *op, body);
    } else if (name == QLatin1String("undo")) {
        const AssistantReply* reply = model ? assistantCurrentReply(*model) : nullptr;
        if (!model || !model->cardActionsEnabled || !reply || !reply->canUndo()) return true;
        const auto undo = model->onUndo;
        if (undo) undo();
    } else if (name == QLatin1String("hideDock")) {
        setDockHidden(true);
    } else if (name == QLatin1String("contextMenu")) {
        const std::optional<double> x = assistantArgDouble(args, QStringLiteral("anchorX"));
        const std::optional<double> y = assistantArgDouble(args, QStringLiteral("anchorY"));
        showContextMenu(x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt);
    } else if (name == QLatin1String("toggleSound")) {
        toggleSound();
    } else if (name == QLatin1String("dragStart")) {
        dragStart();
    } else if (name == QLatin1String("dragUpdate")) {
        dragUpdate();
    } else if (name == QLatin1String("dragEnd")) {
        dragEnd();
    }
    return true;
}

}  // namespace tamvo
