#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace tamvo {

struct WorkspaceNote;
struct WorkspaceTask;

// Labels the desk shows for the backend's times and texts. Every date function works in `zone`,
// the device's own unless a caller (a test) names another; "today" comes from tamvo::clock().

// The moment an ISO-8601 date or date-time names, in `zone`. A value without a zone designator is
// read as a wall time in `zone`.
std::optional<QDateTime> parseIsoDate(const std::optional<QString>& text,
                                      const QTimeZone& zone = QTimeZone::systemTimeZone());
// "3 Mar 2:05 PM", or the input unchanged.
QString formatWhen(const QString& iso, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "3 Mar 2:05 PM" of a moment, in the time of its own zone.
QString formatMoment(const QDateTime& at);
// "Today", "Tomorrow", "Yesterday", "3 Mar 2026", the input unchanged, or "No date".
QString formatDayKey(const std::optional<QString>& iso, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The day key of a calendar date: "Today", "Tomorrow", "Yesterday" or "3 Mar 2026".
QString dayKeyForDate(const QDate& date, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The date a day key names, read back; nothing for a key that names no date.
std::optional<QDate> dateOfDayKey(const QString& key, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "2026-03-03".
QString formatDateKey(const QDate& date);
std::optional<QString> dateKeyOf(const std::optional<QString>& iso,
                                 const QTimeZone& zone = QTimeZone::systemTimeZone());
std::optional<QString> getTaskDateKey(const WorkspaceTask& task,
                                      const QTimeZone& zone = QTimeZone::systemTimeZone());

struct TodayParts {
    QString day;      // "3"
    QString month;    // "Mar"
    QString weekday;  // "Tue"
};
TodayParts todayParts(const QTimeZone& zone = QTimeZone::systemTimeZone());

// "< 1m", "42s", "1 m 5s", "1h 5m".
QString formatMeetingDuration(int64_t seconds);
// "62:05": minutes are not wrapped into hours.
QString formatMeetingTimestamp(double seconds);

// A title or message on one line of a list, shown as the desk's one-line fields show it: each
// control character (but a tab) and each line or paragraph separator becomes a space, so that a
// list never draws a box where the title field draws a blank.
QString oneLineDisplay(const QString& text);

QString firstNameFrom(const QString& name);
int calculateWordCount(const QString& text);
// "2 min read" or "< 1 min read".
QString estimateReadingTime(const QString& text);
// The same for a count of words already made.
QString readingTimeForWords(int words);
// "in_progress" gives "In progress"; empty gives "Open".
QString labelStatus(const QString& status);

bool isOpenTask(const WorkspaceTask& task);
// Meeting notes are kept out of the notes pages.
bool isWorkspaceNote(const WorkspaceNote& note);

}  // namespace tamvo
