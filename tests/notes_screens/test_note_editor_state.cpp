// The note editor's state against an in-memory backend whose answers take virtual time: the
// autosave, one save in flight at a time, the last edit at removal, failures and the restart hooks.

#include "screens/notes/note_editor_state.h"
#include "editor/note_merge.h"
#include "screens/notes/kept_note_edits.h"
#include "kept/kept_work.h"
#include "state/unsent_drafts.h"

#include "api/tamvo_client_exception.h"
#include "clock/virtual_clock.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "updater/desk_save_coordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>

namespace tamvo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Keeps notes with versions like the backend: an update whose expected version is not the
// stored one is refused with 409.
struct SlowBackend : std::enable_shared_from_this<SlowBackend> {
    Millis latency{0};
    std::map<QString, WorkspaceNote> notes;
    std::vector<Json> updates;  // every request, as sent
    int inFlight = 0;
    int maxInFlight = 0;
    bool failNext = false;
    // This many of the next saves fail as failNext does.
    int failures = 0;
    // Every request fails as if the backend's machine were down, or as refused for its content.
    bool unreachable = false;
    std::optional<int> refuseWith;
    QString refusal = QStringLiteral("\"tags\" must be a list");
    int gets = 0;
    std::vector<BacklinkView> backlinks;
    std::vector<NoteRevision> revisions;
    int panelCalls = 0;
    bool deleteFails = false;

    static WorkspaceNote apply(WorkspaceNote& note, const Json& fields) {
        if (fields.at("expectedVersion").get<int64_t>() != note.version)
            throw TamvoClientException(409, QStringLiteral("Version conflict"));
        note.title = QString::fromStdString(fields.at("title").get<std::string>());
        note.body = QString::fromStdString(fields.at("body").get<std::string>());
        note.icon = QString::fromStdString(fields.at("icon").get<std::string>());
        QStringList tags;
        for (const auto& t : fields.at("tags")) tags << QString::fromStdString(t.get<std::string>());
        note.tagsCsv = tags.join(QLatin1Char(','));
        ++note.version;
        return note;
    }

    static QCoro::Task<WorkspaceNote> update(std::shared_ptr<SlowBackend> b, QString id, Json fields) {
        b->updates.push_back(fields);
        ++b->inFlight;
        b->maxInFlight = std::max(b->maxInFlight, b->inFlight);
        if (b->latency.count() > 0) co_await clock().sleepFor(b->latency);
        --b->inFlight;
        if (b->unreachable) throw ApiTransportError(1, QStringLiteral("Connection refused"));
        if (b->refuseWith) throw TamvoClientException(*b->refuseWith, b->refusal);
        if (b->failNext || b->failures > 0) {
            b->failNext = false;
            if (b->failures > 0) --b->failures;
            throw TamvoClientException(503, QStringLiteral("Backend is down"));
        }
        WorkspaceNote saved = apply(b->notes.at(id), fields);
        co_return saved;
    }

    static QCoro::Task<WorkspaceNote> get(std::shared_ptr<SlowBackend> b, QString id) {
        ++b->gets;
        if (b->unreachable) throw ApiTransportError(1, QStringLiteral("Connection refused"));
        if (!b->notes.count(id)) throw TamvoClientException(404, QStringLiteral("Note not found"));
        WorkspaceNote note = b->notes.at(id);
        co_return note;
    }

    // Another device's save: a new version with this body.
    void changeElsewhere(const QString& id, const QString& body) {
        WorkspaceNote& note = notes.at(id);
        note.body = body;
        ++note.version;
    }

    static QCoro::Task<void> remove(std::shared_ptr<SlowBackend> b, QString id) {
        if (b->deleteFails) throw TamvoClientException(500, QStringLiteral("no"));
        b->notes.erase(id);
        co_return;
    }
    static QCoro::Task<std::vector<BacklinkView>> listBacklinks(std::shared_ptr<SlowBackend> b) {
        ++b->panelCalls;
        std::vector<BacklinkView> out = b->backlinks;
        co_return out;
    }
    static QCoro::Task<std::vector<ForwardLinkView>> listForward(std::shared_ptr<SlowBackend> b) {
        ++b->panelCalls;
        co_return std::vector<ForwardLinkView>{};
    }
    static QCoro::Task<std::vector<NoteRevision>> listRevisions(std::shared_ptr<SlowBackend> b) {
        ++b->panelCalls;
        std::vector<NoteRevision> out = b->revisions;
        co_return out;
    }

    NoteEditorBackend api() {
        std::shared_ptr<SlowBackend> self = shared_from_this();
        NoteEditorBackend api;
        api.origin = QStringLiteral("memory:%1").arg(quintptr(this));
        api.update = [self](QString id, Json fields) { return update(self, std::move(id), std::move(fields)); };
        api.get = [self](QString id) { return get(self, std::move(id)); };
        api.remove = [self](QString id) { return remove(self, std::move(id)); };
        api.backlinks = [self](QString) { return listBacklinks(self); };
        api.forwardLinks = [self](QString) { return listForward(self); };
        api.revisions = [self](QString) { return listRevisions(self); };
        return api;
    }
};

QCoro::Task<std::optional<int>> answerWith(std::optional<int> choice) { co_return choice; }

class NoteEditorStateTest : public ::testing::Test {
protected:
    // Edits kept on disk by an earlier test would be taken up by this one's editor. They are the
    // desk's account's.
    void SetUp() override {
        QDir(KeptWork::defaultFolder()).removeRecursively();
        setDeskKeptOwner(KeptOwner{backend->api().origin, QStringLiteral("user-ada"), {}});
    }
    void TearDown() override {
        setDeskKeptOwner({});
        QDir(KeptWork::defaultFolder()).removeRecursively();
    }

    NoteEditorStateTest() : _scoped(_clock) {
        WorkspaceNote note;
        note.id = QStringLiteral("n1");
        note.title = QStringLiteral("Plans");
        note.body = QStringLiteral("First line");
        note.tagsCsv = QStringLiteral("work, home");
        note.version = 3;
        backend->notes[note.id] = note;
    }

    std::unique_ptr<NoteEditorState> make() {
        NoteEditorState::Actions actions;
        actions.saved = [this](WorkspaceNote n) { saved.push_back(n); };
        actions.deleted = [this](QString id) { events << QStringLiteral("deleted ") + id; };
        actions.back = [this] { events << QStringLiteral("back"); };
        return std::make_unique<NoteEditorState>(backend->notes.at(QStringLiteral("n1")), backend->api(), actions);
    }

    void pass(std::chrono::milliseconds by) {
        _clock.advance(by);
        QCoreApplication::processEvents();
    }

    VirtualClock _clock;
    ScopedClock _scoped;
    std::shared_ptr<SlowBackend> backend = std::make_shared<SlowBackend>();
    std::vector<WorkspaceNote> saved;
    QStringList events;
};

TEST_F(NoteEditorStateTest, AutosaveSendsTheFieldsOnce600msAfterTheLastEdit) {
    auto state = make();
    EXPECT_EQ(state->tags(), (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    state->setBody(QStringLiteral("Fir"));
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saving);
    EXPECT_TRUE(state->hasPending());
    EXPECT_TRUE((*state->pendingProbe())());
    pass(400ms);
    state->setBody(QStringLiteral("First **bold** line"));
    state->setTitle(QStringLiteral("   "));
    pass(599ms);
    EXPECT_TRUE(backend->updates.empty());
    pass(1ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0].dump(),
              R"({"title":"Untitled","icon":"","body":"First **bold** line","tags":["work","home"],"expectedVersion":3})");
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->hasPending());
    EXPECT_EQ(state->note().version, 4);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, QStringLiteral("Untitled"));
    EXPECT_EQ(state->title(), QStringLiteral("   "));
    EXPECT_EQ(state->headerTitle(), QStringLiteral("   "));
    state->setTitle(QString());
    EXPECT_EQ(state->headerTitle(), QStringLiteral("Untitled"));
}

// Answers slower than the typing pauses: the saves queue behind the one in flight, each carries
// the version the previous answer brought, and the backend ends with the last edit.
TEST_F(NoteEditorStateTest, SlowBackendGetsOneSaveAtATimeAndTheLastEdit) {
    backend->latency = 2500ms;
    auto state = make();
    const QStringList edits{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("abcd")};
    for (const QString& body : edits) {
        state->setBody(body);
        pass(700ms);
    }
    pass(10s);
    EXPECT_EQ(backend->maxInFlight, 1);
    EXPECT_GE(backend->updates.size(), 2u);
    int64_t expected = 3;
    for (const Json& sent : backend->updates) EXPECT_EQ(sent["expectedVersion"].get<int64_t>(), expected++);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("abcd"));
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->saveError());
    EXPECT_EQ(state->note().version, backend->notes.at(QStringLiteral("n1")).version);
}

// Leaving the note, with or without a save in flight, still sends the waiting edit after it.
TEST_F(NoteEditorStateTest, LeavingSendsTheWaitingEditBehindTheOneInFlight) {
    for (const Millis latency : {0ms, 1500ms}) {
        SCOPED_TRACE(latency.count());
        backend = std::make_shared<SlowBackend>();
        WorkspaceNote note;
        note.id = QStringLiteral("n1");
        note.version = 7;
        backend->notes[note.id] = note;
        backend->latency = latency;
        saved.clear();
        auto state = make();
        state->setBody(QStringLiteral("one"));
        pass(600ms);
        state->setBody(QStringLiteral("one two"));
        pass(100ms);
        state.reset();
        pass(5s);
        EXPECT_EQ(backend->maxInFlight, 1);
        EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("one two"));
        EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).version, 9);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back().version, 9);  // the desk's copy is the newest, so no later conflict
    }
}

TEST_F(NoteEditorStateTest, FailedSaveKeepsTheEditsAndTheRestartOrQuitDialogSettlesThem) {
    struct Case {
        const char* name;
        std::optional<int> choice;
        bool fixBackend;
        DeskSaveDisposition expected;
        NoteSaveStatus after;
    } cases[] = {
        {"cancel", 0, true, DeskSaveDisposition::aborted, NoteSaveStatus::error},
        {"dismissed", std::nullopt, true, DeskSaveDisposition::aborted, NoteSaveStatus::error},
        {"discard", 1, false, DeskSaveDisposition::ready, NoteSaveStatus::saved},
        {"retry that works", 2, true, DeskSaveDisposition::ready, NoteSaveStatus::saved},
        {"retry that fails", 2, false, DeskSaveDisposition::aborted, NoteSaveStatus::error},
    };
    int round = 0;
    for (const bool quitting : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (quitting ? " (quit)" : " (restart)"));
        // A note of its own each round: the edits of the last one may still wait for the backend.
        WorkspaceNote note = backend->notes.at(QStringLiteral("n1"));
        note.id = QStringLiteral("d%1").arg(++round);
        backend->notes[note.id] = note;
        NoteEditorState::Actions actions;
        auto state = std::make_unique<NoteEditorState>(note, backend->api(), actions);
        DeskSaveCoordinator coordinator;
        coordinator.registerParticipant(state.get());
        QStringList asked;
        state->setAsk([&](QString title, QString text, QStringList buttons) {
            asked << title << text << buttons;
            if (c.fixBackend) backend->failures = 0;
            return answerWith(c.choice);
        });
        state->setBody(QStringLiteral("kept"));
        backend->failures = 2;
        const std::size_t sent = backend->updates.size();
        const DeskSaveDisposition answer =
            test::run(quitting ? coordinator.flushForQuit(true) : coordinator.flushForRestart());
        // The flush, and the retry when one was chosen; never the same request over and over.
        EXPECT_EQ(backend->updates.size() - sent, c.choice == 2 ? 2u : 1u);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(asked, (QStringList{QStringLiteral("Note not saved"), QStringLiteral("Backend is down"),
                                      quitting ? QStringLiteral("Cancel") : QStringLiteral("Cancel restart"),
                                      QStringLiteral("Discard"), QStringLiteral("Retry")}));
        EXPECT_EQ(state->saveStatus(), c.after);
        EXPECT_EQ(state->body(), QStringLiteral("kept"));
        EXPECT_EQ(state->hasPending(), c.after != NoteSaveStatus::saved);
        coordinator.unregisterParticipant(state.get());
        state.reset();
        backend->failures = 0;
        pass(5s);
    }
}

TEST_F(NoteEditorStateTest, FailureShowsTheMessageAndTheNextSaveSendsTheSameVersion) {
    auto state = make();
    backend->failNext = true;
    state->setBody(QStringLiteral("x"));
    pass(600ms);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::error);
    EXPECT_EQ(state->saveError(), QStringLiteral("Backend is down"));
    EXPECT_TRUE(state->hasPending());
    EXPECT_TRUE(saved.empty());
    test::run(state->save());  // "Retry"
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->updates[1]["expectedVersion"], 3);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->saveError());
}

TEST_F(NoteEditorStateTest, AFailedSaveIsSentAgainWhenTheBackendAnswersAgain) {
    auto state = make();
    state->retryAfterFailure();
    EXPECT_TRUE(backend->updates.empty()) << "nothing failed: nothing is sent";
    backend->failNext = true;
    state->setBody(QStringLiteral("kept"));
    pass(600ms);
    ASSERT_EQ(state->saveStatus(), NoteSaveStatus::error);
    // The session's sync went through: the edits go out without a click.
    state->retryAfterFailure();
    QCoreApplication::processEvents();
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->updates[1]["body"], "kept");
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->saveError());
}

TEST_F(NoteEditorStateTest, AGoodSaveAfterAFailedOneClearsTheError) {
    auto state = make();
    backend->latency = 1000ms;
    backend->failNext = true;
    state->setBody(QStringLiteral("a"));
    pass(600ms);
    // An edit while the failing save is in flight: it goes out once the backend answers again.
    state->setBody(QStringLiteral("ab"));
    pass(600ms);
    pass(1000ms);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::error);
    pass(NoteSaveChain::kProbeInterval);
    pass(1000ms);
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->updates[1]["body"], "ab");
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->saveError()) << "the error box goes with the error";
}

TEST_F(NoteEditorStateTest, FlushSendsAtOnceAndStopsTheTimer) {
    backend->latency = 300ms;
    auto state = make();
    DeskSaveCoordinator coordinator;
    coordinator.registerParticipant(state.get());
    state->setBody(QStringLiteral("now"));
    bool done = false;
    [](DeskSaveCoordinator& c, bool& flag) -> QCoro::Task<void> {
        const DeskSaveDisposition d = co_await c.flushForRestart();
        flag = d == DeskSaveDisposition::ready;
    }(coordinator, done);
    EXPECT_EQ(backend->updates.size(), 1u);
    pass(300ms);
    EXPECT_TRUE(done);
    pass(2s);
    EXPECT_EQ(backend->updates.size(), 1u);
    EXPECT_FALSE(state->hasPending());
    coordinator.unregisterParticipant(state.get());
}

TEST_F(NoteEditorStateTest, TagsAreStoredTrimmedWithoutMarksOrCommasInLowerCase) {
    const struct {
        const char* typed;
        const char* stored;  // null: nothing added, the input only closes
    } cases[] = {
        {"  #Work ", nullptr},  // "work" is there already
        {"#Ideas", "ideas"},
        {"# Road", " road"},
        {"a,b", "ab"},
        {"  ", nullptr},
        {"##", nullptr},
        {"<b>Ünï</b>", "<b>ünï</b>"},
        {"Ünï", "ünï"},
        {"ÜNÏ", nullptr},
    };
    auto state = make();
    QStringList expected = state->tags();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        state->setAddingTag(true);
        state->setTagInput(QString::fromUtf8(c.typed));
        state->addTag();
        EXPECT_FALSE(state->addingTag());
        if (c.stored) {
            expected << QString::fromUtf8(c.stored);
            EXPECT_TRUE(state->tagInput().isEmpty());
        } else {
            EXPECT_EQ(state->tagInput(), QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(state->tags(), expected);
    }
    state->removeTag(QStringLiteral("work"));
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0]["tags"].dump(), R"(["home","ideas"," road","ab","<b>ünï</b>","ünï"])");
}

TEST_F(NoteEditorStateTest, PanelsLoadEachTimeOneOpensAndRestoreSavesAtOnce) {
    BacklinkView link;
    link.sourceNoteId = QStringLiteral("n2");
    link.sourceNoteTitle = QStringLiteral("Mentions Plans");
    backend->backlinks = {link};
    NoteRevision old;
    old.title = QStringLiteral("Old title");
    old.body = QStringLiteral("old body");
    old.version = 1;
    backend->revisions = {old};
    auto state = make();
    state->toggleRevisions();
    state->toggleRevisions();
    state->toggleLinks();
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->panelCalls, 6);
    EXPECT_TRUE(state->showLinks());
    EXPECT_FALSE(state->showRevisions());
    EXPECT_FALSE(state->panelsLoading());
    ASSERT_EQ(state->backlinks().size(), 1u);
    EXPECT_EQ(state->backlinks()[0].sourceNoteTitle, QStringLiteral("Mentions Plans"));

    state->setBody(QStringLiteral("typed"));
    const int revision = state->contentRevision();
    test::run(state->restoreRevision(state->revisions().at(0)));
    EXPECT_GT(state->contentRevision(), revision);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0]["body"], "old body");
    EXPECT_EQ(backend->updates[0]["expectedVersion"], 3);
    pass(600ms);  // the typed edit's timer still runs and sends the restored fields again
    EXPECT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).title, QStringLiteral("Old title"));
}

TEST_F(NoteEditorStateTest, CopyShowsItsMarkForTwoSeconds) {
    auto state = make();
    EXPECT_EQ(state->copyMarkdown(), QStringLiteral("# Plans\n\nFirst line"));
    EXPECT_TRUE(state->copied());
    pass(1500ms);
    state->copyMarkdown();
    pass(500ms);
    EXPECT_FALSE(state->copied());  // the first reset clears the mark; each copy has its own
    pass(2s);
    EXPECT_FALSE(state->copied());
}

TEST_F(NoteEditorStateTest, DeleteReportsThenLeavesOrShowsTheFailure) {
    auto state = make();
    backend->deleteFails = true;
    state->setConfirmDelete(true);
    test::run(state->deleteNote());
    EXPECT_EQ(state->saveError(), QStringLiteral("Could not delete note."));
    EXPECT_FALSE(state->deleting());
    EXPECT_FALSE(state->confirmDelete());
    EXPECT_TRUE(events.isEmpty());
    backend->deleteFails = false;
    test::run(state->deleteNote());
    EXPECT_EQ(events, (QStringList{QStringLiteral("deleted n1"), QStringLiteral("back")}));
    EXPECT_FALSE(backend->notes.count(QStringLiteral("n1")));
}

// Leaving a note while its save is on its way and opening it again at once: the new editor shows
// the edit on its way, not the older copy it was given, and its saves follow that one's answer.
TEST_F(NoteEditorStateTest, ReopenedWhileTheLastSaveRunsShowsItAndTakesItsVersion) {
    backend->latency = 1000ms;
    auto first = make();
    first->setBody(QStringLiteral("left behind"));
    first.reset();
    auto second = make();  // the copy of version 3
    pass(1500ms);
    ASSERT_FALSE(saved.empty());
    WorkspaceNote late = saved.back();
    EXPECT_EQ(second->body(), QStringLiteral("left behind"));
    second->setNote(late);
    EXPECT_EQ(second->body(), QStringLiteral("left behind"));  // what it showed stays
    second->setBody(QStringLiteral("typed again"));
    pass(3s);
    EXPECT_FALSE(second->saveError());
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("typed again"));
    WorkspaceNote older = late;
    older.version = 1;
    second->setNote(older);  // an older copy changes nothing
    EXPECT_EQ(second->note().version, backend->notes.at(QStringLiteral("n1")).version);
}

TEST_F(NoteEditorStateTest, AnotherNoteSendsThePreviousNotesWaitingEdit) {
    WorkspaceNote other;
    other.id = QStringLiteral("n2");
    other.body = QStringLiteral("second");
    other.version = 1;
    backend->notes[other.id] = other;
    auto state = make();
    state->setBody(QStringLiteral("edited first"));
    state->toggleLinks();
    state->setNote(other);
    EXPECT_EQ(state->body(), QStringLiteral("second"));
    EXPECT_FALSE(state->showLinks());
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    pass(1s);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("edited first"));
    EXPECT_EQ(backend->notes.at(QStringLiteral("n2")).body, QStringLiteral("second"));
}

}  // namespace
}  // namespace tamvo

namespace tamvo {
namespace {

using namespace std::chrono_literals;

// The note changed on another device while it was open here: the save that the backend refuses for
// the old version brings the newer note, the edits are merged into it and sent once more, and both
// are in the stored body. Where both changed one block, ours follows theirs.
TEST_F(NoteEditorStateTest, AConflictLoadsTheNewerNoteAndKeepsBothEdits) {
    const struct {
        const char* name;
        QString theirs;
        QString ours;
        QString stored;
        bool collided;
    } cases[] = {
        {"other blocks", "First line\n\nAdded elsewhere", "First line typed here", "First line typed here\n\nAdded elsewhere",
         false},
        {"same block", "First line changed elsewhere", "First line typed here",
         "First line changed elsewhere\n\n> ⚠️ " + QString::fromUtf8(editor::mergeCollisionNotice) + "\n\nFirst line typed here",
         true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceNote note = backend->notes.at(QStringLiteral("n1"));
        note.id = QStringLiteral("c%1").arg(++round);
        backend->notes[note.id] = note;
        NoteEditorState::Actions actions;
        actions.saved = [this](WorkspaceNote n) { saved.push_back(n); };
        NoteEditorState state(note, backend->api(), actions);
        int reloads = state.contentRevision();
        backend->changeElsewhere(note.id, c.theirs);
        backend->notes[note.id].title = QStringLiteral("Renamed elsewhere");
        const std::size_t sent = backend->updates.size();
        state.setBody(c.ours);
        pass(600ms);
        // The refused save, then the merged one: no request is repeated as it was.
        ASSERT_EQ(backend->updates.size() - sent, 2u);
        EXPECT_EQ(backend->updates[sent]["expectedVersion"], 3);
        EXPECT_EQ(backend->updates[sent + 1]["expectedVersion"], 4);
        EXPECT_EQ(backend->notes.at(note.id).body, c.stored);
        EXPECT_EQ(backend->notes.at(note.id).title, QStringLiteral("Renamed elsewhere")) << "a title left as it was takes theirs";
        EXPECT_EQ(state.body(), c.stored) << "the editor shows the merged body";
        EXPECT_GT(state.contentRevision(), reloads);
        EXPECT_EQ(state.title(), QStringLiteral("Renamed elsewhere"));
        EXPECT_EQ(state.saveStatus(), NoteSaveStatus::saved);
        EXPECT_FALSE(state.saveError());
        EXPECT_TRUE(state.mergeNotice());
        EXPECT_EQ(state.note().version, 5);
        pass(5s);
        EXPECT_EQ(backend->updates.size() - sent, 2u) << "nothing more goes out";
        // The next edit after the merged save: the notice has been seen.
        state.setBody(state.body() + QStringLiteral(" more"));
        EXPECT_FALSE(state.mergeNotice());
        pass(600ms);
    }
}

// The backend went away: the failed save shows "Retry" and is sent again, once, by itself within a
// few seconds of the backend answering; nothing is sent while it is away.
TEST_F(NoteEditorStateTest, ASaveFailedWhileOfflineIsSentOnceWhenTheBackendAnswers) {
    auto state = make();
    backend->unreachable = true;
    state->setBody(QStringLiteral("typed offline"));
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::error);
    EXPECT_TRUE(state->saveRetryable());
    EXPECT_EQ(state->saveError(),
              QStringLiteral("Cannot reach the server. Your edits are kept here and sent as soon as it answers."));
    EXPECT_TRUE(state->hasPending());
    // More typing while it is away goes with the one send.
    state->setBody(QStringLiteral("typed offline, more"));
    pass(30s);
    EXPECT_EQ(backend->updates.size(), 1u) << "nothing goes out while the backend is away";
    EXPECT_GT(backend->gets, 5) << "the chain looks at the backend now and then";
    backend->unreachable = false;
    pass(NoteSaveChain::kProbeInterval);
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->updates[1]["body"], "typed offline, more");
    EXPECT_EQ(backend->updates[1]["expectedVersion"], 3);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->saveError());
    pass(60s);
    EXPECT_EQ(backend->updates.size(), 2u) << "exactly once";
}

// Leaving the note while the backend is away loses nothing: the edit waits, on disk too, and goes
// out once the backend answers. Opened again meanwhile, the note shows it.
TEST_F(NoteEditorStateTest, LeavingWhileOfflineKeepsTheEditUntilItIsDelivered) {
    auto state = make();
    backend->unreachable = true;
    state->setBody(QStringLiteral("kept while away"));
    pass(600ms);
    state.reset();
    const std::optional<KeptNoteEdit> kept = KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fields["body"], "kept while away");
    EXPECT_EQ(kept->base.version, 3);
    auto again = make();
    EXPECT_EQ(again->body(), QStringLiteral("kept while away"));
    EXPECT_EQ(again->saveStatus(), NoteSaveStatus::error);
    again.reset();
    backend->unreachable = false;
    pass(NoteSaveChain::kProbeInterval);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("kept while away"));
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"))) << "delivered: nothing kept";
    pass(30s);
    EXPECT_EQ(backend->updates.size(), 2u);
}

// Edits kept on disk by an earlier run (the app quit or crashed before the backend took them) go
// out when their note is opened, merged with what was stored meanwhile.
TEST_F(NoteEditorStateTest, EditsKeptOnDiskAreDeliveredWhenTheNoteOpens) {
    WorkspaceNote base = backend->notes.at(QStringLiteral("n1"));
    Json fields = {{"title", "Plans"}, {"icon", ""}, {"body", "First line kept"}, {"tags", {"work", "home"}}};
    KeptNoteEdits::write(backend->api().origin, base, fields);
    backend->changeElsewhere(QStringLiteral("n1"), QStringLiteral("First line\n\nLater elsewhere"));
    backend->latency = 50ms;
    auto state = make();
    EXPECT_EQ(state->body(), QStringLiteral("First line kept"));
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saving);
    for (int i = 0; i < 4; ++i) pass(50ms);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("First line kept\n\nLater elsewhere"));
    EXPECT_EQ(state->body(), QStringLiteral("First line kept\n\nLater elsewhere"));
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1")));
}

// A save the backend refuses for what it holds is not repeated: no "Retry", no resend; the edits
// stay, and the next edit is sent.
TEST_F(NoteEditorStateTest, ARefusedSaveIsNotRepeated) {
    auto state = make();
    backend->refuseWith = 400;
    state->setBody(QStringLiteral("refused"));
    pass(600ms);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::error);
    EXPECT_FALSE(state->saveRetryable());
    EXPECT_EQ(state->saveError(), QStringLiteral("\"tags\" must be a list"));
    state->retryAfterFailure();
    pass(30s);
    EXPECT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->gets, 0);
    backend->refuseWith.reset();
    state->setBody(QStringLiteral("refused, then fixed"));
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_TRUE(state->saveRetryable());
}

// The restart or quit question offers "Retry" only where sending again may go through.
TEST_F(NoteEditorStateTest, TheQuestionForARefusedSaveOffersNoRetry) {
    auto state = make();
    backend->refuseWith = 400;
    DeskSaveCoordinator coordinator;
    coordinator.registerParticipant(state.get());
    QStringList buttons;
    state->setAsk([&](QString, QString, QStringList offered) {
        buttons = offered;
        return answerWith(0);
    });
    state->setBody(QStringLiteral("refused"));
    EXPECT_EQ(test::run(coordinator.flushForRestart()), DeskSaveDisposition::aborted);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel restart"), QStringLiteral("Discard")}));
    coordinator.unregisterParticipant(state.get());
}

// An edit left on its way (the note closed right after typing) is on disk until the backend has it,
// so that a crash meanwhile loses nothing.
TEST_F(NoteEditorStateTest, AnEditLeftOnItsWayIsKeptOnDiskUntilItArrives) {
    backend->latency = 1000ms;
    auto state = make();
    state->setBody(QStringLiteral("left on its way"));
    state.reset();
    const std::optional<KeptNoteEdit> kept = KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fields["body"], "left on its way");
    pass(1000ms);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("left on its way"));
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1")));
}

// Titles cut at the backend's limit end between two characters: an emoji, a letter with its mark or
// a flag is kept whole or left out whole, and what is stored is the text shown.
TEST_F(NoteEditorStateTest, ATitleIsCutBetweenWholeCharacters) {
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const struct {
        const char* name;
        QString title;
        int kept;
    } cases[] = {
        {"plain", QString(520, u'x'), 500},
        {"emojiAcrossTheLimit", QString(499, u'x') + QString::fromUtf8("😀"), 499},
        {"familyAcrossTheLimit", QString(498, u'x') + family, 498},
        {"familyWithinTheLimit", QString(492, u'x') + family, 500},
        {"accentAcrossTheLimit", QString(499, u'x') + QStringLiteral("e\u0301"), 499},
        {"flagAcrossTheLimit", QString(497, u'x') + QString::fromUtf8("🇫🇷"), 497},
        {"flagsAtTheLimit", QString(492, u'x') + QString::fromUtf8("🇫🇷🇩🇪🇮🇹"), 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make();
        state->setTitle(c.title);
        EXPECT_EQ(state->title(), c.title.left(c.kept));
        EXPECT_EQ(state->titleAtLimit(), c.title.size() > NoteEditorState::kTitleLimit || c.kept == NoteEditorState::kTitleLimit);
        const std::string sent = state->fields()["title"].get<std::string>();
        EXPECT_EQ(QString::fromStdString(sent), state->title()) << "no half of a character is sent";
        EXPECT_EQ(QString::fromStdString(sent).toStdString(), sent);
    }
}

// Past the backend's limit the body is not sent: the page says how long a note may be, and the text
// is kept on disk as any unsent edit is, until it is shortened and saved.
TEST_F(NoteEditorStateTest, ABodyPastTheLimitIsKeptAndSaidInWords) {
    auto state = make();
    const QString tooLong = QString(NoteEditorState::kBodyLimit, u'a') + QStringLiteral("bc");
    state->setBody(tooLong);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::error) << "said at once, while typing";
    ASSERT_TRUE(state->saveError());
    EXPECT_EQ(*state->saveError(), NoteEditorState::bodyLimitText(tooLong.size()));
    EXPECT_TRUE(state->saveError()->contains(QStringLiteral("at most 500,000 characters")));
    EXPECT_TRUE(state->saveError()->contains(QStringLiteral("500,002")));
    EXPECT_FALSE(state->saveRetryable());
    EXPECT_TRUE(state->hasPending());
    pass(600ms);
    EXPECT_TRUE(backend->updates.empty()) << "the backend would refuse it";
    EXPECT_EQ(state->body(), tooLong);
    const std::optional<KeptNoteEdit> kept = KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(QString::fromStdString(kept->fields["body"].get<std::string>()), tooLong);
    // Shortened to the limit: the message goes and the body is saved.
    state->setBody(tooLong.left(NoteEditorState::kBodyLimit));
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saving);
    EXPECT_FALSE(state->saveError());
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body.size(), NoteEditorState::kBodyLimit);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1")));
}

// The backend's own refusals of a length are said in words too.
TEST_F(NoteEditorStateTest, TheBackendsLengthRefusalsAreSaidInWords) {
    const struct {
        QString refusal;
        QString shown;
    } cases[] = {
        {QStringLiteral("\"body\" is too long"), NoteEditorState::bodyLimitText(7)},
        {QStringLiteral("\"title\" is too long"), NoteEditorState::kTitleLimitText},
        {QStringLiteral("Something else"), QStringLiteral("Something else")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        backend->refuseWith = 400;
        backend->refusal = c.refusal;
        auto state = make();
        state->setBody(QStringLiteral("refused"));
        pass(600ms);
        EXPECT_EQ(state->saveError().value_or(QString()), c.shown);
        state.reset();
        QDir(KeptNoteEdits::folder()).removeRecursively();
    }
}

// An open note with nothing waiting to be saved shows the stored note once it is newer; with edits
// waiting, the two are merged as a refused save is, and the merge is sent with the newer version.
TEST_F(NoteEditorStateTest, AnOpenNoteFollowsTheStoredNote) {
    auto state = make();
    const int shown = state->contentRevision();
    backend->changeElsewhere(QStringLiteral("n1"), QStringLiteral("First line\n\nFrom the phone"));
    test::run(state->followStored());
    EXPECT_EQ(state->body(), QStringLiteral("First line\n\nFrom the phone"));
    EXPECT_EQ(state->contentRevision(), shown + 1);
    EXPECT_EQ(state->contentSource(), NoteContentSource::elsewhere);
    EXPECT_EQ(state->note().version, 4);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
    EXPECT_FALSE(state->hasPending());
    EXPECT_FALSE(state->mergeNotice());
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().version, 4) << "the desk's copy follows too";
    pass(1s);
    EXPECT_TRUE(backend->updates.empty()) << "following sends nothing";

    // The same version again, or an older one, changes nothing.
    state->takeStored(backend->notes.at(QStringLiteral("n1")));
    WorkspaceNote older = backend->notes.at(QStringLiteral("n1"));
    older.version = 2;
    older.body = QStringLiteral("old");
    state->takeStored(older);
    EXPECT_EQ(state->contentRevision(), shown + 1);

    // Typed here and changed there before the autosave: both are kept.
    state->setBody(QStringLiteral("First line!\n\nFrom the phone"));
    backend->changeElsewhere(QStringLiteral("n1"), QStringLiteral("First line\n\nFrom the phone\n\nAgain"));
    test::run(state->followStored());
    const QString merged = QStringLiteral("First line!\n\nFrom the phone\n\nAgain");
    EXPECT_EQ(state->body(), merged);
    EXPECT_EQ(state->contentSource(), NoteContentSource::elsewhere);
    EXPECT_TRUE(state->mergeNotice());
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0]["expectedVersion"].get<int64_t>(), 5);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, merged);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);

    // While a save is on its way the look waits for its answer, which brings the newer note.
    backend->latency = 1s;
    state->setBody(merged + QStringLiteral(" more"));
    pass(600ms);
    const int gets = backend->gets;
    test::run(state->followStored());
    EXPECT_EQ(backend->gets, gets);
    pass(1s);
    EXPECT_EQ(state->saveStatus(), NoteSaveStatus::saved);
}

// Edits kept from before a quit go once the backend answers, without their note being opened; for
// the account they were made for alone.
TEST_F(NoteEditorStateTest, EditsKeptFromBeforeAQuitGoWithoutTheirNoteOpened) {
    WorkspaceNote base = backend->notes.at(QStringLiteral("n1"));
    Json fields = {{"title", "Plans"}, {"icon", ""}, {"body", "First line kept"}, {"tags", {"work", "home"}}};
    KeptNoteEdits::write(backend->api().origin, base, fields);

    setDeskKeptOwner(KeptOwner{backend->api().origin, QStringLiteral("user-bob"), {}});
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"))) << "another account's edit";
    KeptNoteEdits::sendKept(backend->api());
    pass(NoteSaveChain::kProbeInterval);
    EXPECT_TRUE(backend->updates.empty()) << "sent for another account";

    setDeskKeptOwner(KeptOwner{backend->api().origin, QStringLiteral("user-ada"), {}});
    KeptNoteEdits::sendKept(backend->api());
    pass(50ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->notes.at(QStringLiteral("n1")).body, QStringLiteral("First line kept"));
    EXPECT_FALSE(KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1")));
    KeptNoteEdits::sendKept(backend->api());
    pass(NoteSaveChain::kProbeInterval);
    EXPECT_EQ(backend->updates.size(), 1u) << "a delivered edit went again";
}

// Edits an earlier version kept in its own folder are the signed-in account's now.
TEST_F(NoteEditorStateTest, EditsAnEarlierVersionKeptAreTakenOver) {
    ASSERT_TRUE(QDir().mkpath(KeptNoteEdits::folder()));
    QFile old(KeptNoteEdits::folder() + QStringLiteral("/0123abcd.json"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray::fromStdString(Json{{"origin", backend->api().origin.toStdString()},
                                             {"id", "n1"},
                                             {"base", {{"id", "n1"}, {"title", "Plans"}, {"body", "First line"}, {"version", 3}}},
                                             {"fields", {{"body", "from before"}}}}
                                            .dump()));
    old.close();
    const std::optional<KeptNoteEdit> kept = KeptNoteEdits::read(backend->api().origin, QStringLiteral("n1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fields["body"], "from before");
    EXPECT_FALSE(QFileInfo::exists(old.fileName()));
}

TEST_F(NoteEditorStateTest, TheTitleStopsAtTheBackendsLimit) {
    auto state = make();
    const QString longTitle(NoteEditorState::kTitleLimit + 100, u'x');
    state->setTitle(longTitle);
    EXPECT_EQ(state->title().size(), NoteEditorState::kTitleLimit);
    EXPECT_TRUE(state->titleAtLimit());
    pass(600ms);
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0]["title"].get<std::string>().size(), std::size_t(NoteEditorState::kTitleLimit));
    state->setTitle(QStringLiteral("short"));
    EXPECT_FALSE(state->titleAtLimit());
}

}  // namespace
}  // namespace tamvo
