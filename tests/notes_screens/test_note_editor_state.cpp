// The note editor's state against an in-memory backend whose answers take virtual time: the
// autosave, one save in flight at a time, the last edit at removal, failures and the restart hooks.

#include "screens/notes/note_editor_state.h"

#include "api/tamvo_client_exception.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"
#include "updater/desk_save_coordinator.h"

#include <QCoreApplication>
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
        if (b->failNext) {
            b->failNext = false;
            throw TamvoClientException(503, QStringLiteral("Backend is down"));
        }
        WorkspaceNote saved = apply(b->notes.at(id), fields);
        co_return saved;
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
        api.update = [self](QString id, Json fields) { return update(self, std::move(id), std::move(fields)); };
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
    for (const bool quitting : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (quitting ? " (quit)" : " (restart)"));
        backend->notes[QStringLiteral("n1")].version = 3;
        backend->notes[QStringLiteral("n1")].body = QStringLiteral("before");
        auto state = make();
        // Someone else saved meanwhile: the expected version is stale.
        backend->notes[QStringLiteral("n1")].version = 5;
        DeskSaveCoordinator coordinator;
        coordinator.registerParticipant(state.get());
        QStringList asked;
        state->setAsk([&](QString title, QString text, QStringList buttons) {
            asked << title << text << buttons;
            if (c.fixBackend) backend->notes[QStringLiteral("n1")].version = 3;
            return answerWith(c.choice);
        });
        state->setBody(QStringLiteral("kept"));
        const DeskSaveDisposition answer =
            test::run(quitting ? coordinator.flushForQuit(true) : coordinator.flushForRestart());
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(asked, (QStringList{QStringLiteral("Note not saved"), QStringLiteral("Version conflict"),
                                      quitting ? QStringLiteral("Cancel") : QStringLiteral("Cancel restart"),
                                      QStringLiteral("Discard"), QStringLiteral("Retry")}));
        EXPECT_EQ(state->saveStatus(), c.after);
        EXPECT_EQ(state->body(), QStringLiteral("kept"));
        EXPECT_EQ(state->hasPending(), c.after != NoteSaveStatus::saved);
        coordinator.unregisterParticipant(state.get());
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
    // An edit while the failing save is in flight: it goes out when that one answers.
    state->setBody(QStringLiteral("ab"));
    pass(600ms);
    pass(1000ms);
    pass(1000ms);
    ASSERT_EQ(backend->updates.size(), 2u);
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

// Leaving a note while its save is on its way and opening it again at once: the new editor starts
// from the older copy, and the late answer brings the version its first save must carry.
TEST_F(NoteEditorStateTest, ReopenedWhileTheLastSaveRunsTakesItsVersion) {
    backend->latency = 1000ms;
    auto first = make();
    first->setBody(QStringLiteral("left behind"));
    first.reset();
    auto second = make();  // the copy of version 3
    pass(1500ms);
    ASSERT_FALSE(saved.empty());
    WorkspaceNote late = saved.back();
    second->setNote(late);
    EXPECT_EQ(second->body(), QStringLiteral("First line"));  // what it showed stays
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
