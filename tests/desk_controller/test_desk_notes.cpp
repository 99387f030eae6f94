#include "desk_fixture.h"
#include "platform/debug_log.h"
#include "platform/workspace_signals.h"
#include "state/quick_sync.h"
#include "support/log_entries.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace tamvo {
namespace test_desk_notes {

using test::run;
using test::ScriptedResponse;

WorkspaceNote note(const char* id, const char* title, std::optional<QString> parent = std::nullopt) {
    WorkspaceNote n;
    n.id = QString::fromUtf8(id);
    n.title = QString::fromUtf8(title);
    n.parentId = std::move(parent);
    return n;
}

class DeskNotesTest : public test::DeskControllerTest {};

TEST_F(DeskNotesTest, SigningInLoadsTheNotesIntoListAndCache) {
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("a", "Alpha"), noteJson("b", "Beta", "a")}))};
    EXPECT_TRUE(desk->notes().empty());
    startDesk();
    EXPECT_EQ(noteIds(), (QStringList{"a", "b"}));
    ASSERT_TRUE(desk->cachedNote(QStringLiteral("b")).has_value());
    EXPECT_EQ(desk->cachedNote(QStringLiteral("b"))->parentId, QStringLiteral("a"));
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("zz")).has_value());
    EXPECT_TRUE(desk->started());
}

TEST_F(DeskNotesTest, EverySessionChangeWhileSignedInReloadsAndNotesThatLeaveStayCached) {
    startDesk();
    const int before = noteListFetches();
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("c", "Gamma")}))};
    emit session->changed();
    waitFor([this] { return noteIds() == QStringList{"c"}; }, "the reloaded list");
    EXPECT_EQ(noteListFetches(), before + 1);
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("a")).has_value()) << "entries of notes no longer returned stay";
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("c")).has_value());
}

// A note the assistant made shows in the sidebar without waiting for a session change.
TEST_F(DeskNotesTest, AChangeOfTheWorkspaceLoadsTheListAgain) {
    startDesk();
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("n", "Made by the assistant"), noteJson("a", "Alpha")}))};
    emit WorkspaceSignals::instance().workspaceChanged();
    waitFor([this] { return noteIds() == QStringList{"n", "a"}; }, "the list with the new note");
    // A desk that was disposed asks for nothing.
    const int before = noteListFetches();
    desk->dispose();
    emit WorkspaceSignals::instance().workspaceChanged();
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(noteListFetches(), before);
}

TEST_F(DeskNotesTest, StartTwiceListensOnce) {
    startDesk(false);
    desk->start();
    QSignalSpy spy(desk.get(), &DeskController::changed);
    emit session->changed();
    EXPECT_EQ(spy.count(), 1) << "one listener, one notification per session change";
}

TEST_F(DeskNotesTest, SigningOutEmptiesListAndCacheAndNotifiesEvenWhenEmpty) {
    startDesk();
    desk->upsertNote(note("x", "Extra"));
    QSignalSpy spy(desk.get(), &DeskController::changed);
    authState = authMap(false);
    authEvents.send(authState);
    waitFor([this] { return !session->signedIn(); }, "the sign-out");
    EXPECT_TRUE(desk->notes().empty());
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("a")).has_value());
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("x")).has_value());
    EXPECT_GE(spy.count(), 1);

    // Already empty: still told.
    spy.clear();
    emit session->changed();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(desk->notes().empty());
}

struct FailedLoadCase {
    const char* name;
    ScriptedResponse answer;
    const char* reason;  // the start of the logged reason
};
void PrintTo(const FailedLoadCase& c, std::ostream* os) { *os << c.name; }

class DeskFailedLoadTest : public DeskNotesTest, public ::testing::WithParamInterface<FailedLoadCase> {};

TEST_P(DeskFailedLoadTest, KeepsListAndCacheSaysSoAndIsLogged) {
    DebugLog::start();
    startDesk();
    EXPECT_TRUE(desk->notesLoaded());
    EXPECT_FALSE(desk->notesError());
    notesAnswers = {GetParam().answer};
    QSignalSpy spy(desk.get(), &DeskController::changed);
    const int before = noteListFetches();
    run(desk->loadNotes());
    EXPECT_EQ(noteListFetches(), before + 1);
    EXPECT_EQ(noteIds(), QStringList{"a"});
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("a")).has_value());
    ASSERT_TRUE(desk->notesError().has_value());
    EXPECT_TRUE(desk->notesError()->startsWith(DeskController::kNotesLoadFailed)) << desk->notesError()->toStdString();
    EXPECT_GE(spy.count(), 1) << "the sidebar must learn of the failure";

    const std::vector<test::LogEntry> log = test::debugLogEntries(DebugLog::filePath());
    const auto logged = std::find_if(log.rbegin(), log.rend(), [](const test::LogEntry& e) {
        return e.area == QLatin1String("desk") && e.event == QLatin1String("load-notes");
    });
    ASSERT_NE(logged, log.rend());
    EXPECT_TRUE(logged->message.startsWith(QString::fromUtf8(GetParam().reason))) << logged->message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeskFailedLoadTest,
    ::testing::Values(
        FailedLoadCase{"server_error", ScriptedResponse::json(R"({"error":{"message":"down"}})", 500, "Internal Server Error"),
                       "HTTP 500"},
        FailedLoadCase{"wrong_type", ScriptedResponse::json(R"({"unexpected":true})"), "type: "},
        FailedLoadCase{"empty", ScriptedResponse::empty(200, "OK"), "type: "},
        FailedLoadCase{"malformed", ScriptedResponse::json(R"([{"id":"a",)"), "decode: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeskNotesTest, AGoodSyncAfterAFailedLoadLoadsAgainAndClearsTheMessage) {
    startDesk();
    notesAnswers = {ScriptedResponse::json(R"({"error":{"message":"down"}})", 503, "Service Unavailable")};
    run(desk->loadNotes());
    ASSERT_TRUE(desk->notesError().has_value());
    const int before = noteListFetches();
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("b", "Beta")}))};
    run(session->syncCapture());
    waitFor([this] { return noteIds() == QStringList{"b"}; }, "the list loaded after the sync");
    EXPECT_FALSE(desk->notesError().has_value());
    EXPECT_EQ(noteListFetches(), before + 1);

    // Without a failure a good sync fetches nothing more.
    run(session->syncCapture());
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(noteListFetches(), before + 1);
}

// A list that failed to load comes back by itself within seconds of the backend answering, not at
// the next ordinary sync; once it has, the desk stops asking.
TEST_F(DeskNotesTest, AFailedLoadHasTheDeskAskTheBackendAgainWithinSeconds) {
    startDesk();
    notesAnswers = {ScriptedResponse::json(R"({"error":{"message":"down"}})", 503, "Service Unavailable")};
    run(desk->loadNotes());
    ASSERT_TRUE(desk->notesError().has_value());
    EXPECT_TRUE(QuickSync::of(*session).held());
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("b", "Beta")}))};
    virtualClock.advance(QuickSync::kInterval);
    waitFor([this] { return noteIds() == QStringList{"b"}; }, "the list loaded again by itself");
    EXPECT_FALSE(desk->notesError().has_value());
    EXPECT_FALSE(QuickSync::of(*session).held()) << "the desk went on asking after the list loaded";
}

// A list that keeps failing while the backend answers the session's sync (one route broken, or an
// answer too large to read) is asked for after each sync; the desk's quicker syncs come after
// pauses that grow until the ordinary poll, every 30 s, takes over. A new failure on screen
// starts the pauses again, as does the user's Retry, which syncs at once; the same failure again
// tells the sidebar nothing.
TEST_F(DeskNotesTest, AListThatKeepsFailingIsAskedForAfterGrowingPauses) {
    DebugLog::start();
    startDesk();
    notesAnswers = {ScriptedResponse::json(R"({"error":{"message":"down"}})", 503, "Service Unavailable")};
    run(desk->loadNotes());
    ASSERT_TRUE(desk->notesError().has_value());
    QSignalSpy told(desk.get(), &DeskController::changed);
    const auto configFetches = [this] { return server.requestsTo("GET", api("/me/capture-config")).size(); };
    const auto failedLoads = [] {
        const std::vector<test::LogEntry> log = test::debugLogEntries(DebugLog::filePath());
        return std::count_if(log.begin(), log.end(), [](const test::LogEntry& e) { return e.event == QLatin1String("load-notes"); });
    };
    // The seconds at which the session synced; each sync's load of the list has failed before the
    // clock moves on.
    const auto syncedAt = [&](int seconds) {
        std::vector<int> at;
        for (int s = 1; s <= seconds; ++s) {
            const auto before = configFetches();
            const auto loads = failedLoads();
            virtualClock.advance(std::chrono::seconds(1));
            waitFor([this] { return !session->syncing(); }, "the sync's end");
            if (configFetches() == before) continue;
            at.push_back(s);
            waitFor([&] { return failedLoads() == loads + 1; }, "the list's load after the sync");
        }
        return at;
    };
    // The quick syncs after 3, 6 and 12 s; from then on the poll alone, every 30 s.
    EXPECT_EQ(syncedAt(80), (std::vector<int>{3, 9, 21, 30, 60}));
    EXPECT_EQ(told.count(), 0) << "the same failure again rebuilt the sidebar";

    // Another failure shown now: the next sync comes 3 s later, then after growing pauses again.
    QuickSync::of(*session).hold();
    EXPECT_EQ(syncedAt(9), (std::vector<int>{3, 9}));
    // Retry (at 89 s): a sync at once, the next 3 s on (and the poll at 90 s between them).
    const auto before = configFetches();
    const auto loads = failedLoads();
    QuickSync::of(*session).now();
    waitFor([&] { return configFetches() == before + 1; }, "the sync Retry asked for");
    waitFor([&] { return failedLoads() == loads + 1; }, "the list's load after the sync");
    EXPECT_EQ(syncedAt(3), (std::vector<int>{1, 3}));
    QuickSync::of(*session).release();
}

TEST_F(DeskNotesTest, LoadingWhileSignedOutFetchesNothing) {
    startDesk(false);
    run(desk->loadNotes());
    EXPECT_EQ(noteListFetches(), 0);
}

TEST_F(DeskNotesTest, OverlappingLoadsTheOneFinishingLastSetsTheList) {
    startDesk();
    // The first load's answer waits until a second load has come and gone.
    bool secondDone = false;
    int calls = 0;
    server.clearRoutes();
    server.route("GET", api("/workspace/notes"), [&](const test::RecordedRequest&) {
        if (++calls == 1) {
            run(desk->loadNotes());
            secondDone = true;
            EXPECT_EQ(noteIds(), QStringList{"second"}) << "the second load landed first";
            return ScriptedResponse::json(notesJson({noteJson("first", "First")}));
        }
        return ScriptedResponse::json(notesJson({noteJson("second", "Second")}));
    });
    run(desk->loadNotes());
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(noteIds(), QStringList{"first"});
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("second")).has_value());
}

TEST_F(DeskNotesTest, AListThatArrivesAfterSignOutIsDropped) {
    startDesk();
    server.clearRoutes();
    server.route("GET", api("/workspace/notes"), [&](const test::RecordedRequest&) {
        authState = authMap(false);
        authEvents.send(authState);
        waitFor([&] { return !session->signedIn(); }, "the sign-out");
        return ScriptedResponse::json(notesJson({noteJson("late", "Late")}));
    });
    run(desk->loadNotes());
    EXPECT_TRUE(desk->notes().empty());
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("late")).has_value());
}

TEST_F(DeskNotesTest, UpsertPutsNewNotesFirstAndReplacesKnownOnesInPlace) {
    notesAnswers = {ScriptedResponse::json(notesJson({noteJson("a", "Alpha"), noteJson("b", "Beta")}))};
    startDesk();
    QSignalSpy spy(desk.get(), &DeskController::changed);

    desk->upsertNote(note("n", "New"));
    EXPECT_EQ(noteIds(), (QStringList{"n", "a", "b"}));
    desk->upsertNote(note("b", "Beta two"));
    EXPECT_EQ(noteIds(), (QStringList{"n", "a", "b"}));
    EXPECT_EQ(desk->notes()[2].title, QStringLiteral("Beta two"));
    EXPECT_EQ(desk->cachedNote(QStringLiteral("b"))->title, QStringLiteral("Beta two"));
    EXPECT_EQ(desk->cachedNote(QStringLiteral("n"))->title, QStringLiteral("New"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DeskNotesTest, RemovingANoteDropsItAndItsDirectChildrenOnly) {
    notesAnswers = {ScriptedResponse::json(
        notesJson({noteJson("A", "A"), noteJson("B", "B", "A"), noteJson("C", "C", "B"), noteJson("D", "D")}))};
    startDesk();
    QSignalSpy spy(desk.get(), &DeskController::changed);
    desk->removeNote(QStringLiteral("A"));
    EXPECT_EQ(noteIds(), (QStringList{"C", "D"}));
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("A")).has_value());
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("B")).has_value());
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("C")).has_value());
    EXPECT_EQ(spy.count(), 1);

    desk->removeNote(QStringLiteral("unknown"));
    EXPECT_EQ(noteIds(), (QStringList{"C", "D"}));
    EXPECT_EQ(spy.count(), 2) << "removing notifies even when nothing left the list";
}

TEST_F(DeskNotesTest, PendingChecksAreKeptPerNoteAndRemovedOnlyByTheSameCheck) {
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("A")));
    bool fDirty = true;
    auto f = std::make_shared<std::function<bool()>>([&] { return fDirty; });
    auto g = std::make_shared<std::function<bool()>>([] { return false; });
    desk->registerNotePending(QStringLiteral("A"), f);
    EXPECT_TRUE(desk->noteHasPending(QStringLiteral("A")));
    fDirty = false;
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("A")));
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("B")));

    desk->registerNotePending(QStringLiteral("A"), g);
    fDirty = true;
    desk->unregisterNotePending(QStringLiteral("A"), f);
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("A"))) << "g, answering false, is still the check";
    auto gTwin = std::make_shared<std::function<bool()>>(*g);
    desk->unregisterNotePending(QStringLiteral("A"), gTwin);
    desk->registerNotePending(QStringLiteral("B"), f);
    desk->unregisterNotePending(QStringLiteral("A"), g);
    EXPECT_TRUE(desk->noteHasPending(QStringLiteral("B")));
    desk->unregisterNotePending(QStringLiteral("B"), f);
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("B")));

    desk->registerNotePending(QStringLiteral("E"), std::make_shared<std::function<bool()>>([]() -> bool {
        throw std::runtime_error("editor gone");
    }));
    EXPECT_THROW(desk->noteHasPending(QStringLiteral("E")), std::runtime_error);
    desk->registerNotePending(QStringLiteral("N"), nullptr);
    EXPECT_FALSE(desk->noteHasPending(QStringLiteral("N")));
}

TEST_F(DeskNotesTest, PaletteTogglesAndClosesWithCountedNotifications) {
    QSignalSpy spy(desk.get(), &DeskController::changed);
    desk->toggleCommandPalette();
    EXPECT_TRUE(desk->paletteOpen());
    desk->toggleCommandPalette();
    EXPECT_FALSE(desk->paletteOpen());
    EXPECT_EQ(spy.count(), 2);
    desk->closeCommandPalette();
    EXPECT_EQ(spy.count(), 2) << "closing a closed palette tells nobody";
    desk->toggleCommandPalette();
    desk->closeCommandPalette();
    EXPECT_FALSE(desk->paletteOpen());
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(DeskNotesTest, CreatingANotePostsUntitledPutsItFirstAndOpensIt) {
    startDesk();
    server.route("POST", api("/workspace/notes"), QList<ScriptedResponse>{ScriptedResponse::json(noteJson("new1", "Untitled", "a"))});
    server.route("GET", api("/workspace/notes/new1"), QList<ScriptedResponse>{ScriptedResponse::json(noteJson("new1", "Untitled", "a"))});
    desk->toggleCommandPalette();
    run(desk->createPage(QStringLiteral("a")));
    const auto posts = server.requestsTo("POST", api("/workspace/notes"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, QByteArray(R"({"title":"Untitled","parentId":"a","source":"manual"})"));
    EXPECT_EQ(noteIds(), (QStringList{"new1", "a"}));
    EXPECT_EQ(uri(), QStringLiteral("/notes/new1"));
    EXPECT_FALSE(desk->paletteOpen());

    run(desk->createNote());
    const auto again = server.requestsTo("POST", api("/workspace/notes"));
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[1].body, QByteArray(R"({"title":"Untitled","source":"manual"})"));
}

TEST_F(DeskNotesTest, AFailedCreationChangesNothing) {
    startDesk();
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    server.route("POST", api("/workspace/notes"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":{"message":"quota"}})", 402, "Payment Required")});
    QSignalSpy spy(desk.get(), &DeskController::changed);
    EXPECT_NO_THROW(run(desk->createNote()));
    EXPECT_EQ(noteIds(), QStringList{"a"});
    EXPECT_EQ(uri(), QStringLiteral("/tasks"));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(DeskNotesTest, ANoteCreatedButNotOpenedStaysInListAndCache) {
    startDesk();
    server.route("POST", api("/workspace/notes"), QList<ScriptedResponse>{ScriptedResponse::json(noteJson("new1", "Untitled"))});
    run(coordinator.replace(std::make_shared<DeskNoteRoute>(QStringLiteral("n1"))));
    desk->registerNotePending(QStringLiteral("n1"), std::make_shared<std::function<bool()>>([]() -> bool {
        throw std::runtime_error("editor gone");
    }));
    EXPECT_NO_THROW(run(desk->createNote()));
    EXPECT_EQ(noteIds(), (QStringList{"new1", "a"}));
    EXPECT_TRUE(desk->cachedNote(QStringLiteral("new1")).has_value());
    EXPECT_EQ(uri(), QStringLiteral("/notes/n1"));
}

TEST_F(DeskNotesTest, ANoteFetchedForAnEndedSessionIsNotKept) {
    startDesk();
    server.route("GET", api("/workspace/notes/n9"), [&](const test::RecordedRequest&) {
        authState = authMap(false);
        authEvents.send(authState);
        waitFor([&] { return !session->signedIn(); }, "the sign-out");
        return ScriptedResponse::json(noteJson("n9", "Late"));
    });
    run(desk->openNote(QStringLiteral("n9")));
    EXPECT_TRUE(desk->notes().empty());
    EXPECT_FALSE(desk->cachedNote(QStringLiteral("n9")).has_value());
    EXPECT_TRUE(uri().startsWith(QStringLiteral("/sign-in"))) << uri().toStdString();
}

TEST_F(DeskNotesTest, AfterDisposeNobodyIsToldAndSessionChangesAreIgnored) {
    startDesk();
    desk->dispose();
    QSignalSpy spy(desk.get(), &DeskController::changed);
    const int before = noteListFetches();
    emit session->changed();
    run(desk->loadNotes());
    desk->toggleCommandPalette();
    EXPECT_EQ(noteListFetches(), before);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(noteIds(), QStringList{"a"});
}

}  // namespace
}  // namespace tamvo
