#include "native/bubble_items.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_bubble_items {

using Json = nlohmann::ordered_json;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

QStringList keysOf(const EncodableMap& map) {
    QStringList keys;
    for (const auto& [key, value] : map) keys.append(key.toString());
    return keys;
}

TEST(BubbleItems, EachKindKeepsItsKeysInOrder) {
    struct Case {
        const char* name;
        const char* kind;
        Json input;
        EncodableMap expected;
    };
    const std::vector<Case> cases{
        {"task with every field",
         "task",
         Json{{"id", "t1"}, {"title", "Ship it"}, {"status", "doing"}, {"priority", 2}, {"tagsCsv", "a, b"},
              {"body", "  first\n\n  second  "}, {"dueAt", nullptr}, {"extra", true}},
         EncodableMap{{"kind", "task"},
                      {"id", "t1"},
                      {"title", "Ship it"},
                      {"status", "doing"},
                      {"dueAt", EncodableValue()},
                      {"priority", int64_t(2)},
                      {"tags", "a, b"},
                      {"snippet", "first second"}}},
        {"task defaults and a dueAt of any type",
         "task",
         Json{{"priority", "2"}, {"dueAt", 17}, {"title", 5}},
         EncodableMap{{"kind", "task"}, {"id", ""}, {"title", ""}, {"status", "todo"}, {"dueAt", int64_t(17)}}},
        {"task with a real priority and a whitespace body",
         "task",
         Json{{"id", "t2"}, {"priority", 2.0}, {"body", " \t\n "}, {"tags", Json::array({"x"})}},
         EncodableMap{{"kind", "task"}, {"id", "t2"}, {"title", ""}, {"status", "todo"}, {"dueAt", EncodableValue()}}},
        {"reminder never carries tags or snippet",
         "reminder",
         Json{{"id", "r1"}, {"message", "Call"}, {"remindAt", "2026-03-10T09:00:00Z"}, {"tags", "x"}, {"snippet", "s"}},
         EncodableMap{{"kind", "reminder"},
                      {"id", "r1"},
                      {"message", "Call"},
                      {"remindAt", "2026-03-10T09:00:00Z"},
                      {"status", "pending"}}},
        {"event with notes and an empty own snippet",
         "event",
         Json{{"id", "e1"}, {"title", "Standup"}, {"startsAt", "s"}, {"endsAt", "e"}, {"allDay", true},
              {"location", "Room"}, {"tags", "work"}, {"snippet", ""}, {"notes", "ignored"}},
         EncodableMap{{"kind", "event"},
                      {"id", "e1"},
                      {"title", "Standup"},
                      {"startsAt", "s"},
                      {"endsAt", "e"},
                      {"allDay", true},
                      {"location", "Room"},
                      {"tags", "work"},
                      {"snippet", ""}}},
        {"event whose allDay is the text true",
         "event",
         Json{{"allDay", "true"}, {"notes", "a\u2003\u00a0b"}},
         EncodableMap{{"kind", "event"},
                      {"id", ""},
                      {"title", ""},
                      {"startsAt", ""},
                      {"endsAt", EncodableValue()},
                      {"allDay", false},
                      {"location", ""},
                      {"snippet", "a b"}}},
        {"page with tags as a list and tagsCsv as text",
         "page",
         Json{{"id", "n1"}, {"title", "Plan"}, {"body", "Text"}, {"updatedAt", "u"}, {"source", 3}, {"tags", Json::array()},
              {"tagsCsv", "p, q"}},
         EncodableMap{{"kind", "page"}, {"id", "n1"}, {"title", "Plan"}, {"snippet", "Text"}, {"updatedAt", "u"}, {"tags", "p, q"}}},
    };
    for (const Case& c : cases) {
        const EncodableMap item = bubbleItemFromDto(QString::fromLatin1(c.kind), c.input);
        EXPECT_EQ(keysOf(item), keysOf(c.expected)) << c.name;
        EXPECT_EQ(item, c.expected) << c.name << ": " << EncodableValue(item).debugString().toStdString();
    }
}

TEST(BubbleItems, AnUnknownKindIsAnArgumentError) {
    try {
        bubbleItemFromDto(QStringLiteral("meeting"), Json::object());
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("kind"), std::string::npos) << what;
        EXPECT_NE(what.find("unknown bubble item kind"), std::string::npos) << what;
    }
}

TEST(BubbleSnippet, FoldsTrimsAndCutsAt160Units) {
    const QString ellipsis(QChar(0x2026));
    struct Case {
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {QString(200, QLatin1Char('a')), QString(159, QLatin1Char('a')) + ellipsis},
        {QString(160, QLatin1Char('a')), QString(160, QLatin1Char('a'))},
        {QString(161, QLatin1Char('a')), QString(159, QLatin1Char('a')) + ellipsis},
        // Folding happens before counting.
        {QStringLiteral("  ") + QString(80, QLatin1Char('a')) + QStringLiteral(" \n\t ") + QString(79, QLatin1Char('b')),
         QString(80, QLatin1Char('a')) + QLatin1Char(' ') + QString(79, QLatin1Char('b'))},
        // Unicode white space: no-break, em space, line separator, ideographic space.
        {QStringLiteral("one\u00a0two\u2003three\u2028four\u3000five"), QStringLiteral("one two three four five")},
        {QStringLiteral(" \u00a0\n"), QString()},
        // Units, not characters: each emoji is two.
        {QString(90, QChar(0x00e9)) + QStringLiteral("\U0001F600"), QString(90, QChar(0x00e9)) + QStringLiteral("\U0001F600")},
    };
    for (const Case& c : cases) EXPECT_EQ(bubbleSnippet(c.input), c.expected) << c.input.toStdString();

    QString emojis;
    for (int i = 0; i < 100; ++i) emojis += QStringLiteral("\U0001F600");
    const QString cut = bubbleSnippet(emojis);
    EXPECT_LE(cut.size(), 160);
    EXPECT_TRUE(cut.endsWith(ellipsis));
    EXPECT_FALSE(cut.chopped(1).back().isHighSurrogate()) << "a surrogate pair is never split";
    EXPECT_EQ(cut.size(), 159) << "79 whole emoji and the ellipsis";
}

}  // namespace
}  // namespace tamvo
