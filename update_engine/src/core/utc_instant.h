#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

namespace tamvo::update {

// An instant in UTC with microsecond resolution. Feed dates enter signed bytes with their
// microseconds, which QDateTime cannot hold.
using UtcInstant = std::chrono::sys_time<std::chrono::microseconds>;

// Parses an ISO-8601 date ("2026-03-01", midnight) or date-time ("T" or a space between; minutes,
// seconds and a fraction optional; "Z" or a "+HH:MM"/"+HHMM"/"+HH" offset), in the extended form
// or the basic one ("20260301", "20260301T101500.5+0200"). A text without zone
// designator is read as UTC so that every device derives the same instant. Throws
// FormatException "Invalid date format: <text>".
UtcInstant parseIsoDateTime(const QString& text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", with three more digits only when the microseconds are not zero.
QString formatIsoUtc(UtcInstant instant);

UtcInstant toUtcInstant(const QDateTime& time);
QDateTime toQDateTime(UtcInstant instant);

}  // namespace tamvo::update
