#include "platform/labels.h"

#include "api/models/workspace_models.h"
#include "clock/clock.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tamvo {

namespace {

// The labels are English whatever the user's locale; the C locale spells the month and weekday
// abbreviations and AM/PM exactly so.
const QLocale& english() {
    static const QLocale c = QLocale::c();
    return c;
}

const QRegularExpression& whitespaceRun() {
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A wall time in `zone`. Inside a spring-forward gap the clocks read as if they had not changed
// yet, so 02:30 on the night the clocks jump from 02:00 to 03:00 becomes 03:30.
QDateTime wallTimeIn(const QDate& date, const QTime& time, const QTimeZone& zone) {
    const QDateTime inZone(date, time, zone);
    if (inZone.isValid()) return inZone;
    const QDateTime asUtc(date, time, Qt::UTC);
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1))).toTimeZone(zone);
}

QString normalised(const QString& status) {
    return status.trimmed().toLower();
}

}  // namespace

std::optional<QDateTime> parseIsoDate(const std::optional<QString>& text, const QTimeZone& zone) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Without a designator Qt reads the system's local time, which may fall into a gap and be
    // "invalid" while the date and time it read are fine.
    if (parsed.timeSpec() == Qt::LocalTime) {
        if (!parsed.date().isValid() || !parsed.time().isValid()) return std::nullopt;
        return wallTimeIn(parsed.date(), parsed.time(), zone);
    }
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toTimeZone(zone);
}

QString formatWhen(const QString& iso, const QTimeZone& zone) {
    const std::optional<QDateTime> when = parseIsoDate(iso, zone);
    if (!when) return iso;
    return formatMoment(*when);
}

QString oneLineDisplay(const QString& text) {
    QString shown = text;
    for (QChar& c : shown)
        if ((c.unicode() < 0x20 && c != u'\t') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return shown;
}

QString formatMoment(const QDateTime& at) { return english().toString(at, QStringLiteral("d MMM h:mm AP")); }

QString formatDayKey(const std::optional<QString>& iso, const QTimeZone& zone) {
    if (!iso) return QStringLiteral("No date");
    const std::optional<QDateTime> when = parseIsoDate(iso, zone);
    if (!when) return *iso;
    return dayKeyForDate(when->date(), zone);
}

QString dayKeyForDate(const QDate& date, const QTimeZone& zone) {
    // Calendar days, not multiples of 24 hours: a day with a clock change is still one day.
    const QDate today = clock().now().toTimeZone(zone).date();
    switch (today.daysTo(date)) {
    case 0: return QStringLiteral("Today");
    case 1: return QStringLiteral("Tomorrow");
    case -1: return QStringLiteral("Yesterday");
    default: return english().toString(date, QStringLiteral("d MMM yyyy"));
    }
}

std::optional<QDate> dateOfDayKey(const QString& key, const QTimeZone& zone) {
    const QDate today = clock().now().toTimeZone(zone).date();
    if (key == QLatin1String("Today")) return today;
    if (key == QLatin1String("Tomorrow")) return today.addDays(1);
    if (key == QLatin1String("Yesterday")) return today.addDays(-1);
    const QDate date = english().toDate(key, QStringLiteral("d MMM yyyy"));
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString formatDateKey(const QDate& date) {
    return english().toString(date, QStringLiteral("yyyy-MM-dd"));
}

std::optional<QString> dateKeyOf(const std::optional<QString>& iso, const QTimeZone& zone) {
    const std::optional<QDateTime> when = parseIsoDate(iso, zone);
    if (!when) return std::nullopt;
    return formatDateKey(when->date());
}

std::optional<QString> getTaskDateKey(const WorkspaceTask& task, const QTimeZone& zone) {
    return dateKeyOf(task.dueAt, zone);
}

TodayParts todayParts(const QTimeZone& zone) {
    const QDate today = clock().now().toTimeZone(zone).date();
    return {QString::number(today.day()), english().toString(today, QStringLiteral("MMM")),
            english().toString(today, QStringLiteral("ddd"))};
}

QString formatMeetingDuration(int64_t seconds) {
    if (seconds < 1) return QStringLiteral("< 1m");
    const int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    if (minutes == 0) return QStringLiteral("%1s").arg(rest);
    if (minutes < 60) {
        QString label = QStringLiteral("%1 m").arg(minutes);
        if (rest > 0) label += QStringLiteral(" %1s").arg(rest);
        return label;
    }
    const int64_t hours = seconds / 3600;
    const int64_t extraMinutes = minutes - 60 * hours;
    QString label = QStringLiteral("%1h").arg(hours);
    if (extraMinutes > 0) label += QStringLiteral(" %1m").arg(extraMinutes);
    return label;
}

QString formatMeetingTimestamp(double seconds) {
    // NaN and negatives read as the start; the cap keeps the conversion to an integer defined.
    constexpr double cap = 1e15;
    const int64_t whole = seconds > 0 ? int64_t(std::floor(std::min(seconds, cap))) : 0;
    return QStringLiteral("%1:%2")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString firstNameFrom(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("there");
    return t.section(whitespaceRun(), 0, 0);
}

int calculateWordCount(const QString& text) {
    if (text.trimmed().isEmpty()) return 0;
    static const QRegularExpression word(QStringLiteral("\\S+"), QRegularExpression::UseUnicodePropertiesOption);
    int count = 0;
    for (auto it = word.globalMatch(text); it.hasNext(); it.next()) ++count;
    return count;
}

QString estimateReadingTime(const QString& text) { return readingTimeForWords(calculateWordCount(text)); }

QString readingTimeForWords(int words) {
    if (words <= 0) return QStringLiteral("< 1 min read");
    return QStringLiteral("%1 min read").arg((words + 199) / 200);
}

QString labelStatus(const QString& status) {
    QString label = normalised(status).replace(u'_', u' ');
    if (label.isEmpty()) return QStringLiteral("Open");
    const QChar first = label.at(0);
    if (first >= u'a' && first <= u'z') label[0] = first.toUpper();
    return label;
}

bool isOpenTask(const WorkspaceTask& task) {
    const QString s = normalised(task.status);
    return s != QLatin1String("done") && s != QLatin1String("completed");
}

bool isWorkspaceNote(const WorkspaceNote& note) {
    return normalised(note.source) != QLatin1String("meeting");
}

}  // namespace tamvo
