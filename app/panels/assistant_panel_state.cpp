#include "panels/assistant_panel_state.h"

#include <algorithm>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kVisible = QStringLiteral("visible");
const QString kPhase = QStringLiteral("phase");
const QString kInputMode = QStringLiteral("inputMode");
const QString kError = QStringLiteral("error");
const QString kReplyCount = QStringLiteral("replyCount");
const QString kReplyIndex = QStringLiteral("replyIndex");
const QString kReplyPhase = QStringLiteral("reply");

EncodableValue valueOf(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    return value ? *value : EncodableValue();
}

// A number key: its default when absent (or null), the number when it is one, else unusable.
double numberKey(const EncodableMap& state, const QString& key, double fallback) {
    const EncodableValue* value = state.find(key);
    if (!value || value->isNull()) return fallback;
    if (!value->isNumber()) throw AssistantBuildError(QStringLiteral("\"%1\" is not a number").arg(key).toStdString());
    return value->toNumber();
}

}  // namespace

bool assistantStateVisible(const EncodableMap& state) {
    const EncodableValue* visible = state.find(kVisible);
    return visible && visible->isBool() && visible->toBool();
}

EncodableMap mergeAssistantState(const EncodableMap& state, const EncodableMap& placement,
                                 const std::optional<QString>& failure) {
    EncodableMap merged = state;
    for (const auto& [key, value] : placement) merged.set(key, value);
    if (failure) {
        merged.set(kPhase, EncodableValue(QStringLiteral("error")));
        merged.set(kError, EncodableValue(*failure));
    }
    return merged;
}

QString assistantPhase(const EncodableMap& state) { return state.getString(kPhase, QStringLiteral("armed")); }

bool assistantTyping(const EncodableMap& state) {
    return state.getString(kInputMode) == QLatin1String("typing") && assistantPhase(state) == QLatin1String("armed");
}

AssistantPanelKind assistantPanelKind(const EncodableMap& state, bool expanded) {
    const QString phase = assistantPhase(state);
    if (assistantTyping(state)) return AssistantPanelKind::composer;
    if (expanded && phase == kReplyPhase) return AssistantPanelKind::reply;
    if (phase == QLatin1String("loading") || phase == QLatin1String("recording") || phase == QLatin1String("error"))
        return AssistantPanelKind::activity;
    return AssistantPanelKind::none;
}

bool assistantInitialExpanded(const EncodableMap& state) { return assistantPhase(state) == kReplyPhase; }

bool assistantNextExpanded(const EncodableMap& previous, const EncodableMap& next, bool expanded) {
    if (assistantPhase(next) != kReplyPhase) return false;
    if (assistantPhase(previous) == kReplyPhase && valueOf(previous, kReplyCount) == valueOf(next, kReplyCount) &&
        valueOf(previous, kReplyIndex) == valueOf(next, kReplyIndex))
        return expanded;
    return true;
}

QSizeF AssistantLayout::reportedSize(double columnHeight) const {
    return {contentWidth + 2 * kAssistantPadding, std::min(columnHeight + 2 * kAssistantPadding, heightLimit)};
}

double AssistantLayout::viewportHeight(double columnHeight) const {
    return std::max(0.0, std::min(columnHeight, heightLimit - 2 * kAssistantPadding));
}

AssistantLayout assistantLayout(const EncodableMap& state, AssistantPanelKind panel) {
    AssistantLayout layout;
    const double cardWidth = numberKey(state, QStringLiteral("cardWidth"), kAssistantDefaultCardWidth);
    layout.heightLimit = numberKey(state, QStringLiteral("maxHeight"), kAssistantDefaultMaxHeight);
    layout.contentWidth = panel == AssistantPanelKind::none ? kAssistantDockWidth : cardWidth;
    layout.panelAbove = state.getBool(QStringLiteral("panelAbove"));
    layout.dockOnLeft = state.getBool(QStringLiteral("dockOnLeft"));
    layout.cardGap = std::max(0.0, numberKey(state, QStringLiteral("cardGap"), 0));
    return layout;
}

QString assistantVoiceAction(const QString& phase) {
    return phase == QLatin1String("recording") ? QStringLiteral("send") : QStringLiteral("voice");
}

AssistantDockOptions assistantDockOptions(const EncodableMap& state, bool expanded) {
    if (assistantPhase(state) == kReplyPhase && state.getInt(kReplyCount, 0) != 0) {
        if (expanded) return {QStringLiteral("Collapse latest reply"), QStringLiteral("collapse"), true};
        return {QStringLiteral("Open latest reply"), QStringLiteral("open"), true};
    }
    return {QStringLiteral("Dock options"), QStringLiteral("options"), false};
}

AssistantActivity assistantActivity(const EncodableMap& state) {
    const QString phase = assistantPhase(state);
    if (phase == QLatin1String("recording")) {
        const QString notice = state.getString(QStringLiteral("notice"));
        return {AssistantActivity::Kind::listening, notice.isEmpty() ? kAssistantListeningText : notice};
    }
    if (phase == QLatin1String("loading"))
        return {AssistantActivity::Kind::thinking, state.getString(QStringLiteral("headline"))};
    return {AssistantActivity::Kind::error, state.getString(kError, kAssistantErrorFallback),
            state.getBool(QStringLiteral("canRetry"))};
}

AssistantComposerNotice assistantComposerNotice(const EncodableMap& state) {
    const QString text = state.getString(QStringLiteral("notice"));
    return {text, !text.isEmpty() && state.getBool(QStringLiteral("canRetry"))};
}

// ---- reply ----

QString AssistantReplyModel::pagerText() const {
    if (count < 2) return {};
    return QStringLiteral("%1/%2").arg(index + 1).arg(count);
}

AssistantReplyModel assistantReplyModel(const EncodableMap& state) {
    AssistantReplyModel model;
    model.index = state.getInt(kReplyIndex, 0);
    model.count = state.getInt(kReplyCount, 1);
    model.reply = state.getString(QStringLiteral("reply"));
    model.shown = state.getString(QStringLiteral("displayReply"), model.reply);
    model.actionsEnabled = state.getBool(QStringLiteral("actionsEnabled"));
    model.canUndo = state.getBool(QStringLiteral("canUndo"));
    model.undone = state.getBool(QStringLiteral("undone"));
    model.items = state.getList(QStringLiteral("items"));
    return model;
}

// ---- entity cards ----

EntityItem readEntityItem(const EncodableMap& item) {
    EntityItem entity;
    entity.kind = item.getString(QStringLiteral("kind"));
    entity.id = item.getString(QStringLiteral("id"));
    entity.title = item.getString(QStringLiteral("title"));
    entity.detail = item.getString(QStringLiteral("detail"));
    entity.done = item.getBool(QStringLiteral("done"));
    entity.doing = item.getString(QStringLiteral("status")) == QLatin1String("doing");
    if (const EncodableValue* op = item.find(QStringLiteral("op")); op && op->isString()) entity.op = op->toString();

    const EncodableValue* verbs = item.find(QStringLiteral("verbs"));
    if (verbs && !verbs->isNull()) {
        if (!verbs->isList()) throw AssistantBuildError("an item's \"verbs\" is not a list");
        for (const EncodableValue& verb : verbs->toList()) {
            if (!verb.isMap()) throw AssistantBuildError("an item's verb is not a map");
            const EncodableMap& map = verb.toMap();
            const EncodableValue* label = map.find(QStringLiteral("label"));
            if (!label || !label->isString()) throw AssistantBuildError("an item's verb has no text label");
            EntityVerb entry{label->toString(), map.getString(QStringLiteral("op")), std::nullopt};
            if (const EncodableValue* body = map.find(QStringLiteral("body")); body && body->isMap()) entry.body = body->toMap();
            entity.verbs.push_back(std::move(entry));
        }
    } else if (entity.isTask()) {
        if (entity.done || entity.doing) entity.verbs.push_back({QStringLiteral("Delete"), kDeleteOp, std::nullopt});
        else entity.verbs.push_back({QStringLiteral("Doing"), QStringLiteral("doing"), std::nullopt});
    }
    return entity;
}

EntityItem readEntityItem(const EncodableValue& item) {
    if (!item.isMap()) throw AssistantBuildError("an item is not a map");
    return readEntityItem(item.toMap());
}

EntityLeading entityLeading(const EntityItem& item, bool actionsEnabled) {
    using Look = EntityLeading::Look;
    if (item.isTask()) {
        const Look look = item.done ? Look::taskDone : item.doing ? Look::taskDoing : Look::taskOpen;
        const QString label = item.done ? QStringLiteral("Reopen task") : QStringLiteral("Mark done");
        const QString op = item.op ? *item.op : item.done ? QStringLiteral("reopen") : QStringLiteral("complete");
        return {look, label, op, actionsEnabled};
    }
    if (item.isReminder())
        return {item.done ? Look::reminderDone : Look::reminder, QStringLiteral("Mark done"), QStringLiteral("done"),
                actionsEnabled && !item.done};
    return {item.isEvent() ? Look::event : Look::document, QStringLiteral("Open in Desk"), QStringLiteral("open"),
            actionsEnabled};
}

EncodableMap workspaceActionFields(const EntityItem& item, const QString& op, const std::optional<EncodableMap>& body) {
    EncodableMap fields{{QStringLiteral("kind"), item.kind}, {QStringLiteral("id"), item.id}, {QStringLiteral("op"), op}};
    if (body) fields.set(QStringLiteral("body"), *body);
    return fields;
}

}  // namespace tamvo
