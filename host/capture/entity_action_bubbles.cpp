#include "entity_action_bubbles.h"

#include "clock/clock.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// Decimal integer spelling: an optional sign and ASCII digits, nothing else (no blanks).
bool spellsDecimalInteger(const QString& text) {
    qsizetype i = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) i = 1;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

std::optional<int64_t> truncatedToInt64(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // 2^63 is exactly representable; every double below it (and at or above -2^63) fits.
    constexpr double limit = 9223372036854775808.0;
    if (whole < -limit || whole >= limit) return std::nullopt;
    return static_cast<int64_t>(whole);
}

std::optional<QString> cardText(const EncodableMap& map, const char* key) {
    return BubbleMap::string(map.find(QString::fromLatin1(key)));
}

std::optional<QString> cardLowerText(const EncodableMap& map, const char* key) {
    auto text = cardText(map, key);
    if (text) *text = text->toLower();
    return text;
}

// The zone card times are shown in: a given one, or the device's own (nullptr), which follows TZ.
QDateTime shownInZone(const QDateTime& instant, const QTimeZone* zone) {
    return zone ? instant.toTimeZone(*zone) : instant.toLocalTime();
}

// Fixed English names whatever the user's locale.
QString dateText(const QDateTime& instant, const QTimeZone* zone, const QString& pattern) {
    return QLocale::c().toString(shownInZone(instant, zone), pattern);
}

const QString kDayPattern = QStringLiteral("MMM d");
const QString kTimeOfDayPattern = QStringLiteral("HH:mm");
const QString kDayTimePattern = QStringLiteral("MMM d, HH:mm");
const QString kRangeDash = QStringLiteral("\u2013");

std::optional<QString> dueLineIn(const std::optional<QString>& raw, const QTimeZone* zone) {
    if (!raw || raw->isEmpty()) return std::nullopt;
    const auto instant = BubbleDate::parse(*raw);
    if (!instant) return std::nullopt;
    const QTime utc = instant->toUTC().time();
    // A due date without a time is stored as noon UTC: show that day wherever the device is.
    if (utc.hour() == 12 && utc.minute() == 0) {
        const QTimeZone utcZone = QTimeZone::utc();
        return QStringLiteral("Due ") + dateText(*instant, &utcZone, kDayPattern);
    }
    return QStringLiteral("Due ") + dateText(*instant, zone, kDayTimePattern);
}

std::optional<QString> remindWhenIn(const std::optional<QString>& raw, const QTimeZone* zone, const QDateTime& now) {
    if (!raw || raw->isEmpty()) return std::nullopt;
    const auto instant = BubbleDate::parse(*raw);
    if (!instant) return std::nullopt;
    const QDate day = shownInZone(*instant, zone).date();
    const QDate today = shownInZone(now, zone).date();
    if (day == today) return dateText(*instant, zone, kTimeOfDayPattern);
    if (day == today.addDays(1)) return QStringLiteral("Tomorrow, ") + dateText(*instant, zone, kTimeOfDayPattern);
    return dateText(*instant, zone, kDayTimePattern);
}

QString eventRangeIn(const QString& startsAt, const std::optional<QString>& endsAt, bool allDay, const QTimeZone* zone) {
    const auto start = startsAt.isEmpty() ? std::nullopt : BubbleDate::parse(startsAt);
    if (!start) return startsAt;
    const auto end = endsAt && !endsAt->isEmpty() ? BubbleDate::parse(*endsAt) : std::nullopt;
    const bool sameDay = end && shownInZone(*start, zone).date() == shownInZone(*end, zone).date();
    const auto text = [zone](const QDateTime& instant, const QString& pattern) { return dateText(instant, zone, pattern); };
    const QString spacedDash = QLatin1Char(' ') + kRangeDash + QLatin1Char(' ');
    if (allDay) {
        if (!end || sameDay) return text(*start, kDayPattern);
        return text(*start, kDayPattern) + spacedDash + text(*end, kDayPattern);
    }
    if (!end) return text(*start, kDayTimePattern);
    if (sameDay) return text(*start, kTimeOfDayPattern) + kRangeDash + text(*end, kTimeOfDayPattern);
    return text(*start, kDayTimePattern) + spacedDash + text(*end, kDayTimePattern);
}

}  // namespace

std::optional<EncodableMap> BubbleMap::dictionary(const EncodableValue* value) {
    if (!value || !value->isMap()) return std::nullopt;
    const EncodableMap& map = value->toMap();
    if (map.hasOnlyStringKeys()) return map;
    EncodableMap kept;
    for (const auto& [key, entry] : map) {
        if (key.isString()) kept.set(key, entry);
    }
    return kept;
}

EncodableList BubbleMap::array(const EncodableValue* value) {
    if (!value || !value->isList()) return {};
    return value->toList();
}

std::optional<QString> BubbleMap::string(const EncodableValue* value) {
    if (!value || !value->isString()) return std::nullopt;
    QString text = value->toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<int64_t> BubbleMap::integer(const EncodableValue* value) {
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble()) return truncatedToInt64(value->toDouble());
    if (value->isString()) {
        const QString text = value->toString();
        if (!spellsDecimalInteger(text)) return std::nullopt;
        bool ok = false;
        const qlonglong number = text.toLongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> BubbleMap::boolean(const EncodableValue* value) {
    if (!value) return std::nullopt;
    if (value->isBool()) return value->toBool();
    if (value->isInt()) return value->toInt() != 0;
    if (value->isDouble()) return value->toDouble() != 0.0;
    return std::nullopt;
}

std::optional<BubbleTask> BubbleTask::parse(const EncodableMap& map) {
    auto id = cardText(map, "id");
    auto title = cardText(map, "title");
    auto status = cardLowerText(map, "status");
    if (!id || !title || !status) return std::nullopt;
    if (*status != QLatin1String("todo") && *status != QLatin1String("doing") && *status != QLatin1String("done"))
        return std::nullopt;
    BubbleTask task{std::move(*id), std::move(*title), std::move(*status)};
    task.dueAt = cardText(map, "dueAt");
    task.priority = BubbleMap::integer(map.find(QStringLiteral("priority")));
    task.tags = cardText(map, "tags");
    task.snippet = cardText(map, "snippet");
    return task;
}

std::optional<BubbleReminder> BubbleReminder::parse(const EncodableMap& map) {
    auto id = cardText(map, "id");
    auto message = cardText(map, "message");
    auto remindAt = cardText(map, "remindAt");
    auto status = cardLowerText(map, "status");
    if (!id || !message || !remindAt || !status) return std::nullopt;
    if (*status != QLatin1String("pending") && *status != QLatin1String("done") &&
        *status != QLatin1String("cancelled"))
        return std::nullopt;
    return BubbleReminder{std::move(*id), std::move(*message), std::move(*remindAt), std::move(*status)};
}

std::optional<BubbleEvent> BubbleEvent::parse(const EncodableMap& map) {
    auto id = cardText(map, "id");
    auto title = cardText(map, "title");
    auto startsAt = cardText(map, "startsAt");
    if (!id || !title || !startsAt) return std::nullopt;
    BubbleEvent event{std::move(*id), std::move(*title), std::move(*startsAt)};
    event.endsAt = cardText(map, "endsAt");
    event.allDay = BubbleMap::boolean(map.find(QStringLiteral("allDay"))).value_or(false);
    event.location = cardText(map, "location");
    event.tags = cardText(map, "tags");
    event.snippet = cardText(map, "snippet");
    return event;
}

std::optional<BubblePage> BubblePage::parse(const EncodableMap& map) {
    auto id = cardText(map, "id");
    auto title = cardText(map, "title");
    if (!id || !title) return std::nullopt;
    BubblePage page{std::move(*id), std::move(*title)};
    page.snippet = cardText(map, "snippet");
    page.updatedAt = cardText(map, "updatedAt");
    page.source = cardText(map, "source");
    page.tags = cardText(map, "tags");
    return page;
}

namespace {

template <typename Payload>
std::optional<BubbleItem> cardOf(std::optional<Payload> payload) {
    if (!payload) return std::nullopt;
    return BubbleItem(std::move(*payload));
}

}  // namespace

std::optional<BubbleItem> BubbleItem::parse(const EncodableValue& value) {
    const auto map = BubbleMap::dictionary(&value);
    if (!map) return std::nullopt;
    const auto kind = cardLowerText(*map, "kind");
    if (!kind) return std::nullopt;
    if (*kind == QLatin1String("task")) return cardOf(BubbleTask::parse(*map));
    if (*kind == QLatin1String("reminder")) return cardOf(BubbleReminder::parse(*map));
    if (*kind == QLatin1String("event")) return cardOf(BubbleEvent::parse(*map));
    if (*kind == QLatin1String("page")) return cardOf(BubblePage::parse(*map));
    return std::nullopt;
}

QString BubbleItem::kindName() const {
    switch (kind()) {
    case Kind::task: return QStringLiteral("task");
    case Kind::reminder: return QStringLiteral("reminder");
    case Kind::event: return QStringLiteral("event");
    case Kind::page: break;
    }
    return QStringLiteral("page");
}

const QString& BubbleItem::payloadId() const {
    return std::visit([](const auto& payload) -> const QString& { return payload.id; }, _payload);
}

QString BubbleItem::id() const { return kindName() + QLatin1Char(':') + payloadId(); }

std::optional<BubbleVerb> BubbleItem::primaryVerb() const {
    if (const BubbleTask* t = task()) {
        return BubbleVerb{t->status == QLatin1String("done") ? QStringLiteral("reopen") : QStringLiteral("complete"),
                          std::nullopt};
    }
    if (const BubbleReminder* r = reminder(); r && r->status == QLatin1String("pending"))
        return BubbleVerb{QStringLiteral("done"), std::nullopt};
    return std::nullopt;
}

const AssistantBubbleUi AssistantBubbleUi::empty{};

AssistantBubbleUi AssistantBubbleUi::parse(const EncodableValue* value) {
    const auto map = BubbleMap::dictionary(value);
    if (!map) return empty;
    AssistantBubbleUi ui;
    for (const EncodableValue& element : BubbleMap::array(map->find(QStringLiteral("items")))) {
        if (auto item = BubbleItem::parse(element)) ui.items.push_back(std::move(*item));
    }
    return ui;
}

bool AssistantReply::canUndo() const { return undoRunId && undoTurnIndex && undoActionCount > 0; }

std::optional<QDateTime> BubbleDate::parse(const QString& raw) {
    // RFC 3339 internet date-times only: Qt's own ISO reader would also take dates without a
    // time or a zone, which would then be read in whatever zone the device has.
    static const QRegularExpression withFraction(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+(Z|[+-][0-9]{2}:[0-9]{2})$"));
    static const QRegularExpression withoutFraction(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$"));
    for (const QRegularExpression* form : {&withFraction, &withoutFraction}) {
        if (!form->match(raw).hasMatch()) continue;
        const QDateTime instant = QDateTime::fromString(raw, Qt::ISODateWithMs);
        if (instant.isValid()) return instant.toUTC();
    }
    return std::nullopt;
}

std::optional<QString> BubbleDate::dueLine(const std::optional<QString>& raw) { return dueLineIn(raw, nullptr); }

std::optional<QString> BubbleDate::dueLine(const std::optional<QString>& raw, const QTimeZone& zone) {
    return dueLineIn(raw, &zone);
}

std::optional<QString> BubbleDate::remindWhen(const std::optional<QString>& raw) {
    return remindWhenIn(raw, nullptr, clock().now());
}

std::optional<QString> BubbleDate::remindWhen(const std::optional<QString>& raw, const QTimeZone& zone,
                                              const QDateTime& now) {
    return remindWhenIn(raw, &zone, now);
}

QString BubbleDate::eventRange(const QString& startsAt, const std::optional<QString>& endsAt, bool allDay) {
    return eventRangeIn(startsAt, endsAt, allDay, nullptr);
}

QString BubbleDate::eventRange(const QString& startsAt, const std::optional<QString>& endsAt, bool allDay,
                               const QTimeZone& zone) {
    return eventRangeIn(startsAt, endsAt, allDay, &zone);
}

}  // namespace tamvo
