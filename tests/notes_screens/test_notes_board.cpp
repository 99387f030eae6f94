// The notes board's state against a loopback backend, the title filter as a table, and the icon set.

#include "screens/notes/note_icon_picker.h"
#include "screens/notes/notes_board_state.h"

#include "desk_backend.h"
#include "support/test_env.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace tamvo {
namespace {

using test::DeskBackend;

const QByteArray kNotes = R"([
  {"id":"w","title":"Work","updatedAt":"2026-01-03T10:00:00Z"},
  {"id":"p","title":"Plans","parentId":"w","updatedAt":"2026-01-02T10:00:00Z"},
  {"id":"s","title":"Shopping","parentId":"w","updatedAt":"2026-01-01T10:00:00Z"},
  {"id":"m","title":"Standup plan","source":"meeting","updatedAt":"2026-01-04T10:00:00Z"},
  {"id":"c","title":"Under meeting","parentId":"m","updatedAt":"2026-01-01T09:00:00Z"},
  {"id":"r","title":"مرحبا plan","updatedAt":"2026-01-01T08:00:00Z"}
])";

QString render(const std::vector<NoteTreeNode>& nodes) {
    QStringList parts;
    for (const NoteTreeNode& n : nodes)
        parts << (n.children.empty() ? n.id : n.id + QLatin1Char('(') + render(n.children) + QLatin1Char(')'));
    return parts.join(QLatin1Char(' '));
}

TEST(NotesBoardState, ListsTheTreeWithoutMeetingNotesAndFiltersByTitle) {
    DeskBackend backend;
    backend.answer("GET", "/workspace/notes", kNotes);
    NotesBoardState state(backend.client(), {});
    EXPECT_TRUE(state.loading());
    test::run(state.loadNotes());
    EXPECT_FALSE(state.loading());
    EXPECT_EQ(state.countText(), QStringLiteral("5 items"));
    const struct {
        const char* query;
        const char* tree;
    } cases[] = {
        {"", "w(p s) c r"},
        {"   ", "w(p s) c r"},
        {" PLAN ", "w(p) r"},
        {"work", "w"},
        {"مرحبا", "r"},
        {"<b>", ""},
        {"standup", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        state.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(render(state.shown()), QString::fromUtf8(c.tree));
        EXPECT_EQ(state.countText(), QStringLiteral("5 items"));  // the count ignores the query
    }
}

TEST(NotesBoardState, CreatesOneNoteAtATimeAndOpensIt) {
    DeskBackend backend;
    backend.answer("POST", "/workspace/notes", R"({"id":"new1","title":"Untitled Note"})");
    QStringList opened;
    NotesBoardState state(backend.client(), [&](QString id) { opened << id; });
    auto first = state.createNote(QStringLiteral("w"));
    EXPECT_TRUE(state.creating());
    test::run(state.createNote());  // refused while the first runs
    test::run(std::move(first));
    EXPECT_FALSE(state.creating());
    EXPECT_EQ(opened, QStringList{QStringLiteral("new1")});
    const auto sent = backend.requests("POST", "/workspace/notes");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].body.contains("\"Untitled Note\""));
    EXPECT_TRUE(sent[0].body.contains("\"w\""));
    backend.fail("POST", "/workspace/notes", "nope");
    test::run(state.createNote());
    EXPECT_EQ(state.error(), QStringLiteral("Could not create note."));
}

TEST(NotesBoardState, DeleteReloadsOrShowsTheFailure) {
    DeskBackend backend;
    backend.answer("GET", "/workspace/notes", kNotes);
    backend.fail("DELETE", "/workspace/notes/*", "gone wrong");
    NotesBoardState state(backend.client(), {});
    test::run(state.loadNotes());
    test::run(state.deleteNote(QStringLiteral("s")));
    EXPECT_EQ(state.error(), QStringLiteral("Could not delete note."));
    EXPECT_EQ(backend.requests("GET", "/workspace/notes").size(), 1);
    backend.answer("DELETE", "/workspace/notes/*", "{}");
    backend.answer("GET", "/workspace/notes", R"([{"id":"w","title":"Work"}])");
    test::run(state.deleteNote(QStringLiteral("s")));
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.countText(), QStringLiteral("1 items"));
    backend.fail("GET", "/workspace/notes", "list broke");
    test::run(state.loadNotes());
    EXPECT_EQ(state.error(), QStringLiteral("list broke"));
    EXPECT_EQ(state.notes().size(), 1u);  // the previous list stays
}

TEST(NoteIconPicker, OffersThe32IconsAndMarksOnlyAnExactMatch) {
    const QStringList& icons = noteIconChoices();
    ASSERT_EQ(icons.size(), 32);
    EXPECT_EQ(icons[0], QString::fromUcs4(U"\U0001F4C4"));
    EXPECT_EQ(icons[14], QString::fromUcs4(U"\u2699\uFE0F"));
    EXPECT_EQ(icons[31], QString::fromUcs4(U"\u2764\uFE0F"));
    const struct {
        QString icon;
        int marked;  // -1: none
        bool remove;
    } cases[] = {
        {icons[14], 14, true},
        {QString::fromUcs4(U"\u2699"), -1, true},  // without the variation selector
        {QStringLiteral("🦄"), -1, true},
        {QString(), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon.toStdString());
        NoteIconDialog dialog(c.icon);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(dialog.tile(i)->isChecked(), i == c.marked) << i;
        EXPECT_EQ(dialog.removeButton() != nullptr, c.remove);
    }
    QStringList chosen;
    NoteIconPicker picker(icons[3], [&](QString icon) { chosen << icon; });
    NoteIconDialog* dialog = picker.showPicker();
    dialog->tile(3)->click();  // the marked one still reports
    dialog = picker.showPicker();
    dialog->removeButton()->click();
    EXPECT_EQ(chosen, (QStringList{icons[3], QString()}));
}

}  // namespace
}  // namespace tamvo
