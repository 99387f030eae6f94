#include "core/utc_instant.h"

#include "core/update_errors.h"

#include <QRegularExpression>

namespace tamvo::update {

namespace {

using namespace std::chrono;

[[noreturn]] void failDate(const QString& text) {
    throw FormatException(QStringLiteral("Invalid date format: ") + text);
}

QString pad(long long value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

UtcInstant parseIsoDateTime(const QString& text) {
    static const QRegularExpression extended(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2})(?::(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)?)"
        R"((?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?$)"));
    // The basic form of the same standard ("20260301T101500Z"), with the same groups.
    static const QRegularExpression basic(QStringLiteral(
        R"(^(\d{4})(\d{2})(\d{2})(?:[Tt](\d{2})(?:(\d{2})(?:(\d{2})(?:[.,](\d+))?)?)?)?)"
        R"((?:([Zz])|([+-])(\d{2})(\d{2})?)?$)"));
    QRegularExpressionMatch m = extended.match(text);
    if (!m.hasMatch()) m = basic.match(text);
    if (!m.hasMatch()) failDate(text);
    // A zone only makes sense after a time of day.
    if (!m.hasCaptured(4) && (m.hasCaptured(8) || m.hasCaptured(9))) failDate(text);

    const year_month_day date{year{m.captured(1).toInt()}, month{m.captured(2).toUInt()},
                              day{m.captured(3).toUInt()}};
    if (!date.ok()) failDate(text);
    const int hours = m.hasCaptured(4) ? m.captured(4).toInt() : 0;
    const int minutes = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int seconds = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    if (hours > 23 || minutes > 59 || seconds > 59) failDate(text);

    long long micros = 0;
    if (m.hasCaptured(7)) {
        // Digits beyond the sixth are below our resolution and are dropped.
        const QString digits = (m.captured(7) + QStringLiteral("000000")).left(6);
        micros = digits.toLongLong();
    }

    UtcInstant instant = sys_days{date} + hours * 1h + minutes * 1min + seconds * 1s + microseconds{micros};
    if (m.hasCaptured(9)) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (offsetHours > 23 || offsetMinutes > 59) failDate(text);
        const auto offset = offsetHours * 1h + offsetMinutes * 1min;
        instant -= (m.captured(9) == QLatin1String("-") ? -offset : offset);
    }
    return instant;
}

QString formatIsoUtc(UtcInstant instant) {
    const sys_days dayPoint = floor<days>(instant);
    const year_month_day date{dayPoint};
    const hh_mm_ss<microseconds> time{instant - dayPoint};
    const long long fraction = time.subseconds().count();
    QString out = pad(int(date.year()), 4) + QLatin1Char('-') + pad(unsigned(date.month()), 2) + QLatin1Char('-') +
                  pad(unsigned(date.day()), 2) + QLatin1Char('T') + pad(time.hours().count(), 2) + QLatin1Char(':') +
                  pad(time.minutes().count(), 2) + QLatin1Char(':') + pad(time.seconds().count(), 2) +
                  QLatin1Char('.') + pad(fraction / 1000, 3);
    if (fraction % 1000 != 0) out += pad(fraction % 1000, 3);
    return out + QLatin1Char('Z');
}

UtcInstant toUtcInstant(const QDateTime& time) {
    return UtcInstant{milliseconds{time.toMSecsSinceEpoch()}};
}

QDateTime toQDateTime(UtcInstant instant) {
    return QDateTime::fromMSecsSinceEpoch(floor<milliseconds>(instant).time_since_epoch().count(), Qt::UTC);
}

}  // namespace tamvo::update
