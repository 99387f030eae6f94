#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace tamvo {

// The composer's time presets, in the order its chips offer them.
enum class PresetChoice { min15, h1, tonight, tomorrow, custom };

// The time a composer preset names, from `now` in `zone`; `custom` has none of its own (`now`).
QDateTime presetTime(PresetChoice choice, const QDateTime& now, const QTimeZone& zone);
// The time a row's snooze choice ("10m", "1h", "3h", "tonight", "tomorrow") names; any other
// value is an hour from now.
QDateTime snoozeTime(const QString& value, const QDateTime& now, const QTimeZone& zone);
// "2026-03-05T19:00:00.000Z": in UTC, milliseconds always, microseconds never (Qt keeps none).
QString reminderWireTime(const QDateTime& when);
// A wall time of `zone`, moved past a spring-forward gap rather than lost in it.
QDateTime wallTime(const QDate& date, const QTime& time, const QTimeZone& zone);

}  // namespace tamvo
