#include "desk_fixture.h"
#include "routes/desk_scope.h"
#include "screens/desk_pages/desk_note_route_body.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/unavailable_page.h"
#include "support/test_env.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tamvo::test {
namespace test_note_route_body {

// The note route body on a real desk controller, session and router against the scripted backend;
// the note editor is a stand-in registered the way the real one will be.
class NoteBody : public DeskControllerTest {
protected:
    NoteBody() {
        DeskPages::registerNoteEditor(NoteEditorFactory{
            [this](const NoteEditorInputs& inputs, QWidget* parent) {
                ++built;
                last = inputs;
                auto* editor = new QLabel(inputs.note.title, parent);
                editor->setObjectName(QStringLiteral("noteEditor"));
                return static_cast<QWidget*>(editor);
            },
            [this](QWidget* editor, const NoteEditorInputs& inputs) {
                ++updated;
                last = inputs;
                static_cast<QLabel*>(editor)->setText(inputs.note.title);
            }});
        DeskPages::registerBuilder(RouteKind::Notes, [](const AppRoute&, DeskPageContext& context) {
            auto* board = new QWidget(context.parent());
            board->setObjectName(QStringLiteral("notesBoard"));
            return board;
        });
    }
    ~NoteBody() override {
        body.reset();
        DeskPages::clear();
    }

    void open(const char* id) {
        DeskPageContext context(coordinator, desk.get(), nullptr);
        body.reset(new DeskNoteRouteBody(QString::fromUtf8(id), context));
    }
    QString shown() const { return body->content() ? body->content()->objectName() : QString(); }
    // The backend's answer to fetching note `id`.
    void answerNote(const char* id, const char* title) {
        server.route("GET", api("/workspace/notes/") + id,
                     QList<ScriptedResponse>{ScriptedResponse::json(noteJson(id, title))});
    }
    static WorkspaceNote note(const char* id, const char* title, int64_t version = 1) {
        WorkspaceNote n;
        n.id = QString::fromUtf8(id);
        n.title = QString::fromUtf8(title);
        n.version = version;
        return n;
    }

    std::unique_ptr<DeskNoteRouteBody> body;
    int built = 0;
    int updated = 0;
    NoteEditorInputs last;
};

TEST_F(NoteBody, ACachedNoteShowsAtOnceThenTheFetchedCopy) {
    startDesk();
    desk->upsertNote(note("n1", "Cached"));
    answerNote("n1", "Fetched");
    open("n1");
    EXPECT_EQ(shown(), QStringLiteral("noteEditor"));
    EXPECT_EQ(last.note.title, QStringLiteral("Cached"));
    waitFor([this] { return last.note.title == QStringLiteral("Fetched"); }, "the fetched note");
    EXPECT_EQ(built, 1) << "the same note keeps its editor";
    EXPECT_EQ(desk->cachedNote(QStringLiteral("n1"))->title, QStringLiteral("Fetched"));
    EXPECT_EQ(last.notes.front().id, QStringLiteral("n1")) << "the editor gets the desk's notes list";
    EXPECT_TRUE(last.client);
}

TEST_F(NoteBody, AnUncachedNoteShowsABlankWhileItLoads) {
    startDesk();
    answerNote("n2", "Second");
    open("n2");
    EXPECT_NE(shown(), QStringLiteral("noteEditor"));
    EXPECT_NE(shown(), QStringLiteral("notesBoard"));
    waitFor([this] { return shown() == QStringLiteral("noteEditor"); }, "the editor");
    EXPECT_EQ(last.note.title, QStringLiteral("Second"));
    EXPECT_EQ(noteIds().front(), QStringLiteral("n2")) << "the fetched note went into the desk's list";
}

TEST_F(NoteBody, ANoteThatCannotBeHadShowsTheNotesBoard) {
    startDesk();
    server.route("GET", api("/workspace/notes/gone"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"message":"Not found"})", 404, "Not Found")});
    open("gone");
    waitFor([this] { return shown() == QStringLiteral("notesBoard"); }, "the notes board");
    EXPECT_EQ(built, 0);
}

TEST_F(NoteBody, WithoutAnEditorTheNotePageSaysSo) {
    startDesk();
    DeskPages::clear();
    desk->upsertNote(note("n1", "Cached"));
    answerNote("n1", "Cached");
    open("n1");
    auto* page = qobject_cast<UnavailablePage*>(body->content());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("unavailableText"))->text(),
              QStringLiteral("The Note editor page is not available in this build yet."));
}

TEST_F(NoteBody, AnotherNoteGetsAFreshEditor) {
    startDesk();
    desk->upsertNote(note("n1", "One"));
    desk->upsertNote(note("n2", "Two"));
    answerNote("n1", "One");
    answerNote("n2", "Two");
    open("n1");
    ASSERT_EQ(built, 1);
    body->setNoteId(QStringLiteral("n2"));
    EXPECT_EQ(built, 2);
    EXPECT_EQ(last.note.id, QStringLiteral("n2"));
}

TEST_F(NoteBody, ASavedNoteGoesIntoTheDeskAndIsShown) {
    startDesk();
    desk->upsertNote(note("n1", "Draft"));
    answerNote("n1", "Draft");
    open("n1");
    const auto afterSave = last.afterSave;
    afterSave(note("n1", "Saved", 4));
    EXPECT_EQ(desk->cachedNote(QStringLiteral("n1"))->version, 4);
    EXPECT_EQ(body->state().note()->title, QStringLiteral("Saved"));
    EXPECT_EQ(last.note.title, QStringLiteral("Saved"));
}

TEST_F(NoteBody, DeletingTheNoteRemovesItAndItsChildrenAndLandsOnTheNotes) {
    notesAnswers = {ScriptedResponse::json(
        notesJson({noteJson("a", "A"), noteJson("b", "B", "a"), noteJson("c", "C", "b"), noteJson("d", "D")}))};
    startDesk();
    run(coordinator.replace(std::make_shared<DeskNoteRoute>(QStringLiteral("a"))));
    answerNote("a", "A");
    open("a");
    const auto afterDelete = last.afterDelete;
    afterDelete(QStringLiteral("a"));
    EXPECT_EQ(noteIds(), (QStringList{"c", "d"}));
    waitFor([this] { return uri() == QStringLiteral("/notes"); }, "the notes board route");
}

TEST_F(NoteBody, BackAsksBeforeLeavingUnsavedEdits) {
    startDesk();
    desk->upsertNote(note("a", "A"));
    answerNote("a", "A");
    showDirtyNote(QStringLiteral("a"));
    open("a");
    answerLeave({false});
    run(body->leaveToNotes());
    EXPECT_EQ(leaveAsked, 1);
    EXPECT_EQ(uri(), QStringLiteral("/notes/a")) << "Stay keeps the editor";
    answerLeave({std::nullopt});
    run(body->leaveToNotes());
    EXPECT_EQ(uri(), QStringLiteral("/notes/a")) << "dismissing keeps it too";
    answerLeave({true});
    run(body->leaveToNotes());
    EXPECT_EQ(uri(), QStringLiteral("/notes"));
    EXPECT_EQ(coordinator.history().size(), 1u) << "the navigation is replaced";
}

TEST_F(NoteBody, BackWithoutUnsavedEditsLeavesAtOnce) {
    startDesk();
    desk->upsertNote(note("a", "A"));
    answerNote("a", "A");
    run(coordinator.replace(std::make_shared<DeskNoteRoute>(QStringLiteral("a"))));
    open("a");
    const auto back = last.back;
    back();
    waitFor([this] { return uri() == QStringLiteral("/notes"); }, "the notes board route");
    EXPECT_EQ(leaveAsked, 0);
}

// The note route's pop guard on a navigator below the desk scope.
class NotePopGuard : public DeskControllerTest {
protected:
    NotePopGuard() {
        coordinator.setNavigatorContext(page);
        coordinator.setLeaveDialog([this]() -> QCoro::Task<std::optional<bool>> {
            ++asked;
            co_return answer;
        });
    }
    void showNoteOverTheBoard(bool pending) {
        run(coordinator.replace(std::make_shared<NotesRoute>()));
        run(coordinator.push(std::make_shared<DeskNoteRoute>(QStringLiteral("a"))));
        if (pending) desk->registerNotePending(QStringLiteral("a"), dirty);
    }

    QWidget* page = new QWidget;
    std::unique_ptr<DeskScope> scope = std::make_unique<DeskScope>(desk.get(), page);
    std::optional<bool> answer;
    int asked = 0;
};

TEST_F(NotePopGuard, BackFromANoteWithPendingEditsAsks) {
    startDesk();
    showNoteOverTheBoard(true);
    struct Case {
        std::optional<bool> answer;
        bool popped;
    };
    for (const Case& c : {Case{false, false}, Case{std::nullopt, false}, Case{true, true}}) {
        answer = c.answer;
        EXPECT_EQ(run(coordinator.pop()), c.popped);
        EXPECT_EQ(uri(), c.popped ? QStringLiteral("/notes") : QStringLiteral("/notes/a"));
    }
    EXPECT_EQ(asked, 3);
}

TEST_F(NotePopGuard, BackFromANoteWithoutPendingEditsLeavesAtOnce) {
    startDesk();
    showNoteOverTheBoard(false);
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(asked, 0);
    showNoteOverTheBoard(true);
    *dirty = [] { return false; };
    EXPECT_TRUE(run(coordinator.pop())) << "a check answering false is no pending edit";
    EXPECT_EQ(asked, 0);
}

TEST_F(NotePopGuard, AnotherNotesEditsDoNotHoldThisOne) {
    startDesk();
    showNoteOverTheBoard(false);
    desk->registerNotePending(QStringLiteral("b"), dirty);
    EXPECT_TRUE(run(coordinator.pop()));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace tamvo::test
