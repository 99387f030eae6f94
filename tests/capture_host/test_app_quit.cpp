// Quitting: the desk is asked first; the answer, a second request, a deadline (signals only) or a
// desk that is not there ends the app, exactly once, after the captures wind down.
#include "app_quit.h"

#include "clock/virtual_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_app_quit {

class AppQuitTest : public ::testing::Test {
protected:
    AppQuit::Hooks hooks() {
        return {[this](bool mayAsk) {
                    journal << (mayAsk ? QStringLiteral("ask") : QStringLiteral("ask quietly"));
                    return deskAbsent;
                },
                [this] { journal << QStringLiteral("wind down"); },
                [this] { journal << QStringLiteral("terminate"); }};
    }

    VirtualClock virtualClock;
    ScopedClock scoped{virtualClock};
    QStringList journal;
    bool deskAbsent = false;
};

const QStringList kEnds{QStringLiteral("wind down"), QStringLiteral("terminate")};

TEST_F(AppQuitTest, TheDeskDecides) {
    struct Case {
        const char* name;
        bool fromSignal;
        std::optional<bool> answer;  // none: the question reached no desk
        QStringList journal;
    };
    const std::vector<Case> cases = {
        {"quit, the desk agrees", false, true, QStringList{"ask"} + kEnds},
        {"quit, the user keeps the app", false, false, {"ask"}},
        {"quit, no desk listens", false, std::nullopt, QStringList{"ask"} + kEnds},
        {"signal, the desk saved", true, true, QStringList{"ask quietly"} + kEnds},
        {"signal, a refusal does not keep a session that ends", true, false, QStringList{"ask quietly"} + kEnds},
        {"signal, no desk listens", true, std::nullopt, QStringList{"ask quietly"} + kEnds},
    };
    for (const Case& c : cases) {
        journal.clear();
        AppQuit quit(hooks());
        c.fromSignal ? quit.quitFromSignal() : quit.quitFromUser();
        EXPECT_TRUE(quit.waiting()) << c.name;
        EXPECT_EQ(journal.size(), 1) << c.name << ": nothing ends before the answer";
        c.answer ? quit.answered(*c.answer) : quit.unheard();
        EXPECT_EQ(journal, c.journal) << c.name;
        // A late or repeated answer changes nothing.
        quit.answered(true);
        quit.unheard();
        virtualClock.advance(std::chrono::seconds(10));
        EXPECT_EQ(journal, c.journal) << c.name;
    }
}

TEST_F(AppQuitTest, WithoutADeskTheAppEndsAtOnce) {
    deskAbsent = true;
    AppQuit quit(hooks());
    quit.quitFromUser();
    EXPECT_EQ(journal, QStringList{"ask"} + kEnds);
    EXPECT_TRUE(quit.finished());
    quit.quitFromSignal();
    EXPECT_EQ(journal, QStringList{"ask"} + kEnds) << "ends once";
}

TEST_F(AppQuitTest, ASignalWaitsForTheDeskOnlyUntilTheDeadline) {
    AppQuit quit(hooks());
    quit.quitFromSignal();
    virtualClock.advance(AppQuit::kSignalDeadline - std::chrono::milliseconds(1));
    EXPECT_EQ(journal, QStringList{"ask quietly"});
    virtualClock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(journal, QStringList{"ask quietly"} + kEnds);
}

TEST_F(AppQuitTest, TheTrayQuitWaitsForTheUserButQuittingAgainEndsAtOnce) {
    AppQuit quit(hooks());
    quit.quitFromUser();
    virtualClock.advance(std::chrono::minutes(5));
    EXPECT_EQ(journal, QStringList{"ask"}) << "the user may be answering the desk's question";
    quit.quitFromUser();
    EXPECT_EQ(journal, QStringList{"ask"} + kEnds);
}

TEST_F(AppQuitTest, AfterTheUserKeepsTheAppTheNextQuitAsksAgain) {
    AppQuit quit(hooks());
    quit.quitFromUser();
    quit.answered(false);
    EXPECT_FALSE(quit.waiting());
    quit.quitFromSignal();
    EXPECT_EQ(journal, (QStringList{"ask", "ask quietly"}));
    quit.answered(true);
    EXPECT_EQ(journal, QStringList({"ask", "ask quietly"}) + kEnds);
}

TEST_F(AppQuitTest, ASignalDuringTheUsersQuestionEndsAtOnce) {
    AppQuit quit(hooks());
    quit.quitFromUser();
    quit.quitFromSignal();
    EXPECT_EQ(journal, QStringList{"ask"} + kEnds);
}

}  // namespace test_app_quit
}  // namespace tamvo
