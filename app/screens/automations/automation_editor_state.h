#pragma once

#include "api/models/automation_models.h"

#include <nlohmann/json.hpp>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo {

// "2026-03-05 09:05" of a time's own fields (callers pass local times); "Not scheduled" without one.
QString automationDateTimeLabel(const std::optional<QDateTime>& at);
// "Next " and the next run in local time, or "No future run".
QString automationNextRunText(const Automation& automation);

// The automation editor's form: what it shows when it opens, the checks "Save" makes and the
// request body it hands back.
class AutomationEditorState {
public:
    static inline const QStringList kResourceKinds{QStringLiteral("memory"), QStringLiteral("notes"), QStringLiteral("tasks"),
                                                   QStringLiteral("reminders"), QStringLiteral("calendar")};
    static constexpr int kNameLimit = 128;
    static constexpr int kInstructionsLimit = 20000;

    struct Problems {
        std::optional<QString> name;
        std::optional<QString> instructions;
        std::optional<QString> timezone;
        bool any() const { return name || instructions || timezone; }
    };

    // For `automation`, or a new one (none) in `defaultTimezone`; `now` is local time.
    AutomationEditorState(const std::optional<Automation>& automation, QString defaultTimezone, QDateTime now);

    bool isNew() const { return _new; }
    QString title() const;

    QString name;
    QString instructions;
    QString timezone;
    AutomationScheduleKind kind = AutomationScheduleKind::daily;
    QDateTime runAt;  // local time
    QStringList resources;  // in the order chosen
    bool allowWrites = false;
    bool email = false;

    static QString kindLabel(AutomationScheduleKind kind);
    // Selecting adds the kind at the end; deselecting removes it.
    void setResource(const QString& kind, bool selected);
    // The date picker's bounds around `now`: one day back, 3650 days on.
    static std::pair<QDate, QDate> pickerBounds(const QDateTime& now);
    // The picked day at the picked hour and minute, local time, zero seconds.
    void pick(QDate date, int hour, int minute);

    Problems validate() const;
    // The request body, keys in the order the backend documents them.
    nlohmann::ordered_json body() const;
    // UTC, milliseconds and "Z"; six fraction digits when the time has a part below a millisecond.
    static QString wireTime(const QDateTime& at);

private:
    bool _new;
};

}  // namespace tamvo
