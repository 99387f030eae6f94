#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace tamvo {

enum class AutomationScheduleKind { once, hourly, daily, weekdays, weekly };

struct AutomationScheduleKindValue {
    // The kind whose name equals `text` exactly; anything else is daily.
    static AutomationScheduleKind parse(const QString& text);
    static QString name(AutomationScheduleKind kind);
    // "AutomationScheduleKind." followed by the name.
    static QString toString(AutomationScheduleKind kind);
};

struct AutomationSchedule {
    QString label;  // the schedule described in words

    static AutomationSchedule fromJson(const nlohmann::ordered_json& json);
};

struct AutomationDeliveryPolicy {
    bool email = false;

    static AutomationDeliveryPolicy fromJson(const nlohmann::ordered_json& json);
};

struct AutomationResourcePolicy {
    QStringList kinds;  // the kinds of workspace items the automation may use
    bool allowWrites = false;

    static AutomationResourcePolicy fromJson(const nlohmann::ordered_json& json);
};

struct Automation {
    QString id;
    QString name;
    QString instructions;
    QString status;
    AutomationScheduleKind scheduleKind = AutomationScheduleKind::daily;
    QString timezone = QStringLiteral("UTC");
    std::optional<QDateTime> nextRunAt;
    AutomationResourcePolicy resourcePolicy;
    AutomationDeliveryPolicy deliveryPolicy;
    AutomationSchedule schedule;
    std::optional<QString> systemKey;

    static Automation fromJson(const nlohmann::ordered_json& json);
    bool isActive() const;
};

struct AutomationRun {
    QString trigger;
    QString status;
    std::optional<QDateTime> scheduledFor;
    std::optional<QDateTime> startedAt;
    QString outputText;
    QString errorCode;

    static AutomationRun fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
