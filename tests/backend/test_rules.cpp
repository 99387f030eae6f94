#include "rules/assistant_rules.h"
#include "rules/meeting_rules.h"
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
        // Everyday phrasings: the time before or after the title, with or without am/pm.
        {"remind me tomorrow at 9 to call Sam", Kind::Reminder, "Call Sam", "2026-03-11T09:00:00.000Z"},
        {"remind me to call Sam tomorrow at 9am", Kind::Reminder, "Call Sam", "2026-03-11T09:00:00.000Z"},
        {"remind me at 9am tomorrow to call Sam", Kind::Reminder, "Call Sam", "2026-03-11T09:00:00.000Z"},
        {"remind me at 5 pm to call Sam", Kind::Reminder, "Call Sam", "2026-03-10T17:00:00.000Z"},
        {"remind me at 17:30 to leave", Kind::Reminder, "Leave", "2026-03-10T17:30:00.000Z"},
        {"remind me to stretch at 11", Kind::Reminder, "Stretch", "2026-03-10T23:00:00.000Z"},
        {"remind me in 2 hours to check the oven", Kind::Reminder, "Check the oven", "2026-03-10T16:00:00.000Z"},
        {"remind me to water the plants in 30 minutes", Kind::Reminder, "Water the plants", "2026-03-10T14:30:00.000Z"},
        {"remind me in half an hour to call back", Kind::Reminder, "Call back", "2026-03-10T14:30:00.000Z"},
        {"remind me to take out the trash tonight", Kind::Reminder, "Take out the trash", "2026-03-10T20:00:00.000Z"},
        {"remind me to call Ana tonight at 8", Kind::Reminder, "Call Ana", "2026-03-10T20:00:00.000Z"},
        {"remind me that the car needs oil tomorrow morning", Kind::Reminder, "The car needs oil", "2026-03-11T09:00:00.000Z"},
        {"remind me tomorrow afternoon to call the bank", Kind::Reminder, "Call the bank", "2026-03-11T15:00:00.000Z"},
        {"remind me on friday at 3pm to send the invoice", Kind::Reminder, "Send the invoice", "2026-03-13T15:00:00.000Z"},
        {"remind me next friday to renew the passport", Kind::Reminder, "Renew the passport", "2026-03-20T09:00:00.000Z"},
        {"remind me to pay rent on monday", Kind::Reminder, "Pay rent", "2026-03-16T09:00:00.000Z"},
        {"remind me to book flights at 7 in the evening", Kind::Reminder, "Book flights", "2026-03-10T19:00:00.000Z"},
        {"remind me about the dentist at 10:30am tomorrow", Kind::Reminder, "The dentist", "2026-03-11T10:30:00.000Z"},
        {"set a reminder for 6pm to go running", Kind::Reminder, "Go running", "2026-03-10T18:00:00.000Z"},
        {"remind me to call the dentist tomorrow at nine", Kind::Reminder, "Call the dentist", "2026-03-11T09:00:00.000Z"},
        {"remind me at five pm to leave", Kind::Reminder, "Leave", "2026-03-10T17:00:00.000Z"},
        {"add a task to buy milk", Kind::Task, "Buy milk", ""},
        {"add buy milk to my shopping list", Kind::Task, "Buy milk", ""},
        {"add a task to file taxes by friday", Kind::Task, "File taxes", "2026-03-13T12:00:00.000Z"},
        {"I need to call the plumber tomorrow", Kind::Task, "Call the plumber", "2026-03-11T12:00:00.000Z"},
        {"don't forget to pick up the kids at 4pm", Kind::Task, "Pick up the kids", "2026-03-10T16:00:00.000Z"},
        {"create a task called quarterly report due next friday", Kind::Task, "Quarterly report", "2026-03-20T12:00:00.000Z"},
        {"add a task tomorrow to call Sam", Kind::Task, "Call Sam", "2026-03-11T12:00:00.000Z"},
        {"remember to buy stamps", Kind::Task, "Buy stamps", ""},
        {"schedule a team lunch on friday at noon", Kind::Event, "Team lunch", "2026-03-13T12:00:00.000Z"},
        {"book a call with Ana next monday at 2pm", Kind::Event, "Call with Ana", "2026-03-16T14:00:00.000Z"},
        {"set up a meeting with the design team in 2 hours", Kind::Event, "Meeting with the design team",
         "2026-03-10T16:00:00.000Z"},
        {"add a meeting with Bo tomorrow at 3pm", Kind::Event, "Meeting with Bo", "2026-03-11T15:00:00.000Z"},
        {"schedule dinner with Sam tonight", Kind::Event, "Dinner with Sam", "2026-03-10T20:00:00.000Z"},
        {"schedule the quarterly review on thursday at 9:30", Kind::Event, "Quarterly review", "2026-03-12T09:30:00.000Z"},
        {"schedule a good morning call at 8am", Kind::Event, "Good morning call", "2026-03-11T08:00:00.000Z"},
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

// The everyday ways to take back what the assistant just did, and requests that only mention them.
TEST(AssistantRules, EverydayPhrasingsTakeBackTheLastTurn) {
    for (const char* text : {"cancel that", "Cancel that.", "undo", "Undo that", "undo it", "never mind", "Nevermind!",
                             "delete that", "oh, cancel that", "no, undo that please", "scratch that", "take that back",
                             "forget it", "actually never mind"}) {
        const std::vector<Intent> intents = interpret(QString::fromUtf8(text), kNow, QTimeZone::utc());
        ASSERT_EQ(intents.size(), 1u) << text;
        EXPECT_EQ(intents[0].kind, Kind::Undo) << text;
    }
    const struct {
        const char* text;
        Kind kind;
    } others[] = {
        {"cancel the dentist appointment", Kind::Unknown},
        {"remind me to cancel that subscription at 5pm", Kind::Reminder},
        {"add a task to delete that old branch", Kind::Task},
        {"undo the changes to the budget sheet", Kind::Unknown},
    };
    for (const auto& c : others) {
        const std::vector<Intent> intents = interpret(QString::fromUtf8(c.text), kNow, QTimeZone::utc());
        ASSERT_EQ(intents.size(), 1u) << c.text;
        EXPECT_EQ(intents[0].kind, c.kind) << c.text;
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

TEST(MeetingRules, ItemsAreTheSentencesThatCarryThem) {
    const QString transcript = QStringLiteral(
        "We reviewed the launch plan. Sam will send the notes by Friday. We agreed to ship in May. Thanks everyone.");
    EXPECT_EQ(meetingActionItems(transcript), QStringList{QStringLiteral("Sam will send the notes by Friday.")});
    EXPECT_EQ(meetingDecisions(transcript), QStringList{QStringLiteral("We agreed to ship in May.")});
    EXPECT_EQ(meetingTakeaways(transcript).size(), 3);
    EXPECT_EQ(meetingSummary(QString()), QString());
}

// A recogniser writes no punctuation: the summary and the items are parts of the talk, never all of it.
TEST(MeetingRules, ARunOnTranscriptIsSummarisedInParts) {
    const QString transcript = QStringLiteral(
        "so we looked at the launch plan and the budget for next quarter and then sam will send the notes to everyone "
        "by friday and ana needs to book the room for the review we agreed to ship in may after the last round of "
        "testing is done and signed off by the whole team");
    const auto words = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts).size(); };
    const QString summary = meetingSummary(transcript);
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_LE(words(summary), kMeetingSummaryWords);
    EXPECT_LT(words(summary), words(transcript));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("So we looked at the launch plan"))) << summary.toStdString();

    const QStringList actions = meetingActionItems(transcript);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0].toStdString(), "And then sam will send the notes.");
    EXPECT_TRUE(actions[1].contains(QStringLiteral("ana needs to book the room"))) << actions[1].toStdString();
    for (const QString& item : actions) EXPECT_LE(words(item), kMeetingItemWords) << item.toStdString();
    const QStringList decisions = meetingDecisions(transcript);
    ASSERT_EQ(decisions.size(), 1);
    EXPECT_TRUE(decisions[0].contains(QStringLiteral("we agreed to ship in may"))) << decisions[0].toStdString();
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
