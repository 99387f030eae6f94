#pragma once

#include "engine/encodable_value.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tamvo {

// Coercions of the loosely typed values in card maps. An absent (nullptr) or null value gives an
// absent result everywhere; none of them ever fails.
struct BubbleMap {
    // A map keeps only its entries with text keys; anything else is absent.
    static std::optional<uiengine::EncodableMap> dictionary(const uiengine::EncodableValue* value);
    // A list as it is; anything else is the empty list.
    static uiengine::EncodableList array(const uiengine::EncodableValue* value);
    // Text trimmed of white space and line breaks, absent when nothing is left. Numbers are not
    // text: an id sent as 42 is absent.
    static std::optional<QString> string(const uiengine::EncodableValue* value);
    // An integer; a floating number with its fraction cut off (absent when it is not finite or
    // does not fit in 64 bits); a text that spells a decimal integer in 64 bits with an optional
    // sign and nothing else. Anything else is absent.
    static std::optional<int64_t> integer(const uiengine::EncodableValue* value);
    // A boolean, or a number (true when non-zero). Text is never a boolean: "true" is absent.
    static std::optional<bool> boolean(const uiengine::EncodableValue* value);
};

struct BubbleTask {
    QString id;
    QString title;
    QString status;  // "todo", "doing" or "done"
    std::optional<QString> dueAt;
    std::optional<int64_t> priority;
    std::optional<QString> tags;
    std::optional<QString> snippet;

    static std::optional<BubbleTask> parse(const uiengine::EncodableMap& map);
    bool operator==(const BubbleTask&) const = default;
};

struct BubbleReminder {
    QString id;
    QString message;
    QString remindAt;
    QString status;  // "pending", "done" or "cancelled"

    static std::optional<BubbleReminder> parse(const uiengine::EncodableMap& map);
    bool operator==(const BubbleReminder&) const = default;
};

struct BubbleEvent {
    QString id;
    QString title;
    QString startsAt;
    std::optional<QString> endsAt;
    bool allDay = false;
    std::optional<QString> location;
    std::optional<QString> tags;
    std::optional<QString> snippet;

    static std::optional<BubbleEvent> parse(const uiengine::EncodableMap& map);
    bool operator==(const BubbleEvent&) const = default;
};

struct BubblePage {
    QString id;
    QString title;
    std::optional<QString> snippet;
    std::optional<QString> updatedAt;
    std::optional<QString> source;
    std::optional<QString> tags;

    static std::optional<BubblePage> parse(const uiengine::EncodableMap& map);
    bool operator==(const BubblePage&) const = default;
};

// The action a card chord performs on a card. The body is always absent here.
struct BubbleVerb {
    QString op;
    std::optional<uiengine::EncodableMap> body;
    bool operator==(const BubbleVerb&) const = default;
};

// One card under a reply.
class BubbleItem {
public:
    using Payload = std::variant<BubbleTask, BubbleReminder, BubbleEvent, BubblePage>;
    enum class Kind { task, reminder, event, page };

    explicit BubbleItem(Payload payload) : _payload(std::move(payload)) {}

    // A card map with a known "kind" and every required field; anything else is no card.
    static std::optional<BubbleItem> parse(const uiengine::EncodableValue& value);

    Kind kind() const { return static_cast<Kind>(_payload.index()); }
    // "task", "reminder", "event" or "page".
    QString kindName() const;
    // The payload's backend id.
    const QString& payloadId() const;
    // The identity cards are listed and diffed by: kind name, a colon and the payload id.
    QString id() const;
    std::optional<BubbleVerb> primaryVerb() const;

    const Payload& payload() const { return _payload; }
    const BubbleTask* task() const { return std::get_if<BubbleTask>(&_payload); }
    const BubbleReminder* reminder() const { return std::get_if<BubbleReminder>(&_payload); }
    const BubbleEvent* event() const { return std::get_if<BubbleEvent>(&_payload); }
    const BubblePage* page() const { return std::get_if<BubblePage>(&_payload); }

    bool operator==(const BubbleItem&) const = default;

private:
    Payload _payload;
};

// The cards of one reply.
struct AssistantBubbleUi {
    std::vector<BubbleItem> items;

    static const AssistantBubbleUi empty;
    // The cards under "items" of a map, in order, skipping the ones that do not parse. Never fails.
    static AssistantBubbleUi parse(const uiengine::EncodableValue* value);
    static AssistantBubbleUi parse(const uiengine::EncodableValue& value) { return parse(&value); }

    bool operator==(const AssistantBubbleUi&) const = default;
};

// One assistant reply of a session.
struct AssistantReply {
    QString confirmation;
    AssistantBubbleUi ui;
    std::optional<QString> undoRunId;
    std::optional<int64_t> undoTurnIndex;
    int64_t undoActionCount = 0;
    // The reply's changes were undone: its text stays, marked so.
    bool undone = false;

    bool canUndo() const;
    bool operator==(const AssistantReply&) const = default;
};

// The short date texts of cards. Raw times are ISO-8601 internet date-times (with or without
// fractional seconds); formats are fixed English ("Mar 14", "Mar 14, 10:30"). The one-argument
// forms use the device's time zone and the clock layer's "now".
struct BubbleDate {
    static std::optional<QDateTime> parse(const QString& raw);

    // "Due Mar 14" for a date-only due time (noon UTC), else "Due Mar 14, 10:30" in `zone`.
    static std::optional<QString> dueLine(const std::optional<QString>& raw);
    static std::optional<QString> dueLine(const std::optional<QString>& raw, const QTimeZone& zone);
    // "10:30" today, "Tomorrow, 10:30", else "Mar 14, 10:30"; days as seen in `zone` at `now`.
    static std::optional<QString> remindWhen(const std::optional<QString>& raw);
    static std::optional<QString> remindWhen(const std::optional<QString>& raw, const QTimeZone& zone,
                                             const QDateTime& now);
    // "Mar 14", "Mar 14 – Mar 16", "09:00–10:30", "Mar 14, 22:00 – Mar 15, 01:00"; an unreadable
    // start comes back as it is.
    static QString eventRange(const QString& startsAt, const std::optional<QString>& endsAt, bool allDay);
    static QString eventRange(const QString& startsAt, const std::optional<QString>& endsAt, bool allDay,
                              const QTimeZone& zone);
};

}  // namespace tamvo
