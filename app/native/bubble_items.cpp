#include "native/bubble_items.h"

#include "native/channel_json.h"

#include <QRegularExpression>

#include <optional>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

BubbleItemKindError::BubbleItemKindError(const QString& kind)
    : std::invalid_argument(QStringLiteral("Invalid argument (kind): \"%1\": unknown bubble item kind").arg(kind).toStdString()) {}

namespace {

constexpr qsizetype kSnippetLimit = 160;

const nlohmann::ordered_json* field(const nlohmann::ordered_json& json, const char* key) {
    const auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

std::optional<QString> stringField(const nlohmann::ordered_json& json, const char* key) {
    const nlohmann::ordered_json* value = field(json, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

QString textOr(const nlohmann::ordered_json& json, const char* key, const QString& fallback = {}) {
    return stringField(json, key).value_or(fallback);
}

// Whatever the backend sent, null when it sent nothing.
EncodableValue asItComes(const nlohmann::ordered_json& json, const char* key) {
    const nlohmann::ordered_json* value = field(json, key);
    return value ? encodableFromJson(*value) : EncodableValue();
}

std::optional<QString> tagsText(const nlohmann::ordered_json& json) {
    if (auto tags = stringField(json, "tags")) return tags;
    return stringField(json, "tagsCsv");
}

std::optional<QString> snippetOf(const nlohmann::ordered_json& json, const char* sourceKey) {
    if (auto own = stringField(json, "snippet")) return own;
    const std::optional<QString> source = stringField(json, sourceKey);
    if (!source) return std::nullopt;
    QString snippet = bubbleSnippet(*source);
    if (snippet.isEmpty()) return std::nullopt;
    return snippet;
}

void putIf(EncodableMap& map, const QString& key, const std::optional<QString>& value) {
    if (value) map.set(key, *value);
}

EncodableMap taskItem(const nlohmann::ordered_json& json) {
    EncodableMap item{{QStringLiteral("kind"), QStringLiteral("task")},
                      {QStringLiteral("id"), textOr(json, "id")},
                      {QStringLiteral("title"), textOr(json, "title")},
                      {QStringLiteral("status"), textOr(json, "status", QStringLiteral("todo"))},
                      {QStringLiteral("dueAt"), asItComes(json, "dueAt")}};
    const nlohmann::ordered_json* priority = field(json, "priority");
    if (priority && priority->is_number_integer()) item.set(QStringLiteral("priority"), encodableFromJson(*priority));
    putIf(item, QStringLiteral("tags"), tagsText(json));
    putIf(item, QStringLiteral("snippet"), snippetOf(json, "body"));
    return item;
}

EncodableMap reminderItem(const nlohmann::ordered_json& json) {
    return EncodableMap{{QStringLiteral("kind"), QStringLiteral("reminder")},
                        {QStringLiteral("id"), textOr(json, "id")},
                        {QStringLiteral("message"), textOr(json, "message")},
                        {QStringLiteral("remindAt"), textOr(json, "remindAt")},
                        {QStringLiteral("status"), textOr(json, "status", QStringLiteral("pending"))}};
}

EncodableMap eventItem(const nlohmann::ordered_json& json) {
    const nlohmann::ordered_json* allDay = field(json, "allDay");
    EncodableMap item{{QStringLiteral("kind"), QStringLiteral("event")},
                      {QStringLiteral("id"), textOr(json, "id")},
                      {QStringLiteral("title"), textOr(json, "title")},
                      {QStringLiteral("startsAt"), textOr(json, "startsAt")},
                      {QStringLiteral("endsAt"), asItComes(json, "endsAt")},
                      {QStringLiteral("allDay"), allDay && allDay->is_boolean() && allDay->get<bool>()},
                      {QStringLiteral("location"), textOr(json, "location")}};
    putIf(item, QStringLiteral("tags"), tagsText(json));
    putIf(item, QStringLiteral("snippet"), snippetOf(json, "notes"));
    return item;
}

EncodableMap pageItem(const nlohmann::ordered_json& json) {
    EncodableMap item{{QStringLiteral("kind"), QStringLiteral("page")},
                      {QStringLiteral("id"), textOr(json, "id")},
                      {QStringLiteral("title"), textOr(json, "title")}};
    putIf(item, QStringLiteral("snippet"), snippetOf(json, "body"));
    putIf(item, QStringLiteral("updatedAt"), stringField(json, "updatedAt"));
    putIf(item, QStringLiteral("source"), stringField(json, "source"));
    putIf(item, QStringLiteral("tags"), tagsText(json));
    return item;
}

}  // namespace

EncodableMap bubbleItemFromDto(const QString& kind, const nlohmann::ordered_json& json) {
    static const nlohmann::ordered_json kNoFields = nlohmann::ordered_json::object();
    const nlohmann::ordered_json& fields = json.is_object() ? json : kNoFields;
    if (kind == QLatin1String("task")) return taskItem(fields);
    if (kind == QLatin1String("reminder")) return reminderItem(fields);
    if (kind == QLatin1String("event")) return eventItem(fields);
    if (kind == QLatin1String("page")) return pageItem(fields);
    throw BubbleItemKindError(kind);
}

QString bubbleSnippet(const QString& text) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString folded = QString(text).replace(whiteSpace, QStringLiteral(" "));
    qsizetype start = 0;
    qsizetype end = folded.size();
    while (start < end && folded.at(start) == QLatin1Char(' ')) ++start;
    while (end > start && folded.at(end - 1) == QLatin1Char(' ')) --end;
    folded = folded.mid(start, end - start);
    if (folded.size() <= kSnippetLimit) return folded;
    qsizetype keep = kSnippetLimit - 1;
    // Never keep half of a surrogate pair: it would reach the card as a replacement character.
    if (folded.at(keep - 1).isHighSurrogate()) --keep;
    return folded.left(keep) + QChar(0x2026);
}

}  // namespace tamvo
