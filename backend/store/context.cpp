#include "store/context.h"

#include "clock/clock.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

namespace tamvo::backend {

QDateTime Context::now() const {
    return tamvo::clock().now().toUTC();
}

QString Context::nowIso() const {
    return isoUtc(now());
}

void Context::bumpConfigRevision(const QString& userId) const {
    db.run(QStringLiteral("UPDATE users SET config_revision = config_revision + 1 WHERE id = ?"), {userId});
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString isoUtc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseIsoTime(const QString& text, const QString& zone) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) {
        // Microsecond fractions are valid ISO 8601 but beyond Qt's reader: keep milliseconds.
        static const QRegularExpression micro(QStringLiteral(R"(^(.*\.\d{3})\d+(Z|[+-]\d\d:?\d\d)?$)"));
        const QRegularExpressionMatch m = micro.match(trimmed);
        if (m.hasMatch()) parsed = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        parsed = QDateTime(date, QTime(0, 0));
    }
    if (parsed.timeSpec() == Qt::LocalTime) {
        const QTimeZone tz(zone.toUtf8());
        parsed = QDateTime(parsed.date(), parsed.time(), tz.isValid() ? tz : QTimeZone::utc());
    }
    return parsed.toUTC();
}

Json textOrNull(const QVariant& value) {
    if (value.isNull()) return nullptr;
    return toStd(value.toString());
}

void requireFound(bool found, const char* what) {
    if (!found) throw HttpError(404, QStringLiteral("%1 not found").arg(QLatin1String(what)));
}

}  // namespace tamvo::backend
