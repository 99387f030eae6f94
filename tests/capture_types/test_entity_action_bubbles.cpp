#include "capture/entity_action_bubbles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tamvo {
namespace test_entity_action_bubbles {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

EncodableMap mixedKeys() {
    EncodableMap map{{"text", 1}};
    map.set(EncodableValue(7), EncodableValue("seven"));
    map.set(EncodableValue(true), EncodableValue("yes"));
    map.set(QStringLiteral("other"), EncodableValue(2.5));
    return map;
}

TEST(BubbleMapTest, StringTrimsAndNeverConvertsOtherKinds) {
    struct Case {
        const char* label;
        std::optional<EncodableValue> value;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"null", EncodableValue(), std::nullopt},
        {"plain", EncodableValue("Buy milk"), QStringLiteral("Buy milk")},
        {"surrounding blanks", EncodableValue("  Buy milk \n"), QStringLiteral("Buy milk")},
        {"tabs and returns", EncodableValue("\t\r\nx\r\n\t"), QStringLiteral("x")},
        {"inner blanks stay", EncodableValue(" a  b "), QStringLiteral("a  b")},
        {"no-break and ideographic spaces", EncodableValue(QStringLiteral("\u00A0x\u3000")), QStringLiteral("x")},
        {"blank", EncodableValue("   "), std::nullopt},
        {"line breaks only", EncodableValue("\n\r\n"), std::nullopt},
        {"empty", EncodableValue(""), std::nullopt},
        {"integer", EncodableValue(int64_t(42)), std::nullopt},
        {"double", EncodableValue(4.2), std::nullopt},
        {"bool", EncodableValue(true), std::nullopt},
        {"list", EncodableValue(EncodableList{EncodableValue("a")}), std::nullopt},
        {"map", EncodableValue(EncodableMap{{"a", "b"}}), std::nullopt},
        {"bytes", EncodableValue(QByteArray("abc")), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleMap::string(c.value ? &*c.value : nullptr), c.expected) << c.label;
    }
}

TEST(BubbleMapTest, IntegerAcceptsIntegersTruncatedNumbersAndDecimalSpellings) {
    struct Case {
        const char* label;
        std::optional<EncodableValue> value;
        std::optional<int64_t> expected;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"null", EncodableValue(), std::nullopt},
        {"integer", EncodableValue(int64_t(3)), 3},
        {"negative integer", EncodableValue(int64_t(-3)), -3},
        {"largest integer", EncodableValue(max), max},
        {"2.9", EncodableValue(2.9), 2},
        {"-2.9", EncodableValue(-2.9), -2},
        {"-0.5", EncodableValue(-0.5), 0},
        {"1e18", EncodableValue(1e18), int64_t(1000000000000000000)},
        {"-2^63 as a double", EncodableValue(-9223372036854775808.0), min},
        {"2^63 as a double", EncodableValue(9223372036854775808.0), std::nullopt},
        {"1e300", EncodableValue(1e300), std::nullopt},
        {"-1e300", EncodableValue(-1e300), std::nullopt},
        {"NaN", EncodableValue(kNaN), std::nullopt},
        {"infinity", EncodableValue(kInf), std::nullopt},
        {"minus infinity", EncodableValue(-kInf), std::nullopt},
        {"text 3", EncodableValue("3"), 3},
        {"text +3", EncodableValue("+3"), 3},
        {"text -3", EncodableValue("-3"), -3},
        {"text 007", EncodableValue("007"), 7},
        {"text max", EncodableValue("9223372036854775807"), max},
        {"text min", EncodableValue("-9223372036854775808"), min},
        {"text past max", EncodableValue("9223372036854775808"), std::nullopt},
        {"text past min", EncodableValue("-9223372036854775809"), std::nullopt},
        {"text huge", EncodableValue("99999999999999999999999999"), std::nullopt},
        {"text high", EncodableValue("high"), std::nullopt},
        {"text 2.9", EncodableValue("2.9"), std::nullopt},
        {"text leading blank", EncodableValue(" 3"), std::nullopt},
        {"text trailing blank", EncodableValue("3 "), std::nullopt},
        {"text sign only", EncodableValue("+"), std::nullopt},
        {"text two signs", EncodableValue("+-3"), std::nullopt},
        {"text hex", EncodableValue("0x10"), std::nullopt},
        {"text exponent", EncodableValue("1e3"), std::nullopt},
        {"text arabic-indic digits", EncodableValue(QStringLiteral("\u0663")), std::nullopt},
        {"text fullwidth digits", EncodableValue(QStringLiteral("\uFF13")), std::nullopt},
        {"text thousands separator", EncodableValue("1,000"), std::nullopt},
        {"empty text", EncodableValue(""), std::nullopt},
        {"bool", EncodableValue(true), std::nullopt},
        {"list", EncodableValue(EncodableList{EncodableValue(1)}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleMap::integer(c.value ? &*c.value : nullptr), c.expected) << c.label;
    }
}

TEST(BubbleMapTest, BooleanAcceptsNumbersButNeverText) {
    struct Case {
        const char* label;
        std::optional<EncodableValue> value;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"null", EncodableValue(), std::nullopt},
        {"true", EncodableValue(true), true},
        {"false", EncodableValue(false), false},
        {"1", EncodableValue(1), true},
        {"0", EncodableValue(0), false},
        {"-7", EncodableValue(-7), true},
        {"0.0", EncodableValue(0.0), false},
        {"0.25", EncodableValue(0.25), true},
        {"text true", EncodableValue("true"), std::nullopt},
        {"text 1", EncodableValue("1"), std::nullopt},
        {"list", EncodableValue(EncodableList{}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleMap::boolean(c.value ? &*c.value : nullptr), c.expected) << c.label;
    }
}

TEST(BubbleMapTest, DictionaryKeepsOnlyTextKeys) {
    const EncodableValue plain(EncodableMap{{"a", 1}, {"b", "x"}});
    EXPECT_EQ(BubbleMap::dictionary(&plain), plain.toMap());

    const EncodableValue mixed(mixedKeys());
    const auto kept = BubbleMap::dictionary(&mixed);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (EncodableMap{{"text", 1}, {"other", 2.5}}));

    EncodableMap numericOnly;
    numericOnly.set(EncodableValue(1), EncodableValue(2));
    const EncodableValue numeric(numericOnly);
    EXPECT_EQ(BubbleMap::dictionary(&numeric), EncodableMap());

    for (const EncodableValue& other :
         {EncodableValue(), EncodableValue("map"), EncodableValue(1), EncodableValue(EncodableList{EncodableValue(plain)})}) {
        EXPECT_EQ(BubbleMap::dictionary(&other), std::nullopt) << other.debugString().toStdString();
    }
    EXPECT_EQ(BubbleMap::dictionary(nullptr), std::nullopt);
}

TEST(BubbleMapTest, ArrayIsAListOrNothing) {
    const EncodableList list{EncodableValue(1), EncodableValue("a"), EncodableValue()};
    const EncodableValue value(list);
    EXPECT_EQ(BubbleMap::array(&value), list);
    for (const EncodableValue& other : {EncodableValue(), EncodableValue(EncodableMap{{"0", 1}}), EncodableValue("[1]"),
                                        EncodableValue(uiengine::Int64List{1, 2})}) {
        EXPECT_TRUE(BubbleMap::array(&other).empty()) << other.debugString().toStdString();
    }
    EXPECT_TRUE(BubbleMap::array(nullptr).empty());
}

EncodableMap task(std::initializer_list<std::pair<QString, EncodableValue>> extra = {}) {
    EncodableMap map{{"kind", "task"}, {"id", "42"}, {"title", "Buy milk"}, {"status", "todo"}};
    for (const auto& [key, value] : extra) map.set(key, value);
    return map;
}

EncodableMap reminder(std::initializer_list<std::pair<QString, EncodableValue>> extra = {}) {
    EncodableMap map{{"kind", "reminder"}, {"id", "7"}, {"message", "Call Sam"}, {"remindAt", "2025-03-14T09:30:00Z"},
                     {"status", "pending"}};
    for (const auto& [key, value] : extra) map.set(key, value);
    return map;
}

EncodableMap event(std::initializer_list<std::pair<QString, EncodableValue>> extra = {}) {
    EncodableMap map{{"kind", "event"}, {"id", "e1"}, {"title", "Standup"}, {"startsAt", "2025-03-14T09:00:00Z"}};
    for (const auto& [key, value] : extra) map.set(key, value);
    return map;
}

EncodableMap page(std::initializer_list<std::pair<QString, EncodableValue>> extra = {}) {
    EncodableMap map{{"kind", "page"}, {"id", "p1"}, {"title", "Notes"}};
    for (const auto& [key, value] : extra) map.set(key, value);
    return map;
}

EncodableMap without(EncodableMap map, const char* key) {
    map.remove(QString::fromUtf8(key));
    return map;
}

TEST(BubbleItemTest, KindsAreReadTolerantlyAndUnknownOnesDropped) {
    struct Case {
        EncodableValue kind;
        std::optional<BubbleItem::Kind> expected;
    };
    const std::vector<Case> cases{
        {EncodableValue("task"), BubbleItem::Kind::task},
        {EncodableValue("Task"), BubbleItem::Kind::task},
        {EncodableValue(" task "), BubbleItem::Kind::task},
        {EncodableValue("TASK\n"), BubbleItem::Kind::task},
        {EncodableValue("note"), std::nullopt},
        {EncodableValue("todo"), std::nullopt},
        {EncodableValue(""), std::nullopt},
        {EncodableValue(1), std::nullopt},
        {EncodableValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto item = BubbleItem::parse(EncodableValue(task({{"kind", c.kind}})));
        EXPECT_EQ(item ? std::optional(item->kind()) : std::nullopt, c.expected) << c.kind.debugString().toStdString();
    }
    EXPECT_FALSE(BubbleItem::parse(EncodableValue(without(task(), "kind"))));
    EXPECT_FALSE(BubbleItem::parse(EncodableValue("task")));
    EXPECT_FALSE(BubbleItem::parse(EncodableValue()));
    // A key spelled in another case is another key.
    EncodableMap upperKind = without(task(), "kind");
    upperKind.set(QStringLiteral("Kind"), EncodableValue("task"));
    EXPECT_FALSE(BubbleItem::parse(EncodableValue(upperKind)));
}

TEST(BubbleItemTest, TaskFieldsFollowTheirRules) {
    const auto full = BubbleItem::parse(EncodableValue(task({{"title", "  Buy milk  "},
                                                            {"status", "Doing"},
                                                            {"dueAt", "2025-03-14T12:00:00Z"},
                                                            {"priority", "3"},
                                                            {"tags", " home "},
                                                            {"snippet", "two litres"},
                                                            {"extra", "ignored"}})));
    ASSERT_TRUE(full && full->task());
    EXPECT_EQ(*full->task(), (BubbleTask{"42", "Buy milk", "doing", QStringLiteral("2025-03-14T12:00:00Z"), 3,
                                         QStringLiteral("home"), QStringLiteral("two litres")}));

    struct PriorityCase {
        EncodableValue sent;
        std::optional<int64_t> expected;
    };
    for (const PriorityCase& c : std::vector<PriorityCase>{{EncodableValue("3"), 3},
                                                           {EncodableValue(2.9), 2},
                                                           {EncodableValue("high"), std::nullopt},
                                                           {EncodableValue(kNaN), std::nullopt},
                                                           {EncodableValue(1e300), std::nullopt},
                                                           {EncodableValue(int64_t(5)), 5}}) {
        const auto item = BubbleItem::parse(EncodableValue(task({{"priority", c.sent}})));
        ASSERT_TRUE(item && item->task()) << c.sent.debugString().toStdString();
        EXPECT_EQ(item->task()->priority, c.expected) << c.sent.debugString().toStdString();
    }

    struct DropCase {
        const char* label;
        EncodableMap map;
    };
    const std::vector<DropCase> drops{
        {"status completed", task({{"status", "completed"}})},
        {"no status", without(task(), "status")},
        {"no id", without(task(), "id")},
        {"no title", without(task(), "title")},
        {"numeric id", task({{"id", 42}})},
        {"blank title", task({{"title", "   "}})},
        {"null title", task({{"title", EncodableValue()}})},
    };
    for (const DropCase& c : drops) EXPECT_FALSE(BubbleItem::parse(EncodableValue(c.map))) << c.label;
}

TEST(BubbleItemTest, ReminderNeedsEveryFieldAndAKnownStatus) {
    const auto item = BubbleItem::parse(EncodableValue(reminder({{"status", "CANCELLED"}})));
    ASSERT_TRUE(item && item->reminder());
    EXPECT_EQ(*item->reminder(), (BubbleReminder{"7", "Call Sam", "2025-03-14T09:30:00Z", "cancelled"}));
    for (const char* status : {"pending", "done", "Done", "cancelled"}) {
        EXPECT_TRUE(BubbleItem::parse(EncodableValue(reminder({{"status", status}})))) << status;
    }
    for (const char* status : {"canceled", "snoozed", "todo", ""}) {
        EXPECT_FALSE(BubbleItem::parse(EncodableValue(reminder({{"status", status}})))) << status;
    }
    for (const char* key : {"id", "message", "remindAt", "status"}) {
        EXPECT_FALSE(BubbleItem::parse(EncodableValue(without(reminder(), key)))) << key;
    }
}

TEST(BubbleItemTest, EventAllDayIsABooleanOrANumber) {
    struct Case {
        const char* label;
        std::optional<EncodableValue> allDay;
        bool expected;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, false},
        {"true", EncodableValue(true), true},
        {"text true", EncodableValue("true"), false},
        {"number 1", EncodableValue(1), true},
        {"number 0", EncodableValue(0), false},
        {"null", EncodableValue(), false},
    };
    for (const Case& c : cases) {
        EncodableMap map = event();
        if (c.allDay) map.set(QStringLiteral("allDay"), *c.allDay);
        const auto item = BubbleItem::parse(EncodableValue(map));
        ASSERT_TRUE(item && item->event()) << c.label;
        EXPECT_EQ(item->event()->allDay, c.expected) << c.label;
    }
    const auto full = BubbleItem::parse(EncodableValue(
        event({{"endsAt", "2025-03-14T10:00:00Z"}, {"location", " Room 4 "}, {"tags", "work"}, {"snippet", "daily"}})));
    ASSERT_TRUE(full && full->event());
    EXPECT_EQ(*full->event(), (BubbleEvent{"e1", "Standup", "2025-03-14T09:00:00Z", QStringLiteral("2025-03-14T10:00:00Z"),
                                           false, QStringLiteral("Room 4"), QStringLiteral("work"), QStringLiteral("daily")}));
    for (const char* key : {"id", "title", "startsAt"}) {
        EXPECT_FALSE(BubbleItem::parse(EncodableValue(without(event(), key)))) << key;
    }
}

TEST(BubbleItemTest, PageKeepsItsOptionalTexts) {
    const auto item = BubbleItem::parse(EncodableValue(
        page({{"snippet", "first line"}, {"updatedAt", "2025-03-14T09:00:00Z"}, {"source", "voice"}, {"tags", ""}})));
    ASSERT_TRUE(item && item->page());
    EXPECT_EQ(*item->page(), (BubblePage{"p1", "Notes", QStringLiteral("first line"),
                                         QStringLiteral("2025-03-14T09:00:00Z"), QStringLiteral("voice"), std::nullopt}));
    EXPECT_FALSE(BubbleItem::parse(EncodableValue(without(page(), "title"))));
}

TEST(BubbleItemTest, IdentityIsKindAndPayloadId) {
    const auto remind = BubbleItem::parse(EncodableValue(reminder()));
    ASSERT_TRUE(remind);
    EXPECT_EQ(remind->id(), QStringLiteral("reminder:7"));
    EXPECT_EQ(remind->kindName(), QStringLiteral("reminder"));
    EXPECT_EQ(remind->payloadId(), QStringLiteral("7"));
    const auto t = BubbleItem::parse(EncodableValue(task({{"id", "7"}})));
    const auto p = BubbleItem::parse(EncodableValue(page({{"id", "7"}})));
    ASSERT_TRUE(t && p);
    EXPECT_EQ(t->id(), QStringLiteral("task:7"));
    EXPECT_EQ(p->id(), QStringLiteral("page:7"));
    EXPECT_NE(t->id(), p->id());
    const auto e = BubbleItem::parse(EncodableValue(event()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id(), QStringLiteral("event:e1"));
}

TEST(BubbleItemTest, PrimaryVerbFollowsKindAndStatus) {
    struct Case {
        EncodableMap map;
        std::optional<QString> op;
    };
    const std::vector<Case> cases{
        {task({{"status", "done"}}), QStringLiteral("reopen")},
        {task({{"status", "todo"}}), QStringLiteral("complete")},
        {task({{"status", "Doing"}}), QStringLiteral("complete")},
        {reminder({{"status", "pending"}}), QStringLiteral("done")},
        {reminder({{"status", "done"}}), std::nullopt},
        {reminder({{"status", "cancelled"}}), std::nullopt},
        {event(), std::nullopt},
        {event({{"allDay", true}}), std::nullopt},
        {page(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto item = BubbleItem::parse(EncodableValue(c.map));
        ASSERT_TRUE(item) << EncodableValue(c.map).debugString().toStdString();
        const auto verb = item->primaryVerb();
        EXPECT_EQ(verb ? std::optional(verb->op) : std::nullopt, c.op) << item->id().toStdString();
        if (verb) {
            EXPECT_EQ(verb->body, std::nullopt);
        }
    }
}

TEST(AssistantBubbleUiTest, KeepsParsableCardsInOrder) {
    const EncodableValue ui(EncodableMap{
        {"items", EncodableList{EncodableValue(task()), EncodableValue("junk"), EncodableValue(task({{"status", "x"}})),
                                EncodableValue(page()), EncodableValue(), EncodableValue(reminder())}}});
    const AssistantBubbleUi parsed = AssistantBubbleUi::parse(ui);
    QStringList ids;
    for (const BubbleItem& item : parsed.items) ids << item.id();
    EXPECT_EQ(ids, (QStringList{"task:42", "page:p1", "reminder:7"}));
}

TEST(AssistantBubbleUiTest, MalformedValuesGiveNoCards) {
    const std::vector<std::optional<EncodableValue>> malformed{
        std::nullopt,
        EncodableValue(),
        EncodableValue("ui"),
        EncodableValue(EncodableList{EncodableValue(task())}),
        EncodableValue(EncodableMap{}),
        EncodableValue(EncodableMap{{"cards", EncodableList{EncodableValue(task())}}}),
        EncodableValue(EncodableMap{{"items", EncodableMap{{"0", task()}}}}),
        EncodableValue(EncodableMap{{"items", "task"}}),
    };
    for (const auto& value : malformed) {
        EXPECT_TRUE(AssistantBubbleUi::parse(value ? &*value : nullptr).items.empty())
            << (value ? value->debugString().toStdString() : "absent");
    }
    EXPECT_TRUE(AssistantBubbleUi::empty.items.empty());
    // Items under a map that also has non-text keys are still read.
    EncodableMap mixed{{"items", EncodableList{EncodableValue(task())}}};
    mixed.set(EncodableValue(1), EncodableValue("x"));
    EXPECT_EQ(AssistantBubbleUi::parse(EncodableValue(mixed)).items.size(), 1u);
}

TEST(AssistantReplyTest, CanUndoNeedsRunTurnAndActions) {
    struct Case {
        std::optional<QString> runId;
        std::optional<int64_t> turn;
        int64_t count;
        bool expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("run"), 0, 1, true},   {QStringLiteral("run"), 3, 5, true},
        {QStringLiteral("run"), 3, 0, false},  {QStringLiteral("run"), 3, -1, false},
        {std::nullopt, 3, 1, false},           {QStringLiteral("run"), std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        AssistantReply reply{QStringLiteral("Done"), AssistantBubbleUi::empty, c.runId, c.turn, c.count};
        EXPECT_EQ(reply.canUndo(), c.expected) << c.runId.value_or("-").toStdString() << "/" << c.turn.value_or(-9) << "/"
                                               << c.count;
    }
}

// Random values of every kind, nested, with hostile texts and numbers.
class HostileValues {
public:
    explicit HostileValues(unsigned seed) : _random(seed) {}

    EncodableValue next(int depth = 0) {
        switch (pick(depth < 3 ? 9 : 7)) {
        case 0: return EncodableValue();
        case 1: return EncodableValue(pick(2) == 0);
        case 2: return EncodableValue(integers[pick(integers.size())]);
        case 3: return EncodableValue(doubles[pick(doubles.size())]);
        case 4: return EncodableValue(text());
        case 5: return EncodableValue(QByteArray::fromHex("00ff10"));
        case 6: return EncodableValue(keys[pick(keys.size())]);
        case 7: {
            EncodableList list;
            for (std::size_t i = pick(4); i > 0; --i) list.push_back(next(depth + 1));
            return EncodableValue(list);
        }
        default: {
            EncodableMap map;
            for (std::size_t i = pick(8); i > 0; --i) {
                if (pick(5) == 0)
                    map.set(next(depth + 1), next(depth + 1));
                else
                    map.set(keys[pick(keys.size())], next(depth + 1));
            }
            return EncodableValue(map);
        }
        }
    }

    QString text() {
        QString result;
        for (std::size_t i = pick(5); i > 0; --i) result += fragments[pick(fragments.size())];
        return result;
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    const std::vector<int64_t> integers{0, 1, -1, 3, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    const std::vector<double> doubles{0.0, -0.0, 2.9, -2.9, 1e300, -1e300, kNaN, kInf, -kInf, 9.3e18, -9.3e18, 5e-324};
    const std::vector<QString> keys{"kind", "id", "title", "status", "message", "remindAt", "startsAt", "endsAt",
                                    "allDay", "priority", "items", "dueAt", "tags", "snippet", "location"};
    const std::vector<QString> fragments{
        "task", "Task", " reminder ", "event", "page", "todo", "doing", "done", "pending", "cancelled", "3", "+7",
        "-9223372036854775809", "99999999999999999999", "2025-03-14T12:00:00Z", "2025-13-40T25:61:61Z",
        "<b>bold</b>", "<script>alert(1)</script>", "&amp;", "\"quoted\"", "]] )", "   ", "\n", "\t",
        QStringLiteral("\u200D"), QStringLiteral("\uFE0F"), QStringLiteral("\u202E"), QStringLiteral("\u0000"),
        QString(QChar(0xD83D)), QString(QChar(0xDE00)), QStringLiteral("👍"), QStringLiteral("✅"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("\uFFFF"), QStringLiteral("é"),
        QStringLiteral("\u0663"), QStringLiteral("\u3000")};

private:
    std::mt19937 _random;
};

bool isTrimmed(const QString& text) { return !text.isEmpty() && text == text.trimmed(); }

// What a card needs, independently of the parser: every required field a non-blank text, and a
// status from its kind's list.
struct CardRule {
    const char* kind;
    QStringList required;
    QStringList statuses;
    QStringList optional;
};

const std::vector<CardRule> kCardRules{
    {"task", {"id", "title", "status"}, {"todo", "doing", "done"}, {"dueAt", "priority", "tags", "snippet"}},
    {"reminder", {"id", "message", "remindAt", "status"}, {"pending", "done", "cancelled"}, {}},
    {"event", {"id", "title", "startsAt"}, {}, {"endsAt", "allDay", "location", "tags", "snippet"}},
    {"page", {"id", "title"}, {}, {"snippet", "updatedAt", "source", "tags"}},
};

bool shouldParse(const CardRule& rule, const EncodableMap& card) {
    for (const QString& key : rule.required) {
        const EncodableValue* value = card.find(key);
        if (!value || !value->isString() || value->toString().trimmed().isEmpty()) return false;
    }
    return rule.statuses.isEmpty() ||
           rule.statuses.contains(card.find(QStringLiteral("status"))->toString().trimmed().toLower());
}

EncodableMap validCard(const CardRule& rule) {
    EncodableMap card{{"kind", rule.kind}};
    for (const QString& key : rule.required) card.set(key, EncodableValue(QStringLiteral(" x ") + key));
    if (!rule.statuses.isEmpty()) card.set(QStringLiteral("status"), EncodableValue(rule.statuses.front()));
    return card;
}

TEST(BubbleMapPropertyTest, HostileValuesNeverBreakTheCoercions) {
    HostileValues values(20250314);
    for (int round = 0; round < 4000; ++round) {
        const EncodableValue value = values.next();
        if (const auto text = BubbleMap::string(&value)) {
            EXPECT_TRUE(value.isString());
            EXPECT_TRUE(isTrimmed(*text));
        }
        if (const auto number = BubbleMap::integer(&value); number && value.isDouble()) {
            EXPECT_TRUE(std::isfinite(value.toDouble()));
            EXPECT_EQ(double(*number), std::trunc(value.toDouble()));
        }
        if (BubbleMap::boolean(&value)) {
            EXPECT_TRUE(value.isBool() || value.isNumber());
        }
        if (const auto map = BubbleMap::dictionary(&value)) {
            EXPECT_TRUE(map->hasOnlyStringKeys());
        }
        // Anything at all as the "ui" value or as one of its items is taken without failing.
        EXPECT_LE(AssistantBubbleUi::parse(value).items.size(), value.isMap() ? value.toMap().getList("items").size() : 0u);
        EXPECT_LE(AssistantBubbleUi::parse(EncodableValue(EncodableMap{{"items", EncodableList{value}}})).items.size(), 1u);
    }
}

TEST(BubbleMapPropertyTest, CardsParseExactlyWhenTheirRequiredFieldsAreText) {
    HostileValues values(1414);
    int parsed = 0;
    int dropped = 0;
    for (int round = 0; round < 3000; ++round) {
        const CardRule& rule = kCardRules[values.pick(kCardRules.size())];
        EncodableMap card = validCard(rule);
        // Spoil or drop some fields, fill some optional ones, and add stray keys.
        QStringList keys = rule.required + rule.optional;
        keys << QStringLiteral("kind") << QStringLiteral("stray");
        for (const QString& key : keys) {
            switch (values.pick(6)) {
            case 0: card.set(key, values.next()); break;
            case 1: card.set(key, EncodableValue(values.text())); break;
            case 2: card.remove(key); break;
            default: break;
            }
        }
        const EncodableValue* kind = card.find(QStringLiteral("kind"));
        const bool kindMatches = kind && kind->isString() && kind->toString().trimmed().toLower() == rule.kind;
        const auto item = BubbleItem::parse(EncodableValue(card));
        if (!kindMatches) continue;
        ASSERT_EQ(item.has_value(), shouldParse(rule, card)) << EncodableValue(card).debugString().toStdString();
        if (!item) {
            ++dropped;
            continue;
        }
        ++parsed;
        EXPECT_EQ(item->kindName(), QString::fromLatin1(rule.kind));
        EXPECT_EQ(item->payloadId(), card.find(QStringLiteral("id"))->toString().trimmed());
        EXPECT_EQ(item->id(), item->kindName() + ":" + item->payloadId());
        if (const BubbleTask* t = item->task()) {
            EXPECT_TRUE(rule.statuses.contains(t->status));
            EXPECT_EQ(t->priority, BubbleMap::integer(card.find(QStringLiteral("priority"))));
            (void)BubbleDate::dueLine(t->dueAt, QTimeZone::utc());
        }
        if (const BubbleReminder* r = item->reminder()) {
            EXPECT_TRUE(rule.statuses.contains(r->status));
            (void)BubbleDate::remindWhen(r->remindAt, QTimeZone::utc(), QDateTime::currentDateTimeUtc());
        }
        if (const BubbleEvent* e = item->event()) {
            EXPECT_EQ(e->allDay, BubbleMap::boolean(card.find(QStringLiteral("allDay"))).value_or(false));
            EXPECT_EQ(BubbleDate::eventRange(e->startsAt, e->endsAt, e->allDay, QTimeZone::utc()).isEmpty(),
                      e->startsAt.isEmpty());
        }
    }
    // Both outcomes are reached, so the checks above are exercised.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(dropped, 100);
}

}  // namespace test_entity_action_bubbles
}  // namespace tamvo
