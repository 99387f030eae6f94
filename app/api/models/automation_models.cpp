#include "api/models/automation_models.h"

#include "api/models/json_fields.h"

#include <array>

namespace tamvo {

namespace {

constexpr std::array<std::pair<AutomationScheduleKind, const char*>, 5> kKindNames{{
    {AutomationScheduleKind::once, "once"},
    {AutomationScheduleKind::hourly, "hourly"},
    {AutomationScheduleKind::daily, "daily"},
    {AutomationScheduleKind::weekdays, "weekdays"},
    {AutomationScheduleKind::weekly, "weekly"},
}};

const nlohmann::ordered_json& emptyObject() {
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    return empty;
}

}  // namespace

AutomationScheduleKind AutomationScheduleKindValue::parse(const QString& text) {
    for (const auto& [kind, name] : kKindNames) {
        if (text == QLatin1String(name)) return kind;
    }
    return AutomationScheduleKind::daily;
}

QString AutomationScheduleKindValue::name(AutomationScheduleKind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) return QLatin1String(name);
    }
    return QStringLiteral("daily");
}

QString AutomationScheduleKindValue::toString(AutomationScheduleKind kind) {
    return QStringLiteral("AutomationScheduleKind.") + name(kind);
}

AutomationSchedule AutomationSchedule::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AutomationSchedule");
    f.text("kind");
    AutomationSchedule s;
    s.label = f.text("label");
    f.text("timezone");
    f.dateTime("nextRunAt");
    return s;
}

AutomationDeliveryPolicy AutomationDeliveryPolicy::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AutomationDeliveryPolicy");
    f.truth("inApp", false);
    AutomationDeliveryPolicy p;
    p.email = f.truth("email", false);
    return p;
}

AutomationResourcePolicy AutomationResourcePolicy::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AutomationResourcePolicy");
    AutomationResourcePolicy p;
    p.kinds = f.textList("kinds");
    p.allowWrites = f.truth("allowWrites", false);
    return p;
}

Automation Automation::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "Automation");
    Automation a;
    a.id = f.text("id");
    a.name = f.text("name");
    a.instructions = f.text("instructions");
    a.status = f.text("status");
    f.integer("version", 0);
    a.scheduleKind = AutomationScheduleKindValue::parse(f.text("scheduleKind", QStringLiteral("daily")));
    a.timezone = f.text("timezone", QStringLiteral("UTC"));
    a.nextRunAt = f.dateTime("nextRunAt");
    const nlohmann::ordered_json* resource = f.object("resourcePolicy");
    a.resourcePolicy = AutomationResourcePolicy::fromJson(resource ? *resource : emptyObject());
    const nlohmann::ordered_json* delivery = f.object("deliveryPolicy");
    a.deliveryPolicy = AutomationDeliveryPolicy::fromJson(delivery ? *delivery : emptyObject());
    const nlohmann::ordered_json* schedule = f.object("schedule");
    a.schedule = AutomationSchedule::fromJson(schedule ? *schedule : emptyObject());
    a.systemKey = f.optionalText("systemKey");
    f.text("createdAt");
    f.text("updatedAt");
    return a;
}

bool Automation::isActive() const { return status == QLatin1String("active"); }

AutomationRun AutomationRun::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AutomationRun");
    f.text("id");
    f.text("automationId");
    f.text("userId");
    AutomationRun r;
    r.trigger = f.text("trigger");
    r.status = f.text("status");
    r.scheduledFor = f.dateTime("scheduledFor");
    r.startedAt = f.dateTime("startedAt");
    f.dateTime("finishedAt");
    r.outputText = f.text("outputText");
    r.errorCode = f.text("errorCode");
    f.integer("attemptCount", 0);
    f.array("toolTrace");
    return r;
}

}  // namespace tamvo
