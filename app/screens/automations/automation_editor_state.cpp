#include "screens/automations/automation_editor_state.h"

#include "platform/labels.h"

#include <QTimeZone>

namespace tamvo {

QString automationDateTimeLabel(const std::optional<QDateTime>& at) {
    if (!at || !at->isValid()) return QStringLiteral("Not scheduled");
    // As every other time of the desk reads ("17 Dec 2:55 PM").
    return formatMoment(*at);
}

QString automationNextRunText(const Automation& automation) {
    if (!automation.nextRunAt || !automation.nextRunAt->isValid()) return QStringLiteral("No future run");
    return QStringLiteral("Next ") + automationDateTimeLabel(automation.nextRunAt->toLocalTime());
}

AutomationEditorState::AutomationEditorState(const std::optional<Automation>& automation, QString defaultTimezone, QDateTime now)
    : _new(!automation) {
    const QDateTime inAnHour = now.addSecs(3600);
    if (automation) {
        name = automation->name;
        instructions = automation->instructions;
        timezone = automation->timezone;
        kind = automation->scheduleKind;
        runAt = automation->nextRunAt && automation->nextRunAt->isValid() ? automation->nextRunAt->toLocalTime() : inAnHour;
        for (const QString& k : automation->resourcePolicy.kinds) setResource(k, true);
        allowWrites = automation->resourcePolicy.allowWrites;
        email = automation->deliveryPolicy.email;
    } else {
        timezone = std::move(defaultTimezone);
        runAt = inAnHour;
        resources = {QStringLiteral("memory"), QStringLiteral("tasks"), QStringLiteral("reminders"), QStringLiteral("calendar")};
    }
}

QString AutomationEditorState::title() const { return _new ? QStringLiteral("New automation") : QStringLiteral("Edit automation"); }

QString AutomationEditorState::kindLabel(AutomationScheduleKind kind) {
    switch (kind) {
    case AutomationScheduleKind::once: return QStringLiteral("Once");
    case AutomationScheduleKind::hourly: return QStringLiteral("Hourly");
    case AutomationScheduleKind::daily: return QStringLiteral("Daily");
    case AutomationScheduleKind::weekdays: return QStringLiteral("Weekdays");
    case AutomationScheduleKind::weekly: return QStringLiteral("Weekly");
    }
    return QStringLiteral("Daily");
}

void AutomationEditorState::setResource(const QString& kind, bool selected) {
    resources.removeAll(kind);
    if (selected) resources.append(kind);
}

std::pair<QDate, QDate> AutomationEditorState::pickerBounds(const QDateTime& now) {
    return {now.addSecs(-24 * 3600).date(), now.addDays(3650).date()};
}

void AutomationEditorState::pick(QDate date, int hour, int minute) {
    runAt = QDateTime(date, QTime(hour, minute, 0), Qt::LocalTime);
}

AutomationEditorState::Problems AutomationEditorState::validate() const {
    Problems p;
    if (name.trimmed().isEmpty()) p.name = QStringLiteral("Enter a name");
    if (instructions.trimmed().isEmpty()) p.instructions = QStringLiteral("Enter instructions");
    if (timezone.trimmed().isEmpty()) p.timezone = QStringLiteral("Enter a timezone");
    return p;
}

QString AutomationEditorState::wireTime(const QDateTime& at) {
    // QDateTime keeps milliseconds only, so the sub-millisecond form never arises here.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

nlohmann::ordered_json AutomationEditorState::body() const {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
    for (const QString& k : resources) kinds.push_back(k.toStdString());
    nlohmann::ordered_json out;
    out["name"] = name.trimmed().toStdString();
    out["instructions"] = instructions.trimmed().toStdString();
    out["scheduleKind"] = AutomationScheduleKindValue::name(kind).toStdString();
    out["timezone"] = timezone.trimmed().toStdString();
    out["runAt"] = wireTime(runAt).toStdString();
    out["resourcePolicy"] = nlohmann::ordered_json{{"kinds", kinds}, {"allowWrites", allowWrites}};
    out["deliveryPolicy"] = nlohmann::ordered_json{{"inApp", true}, {"email", email}};
    return out;
}

}  // namespace tamvo
