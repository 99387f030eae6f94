#include "rules/assistant_rules.h"
#include "rules/rewrite_rules.h"
#include "server/http.h"

#include <gtest/gtest.h>

namespace tamvo::backend::rules {
namespace test_rules {

using Kind = Intent::Kind;

// Tuesday 10 March 2026, 14:00 UTC.
const QDateTime kNow(QDate(2026, 3, 10), QTime(14, 0), QTimeZone::utc());

TEST(AssistantRules, ReadsTheKindTitleAndTime) {
    struct Case {
        const char* text;
        Kind kind;
        const char* title;
        const char* when;  // UTC, or "" for none
    };
    const Case cases[] = {
        {"remind me to call Sam at 5pm", Kind::Reminder, "Call Sam", "2026-03-10T17:00:00.000Z"},
        {"Remind me to call Sam in 10 minutes.", Kind::Reminder, "Call Sam", "2026-03-10T14:10:00.000Z"},
        {"remind me at 9am to stretch", Kind::Reminder, "Stretch", "2026-03-11T09:00:00.000Z"},
        {"remind me to pay rent tomorrow at 8:30", Kind::Reminder, "Pay rent", "2026-03-11T08:30:00.000Z"},
        {"remind me to call mum at 3", Kind::Reminder, "Call mum", "2026-03-10T15:00:00.000Z"},
        {"remind me to water plants in an hour", Kind::Reminder, "Water plants", "2026-03-10T15:00:00.000Z"},
        {"remind me to leave tonight", Kind::Reminder, "Leave", "2026-03-10T20:00:00.000Z"},
        {"add a task buy milk", Kind::Task, "Buy milk", ""},
        {"add task to file taxes on friday", Kind::Task, "File taxes", "2026-03-13T12:00:00.000Z"},
        {"todo: fix the bike", Kind::Task, "Fix the bike", ""},
        {"note: the wifi password is on the fridge", Kind::Note, "The wifi password is on the fridge", ""},
        {"take a note that Ana prefers tea", Kind::Note, "Ana prefers tea", ""},
        {"schedule standup tomorrow at 10am", Kind::Event, "Standup", "2026-03-11T10:00:00.000Z"},
        {"schedule lunch with Bo on monday at noon", Kind::Event, "Lunch with Bo", "2026-03-16T12:00:00.000Z"},
        {"remember that my badge number is 42", Kind::Memory, "My badge number is 42", ""},
        {"what's the weather", Kind::Unknown, "what's the weather", ""},
    };
    for (const Case& c : cases) {
        const std::vector<Intent> intents = interpret(QString::fromUtf8(c.text), kNow, QTimeZone::utc());
        ASSERT_EQ(intents.size(), 1u) << c.text;
        EXPECT_EQ(intents[0].kind, c.kind) << c.text;
        EXPECT_EQ(intents[0].title, QString::fromUtf8(c.title)) << c.text;
        const QString when = intents[0].when ? intents[0].when->toString(Qt::ISODateWithMs) : QString();
        EXPECT_EQ(when, QString::fromUtf8(c.when)) << c.text;
        EXPECT_TRUE(intents[0].missing.isEmpty()) << c.text;
    }
}

TEST(AssistantRules, TimesAreReadInTheUserZone) {
    const QTimeZone berlin("Europe/Berlin");
    const std::vector<Intent> intents = interpret(QStringLiteral("remind me to call Sam at 5pm"), kNow, berlin);
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0].when->toString(Qt::ISODateWithMs), QStringLiteral("2026-03-10T16:00:00.000Z"));
}

TEST(AssistantRules, ReminderAndEventWithoutATimeAskForOne) {
    for (const char* text : {"remind me to call Sam", "schedule a review"}) {
        const std::vector<Intent> intents = interpret(QString::fromUtf8(text), kNow, QTimeZone::utc());
        ASSERT_EQ(intents.size(), 1u);
        EXPECT_FALSE(intents[0].missing.isEmpty()) << text;
        EXPECT_FALSE(intents[0].when.has_value()) << text;
    }
}

TEST(AssistantRules, SeveralCommandsInOneTurn) {
    const std::vector<Intent> intents = interpret(
        QStringLiteral("add a task pack bags; remind me to leave in 2 hours and then note: flight AB123"), kNow,
        QTimeZone::utc());
    ASSERT_EQ(intents.size(), 3u);
    EXPECT_EQ(intents[0].kind, Kind::Task);
    EXPECT_EQ(intents[1].kind, Kind::Reminder);
    EXPECT_EQ(intents[1].when->toString(Qt::ISODateWithMs), QStringLiteral("2026-03-10T16:00:00.000Z"));
    EXPECT_EQ(intents[2].kind, Kind::Note);
}

TEST(AssistantRules, EventsLastAnHourUnlessTold) {
    auto ends = [](const char* text) {
        const std::vector<Intent> intents = interpret(QString::fromUtf8(text), kNow, QTimeZone::utc());
        return intents.at(0).when->secsTo(*intents.at(0).endsAt);
    };
    EXPECT_EQ(ends("schedule review at 4pm"), 3600);
    EXPECT_EQ(ends("schedule review at 4pm for 30 minutes"), 1800);
    EXPECT_EQ(ends("schedule offsite on friday at 9am for 3 hours"), 3 * 3600);
}

TEST(RewriteRules, TidyFixesSpacingCapitalsAndEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"hello world", "Hello world."},
        {"  hello   there ,how are you ?fine", "Hello there, how are you? Fine."},
        {"i think i'm ready", "I think I'm ready."},
        {"done!", "Done!"},
        {"first line\nsecond line", "First line.\nSecond line."},
        {"pi is 3.14", "Pi is 3.14."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tidy(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(RewriteRules, ActionsAndInstructions) {
    struct Case {
        const char* action;
        const char* instruction;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"formal", "", "hey, i can't come", "Hello, I cannot come."},
        {"casual", "", "I am sure it is fine", "I'm sure it's fine."},
        {"bullets", "", "buy milk. call Sam. pay rent", "- Buy milk\n- Call Sam\n- Pay rent"},
        {"summarize", "", "We met today. Lots happened. Then we left", "We met today."},
        {"shorten", "", "One. Two. Three. Four", "One. Two."},
        {"custom", "turn this into a list", "a. b", "- A\n- B"},
        {"custom", "make it formal please", "don't", "Do not."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewrite(QString::fromUtf8(c.action), QString::fromUtf8(c.instruction), QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.action << " / " << c.in;
    }
    EXPECT_THROW(rewrite(QStringLiteral("sing"), {}, QStringLiteral("x")), HttpError);
}

TEST(RewriteRules, DictionaryRespellsWholeWordsOnly) {
    EXPECT_EQ(applyDictionary(QStringLiteral("ask tamvo about TAMVO's tamvoish plan"), {QStringLiteral("Tamvo")}),
              QStringLiteral("ask Tamvo about Tamvo's tamvoish plan"));
}

}  // namespace
}  // namespace tamvo::backend::rules
