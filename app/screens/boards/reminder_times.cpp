#include "screens/boards/reminder_times.h"

namespace tamvo {

QDateTime wallTime(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const QDateTime inZone(date, time, zone);
    if (inZone.isValid()) return inZone;
    // Inside a gap the clocks read as if they had not changed yet.
    const QDateTime asUtc(date, time, Qt::UTC);
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1))).toTimeZone(zone);
}

QDateTime presetTime(PresetChoice choice, const QDateTime& now, const QTimeZone& zone) {
    const QDateTime local = now.toTimeZone(zone);
    switch (choice) {
    case PresetChoice::min15: return local.addSecs(15 * 60);
    case PresetChoice::h1: return local.addSecs(3600);
    case PresetChoice::tonight: {
        // Tonight at 20:00; once that has passed, the next evening at 20:00.
        const QDateTime tonight = wallTime(local.date(), QTime(20, 0), zone);
        return tonight < local ? wallTime(local.date().addDays(1), QTime(20, 0), zone) : tonight;
    }
    case PresetChoice::tomorrow: return wallTime(local.date().addDays(1), QTime(9, 0), zone);
    case PresetChoice::custom: break;
    }
    return local;
}

QDateTime snoozeTime(const QString& value, const QDateTime& now, const QTimeZone& zone) {
    const QDateTime local = now.toTimeZone(zone);
    if (value == QLatin1String("10m")) return local.addSecs(10 * 60);
    if (value == QLatin1String("3h")) return local.addSecs(3 * 3600);
    if (value == QLatin1String("tonight")) {
        if (local.time().hour() >= 19) return local.addSecs(3 * 3600);
        return wallTime(local.date(), QTime(19, 0), zone);
    }
    // The next calendar day, also when today has 23 or 25 hours.
    if (value == QLatin1String("tomorrow")) return wallTime(local.date().addDays(1), QTime(9, 0), zone);
    return local.addSecs(3600);
}

QString reminderWireTime(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

}  // namespace tamvo
