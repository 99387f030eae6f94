#include "screens/desk_shell/shell_view_model.h"

#include "shell_fixtures.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_shell_view_model {

using test::shellNote;
using test::treeShape;

WorkspaceNote meetingNote(const QString& id, const QString& title) {
    WorkspaceNote n = shellNote(id, title);
    n.source = QStringLiteral("meeting");
    return n;
}

ShellInputs inputsFor(QString routeKey, std::vector<WorkspaceNote> notes = {},
                      std::optional<QString> selected = std::nullopt) {
    ShellInputs in;
    in.routeKey = std::move(routeKey);
    in.notes = std::move(notes);
    in.selectedNoteId = std::move(selected);
    return in;
}

// Parent "Projects" (p) with children "Alpha plan" (a) and "Budget" (b); root "Shopping" (s).
std::vector<WorkspaceNote> projectNotes() {
    return {shellNote("p", "Projects", std::nullopt, "2026-01-04T00:00:00Z"),
            shellNote("a", "Alpha plan", QStringLiteral("p"), "2026-01-03T00:00:00Z"),
            shellNote("b", "Budget", QStringLiteral("p"), "2026-01-02T00:00:00Z"),
            shellNote("s", "Shopping", std::nullopt, "2026-01-01T00:00:00Z")};
}

TEST(ShellViewModel, TreeLeavesMeetingNotesOutBySourceAndByTranscriptHeading) {
    ShellViewModel model;
    WorkspaceNote transcript = shellNote("t", "Standup notes");
    transcript.body = QStringLiteral("Intro\n\n## Transcript\nhello");
    model.setInputs(inputsFor("home", {shellNote("n", "Plain"), meetingNote("m", "Weekly sync"), transcript}));
    EXPECT_EQ(treeShape(model.visibleTree()), QStringLiteral("n"));
}

struct FilterCase {
    const char* filter;
    const char* shape;
};

class ShellFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(ShellFilter, KeepsMatchesWithTheirAncestors) {
    ShellViewModel model;
    model.setInputs(inputsFor("home", projectNotes()));
    model.setFilterText(QString::fromUtf8(GetParam().filter));
    EXPECT_EQ(treeShape(model.visibleTree()), QString::fromUtf8(GetParam().shape)) << GetParam().filter;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellFilter,
    testing::Values(FilterCase{"", "p(a b) s"},            // nothing typed: the whole tree
                    FilterCase{"   ", "p(a b) s"},         // only spaces count as nothing
                    FilterCase{"budget", "p(b)"},          // the parent stays for its child; siblings go
                    FilterCase{"  BUDGET  ", "p(b)"},      // case and surrounding spaces are ignored
                    FilterCase{"proj", "p"},               // a matching parent keeps only matching children
                    FilterCase{"a", "p(a)"},               // only "Alpha plan" has an "a"
                    FilterCase{"p", "p(a) s"},             // "Budget" is the one without a "p"
                    FilterCase{"lpha pl", "p(a)"},         // inner spaces are part of the query
                    FilterCase{"zebra", ""}));

TEST(ShellViewModel, FilterNodesCopiesKeepEveryField) {
    NoteTreeNode leaf;
    leaf.id = QStringLiteral("c");
    leaf.title = QStringLiteral("Child match");
    leaf.icon = QStringLiteral("📌");
    leaf.source = QStringLiteral("assistant");
    NoteTreeNode root;
    root.id = QStringLiteral("r");
    root.title = QStringLiteral("Root");
    root.path = QStringLiteral("/r");
    root.updatedAt = QStringLiteral("2026-01-01T00:00:00Z");
    root.children = {leaf, NoteTreeNode()};
    const std::vector<NoteTreeNode> kept = ShellViewModel::_filterNodes({root}, QStringLiteral("match"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, root.path);
    EXPECT_EQ(kept[0].updatedAt, root.updatedAt);
    ASSERT_EQ(kept[0].children.size(), 1u);
    EXPECT_EQ(kept[0].children[0].icon, leaf.icon);
    EXPECT_EQ(kept[0].children[0].source, leaf.source);
}

TEST(ShellViewModel, NotesAreaSaysWhyItIsEmpty) {
    ShellViewModel model;
    model.setInputs(inputsFor("home"));
    EXPECT_EQ(model.notesArea(), ShellViewModel::NotesArea::empty);
    model.setFilterText(QStringLiteral("  "));
    EXPECT_EQ(model.notesArea(), ShellViewModel::NotesArea::empty) << "a blank filter is no search";
    model.setFilterText(QStringLiteral("x"));
    EXPECT_EQ(model.notesArea(), ShellViewModel::NotesArea::noMatch);
    model.setInputs(inputsFor("home", {shellNote("x1", "x marks")}));
    EXPECT_EQ(model.notesArea(), ShellViewModel::NotesArea::rows);
    model.setInputs(inputsFor("home", {meetingNote("m", "only a meeting")}));
    model.setFilterText({});
    EXPECT_EQ(model.notesArea(), ShellViewModel::NotesArea::empty) << "meeting notes do not count as notes";
}

TEST(ShellViewModel, AnEmptyListReadsAsNoNotesOnlyOnceALoadBroughtIt) {
    struct Case {
        const char* name;
        std::vector<WorkspaceNote> notes;
        bool loaded;
        std::optional<QString> error;
        QString filter;
        ShellViewModel::NotesArea area;
    };
    const QString failed = QStringLiteral("Could not load your notes. Cannot reach the server.");
    const std::vector<Case> cases = {
        {"not loaded yet", {}, false, std::nullopt, {}, ShellViewModel::NotesArea::loading},
        {"loaded and empty", {}, true, std::nullopt, {}, ShellViewModel::NotesArea::empty},
        {"first load failed", {}, false, failed, {}, ShellViewModel::NotesArea::failed},
        {"reload failed over an older list", {shellNote("a", "Alpha")}, true, failed, {}, ShellViewModel::NotesArea::rowsWithError},
        {"failed, and the filter hides the older list", {shellNote("a", "Alpha")}, true, failed, QStringLiteral("zz"),
         ShellViewModel::NotesArea::failed},
        {"only meeting notes, load failed", {meetingNote("m", "Standup")}, true, failed, {}, ShellViewModel::NotesArea::failed},
    };
    for (const Case& c : cases) {
        ShellViewModel model;
        ShellInputs inputs = inputsFor("home", c.notes);
        inputs.notesLoaded = c.loaded;
        inputs.notesError = c.error;
        model.setInputs(inputs);
        model.setFilterText(c.filter);
        EXPECT_EQ(model.notesArea(), c.area) << c.name;
    }
}

TEST(ShellViewModel, FilterAndCollapsedNotesSurviveNewInputs) {
    ShellViewModel model;
    model.setInputs(inputsFor("home", projectNotes()));
    model.setFilterText(QStringLiteral("budget"));
    model._toggleExpand(QStringLiteral("p"));
    model.setInputs(inputsFor("tasks", projectNotes()));
    model.setInputs(inputsFor("note:a", projectNotes(), QStringLiteral("a")));
    EXPECT_EQ(model.filterText(), QStringLiteral("budget"));
    EXPECT_TRUE(model.isCollapsed(QStringLiteral("p")));
    EXPECT_EQ(treeShape(model.visibleTree()), QStringLiteral("p(b)")) << "the filter applies to the new notes";
}

TEST(ShellViewModel, ToggleExpandFlipsAndNotifies) {
    ShellViewModel model;
    QSignalSpy changed(&model, &ShellViewModel::changed);
    EXPECT_FALSE(model.isCollapsed(QStringLiteral("p")));
    model._toggleExpand(QStringLiteral("p"));
    EXPECT_TRUE(model.isCollapsed(QStringLiteral("p")));
    model._toggleExpand(QStringLiteral("p"));
    EXPECT_FALSE(model.isCollapsed(QStringLiteral("p")));
    EXPECT_EQ(changed.count(), 2);
    model.setFilterText(QStringLiteral("a"));
    model.setFilterText(QStringLiteral("a"));
    EXPECT_EQ(changed.count(), 3) << "the same filter text again changes nothing";
}

struct NavCase {
    const char* routeKey;
    const char* selected;  // null: no selected note
    const char* active;    // the one key highlighted, "" for none
};

class ShellNav : public testing::TestWithParam<NavCase> {};

TEST_P(ShellNav, HighlightsOnlyTheItemOfTheRoute) {
    const NavCase& c = GetParam();
    ShellViewModel model;
    model.setInputs(inputsFor(QString::fromUtf8(c.routeKey), {},
                              c.selected ? std::optional<QString>(QString::fromUtf8(c.selected)) : std::nullopt));
    QStringList active;
    for (const ShellNavItem& item : ShellViewModel::navItems()) {
        if (model._navActive(item.key)) active << item.key;
    }
    if (model._navActive(QStringLiteral("notes"))) active << QStringLiteral("notes");
    EXPECT_EQ(active.join(u','), QString::fromUtf8(c.active)) << c.routeKey;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellNav,
    testing::Values(NavCase{"home", nullptr, "home"}, NavCase{"home", "n1", ""},
                    NavCase{"tasks", nullptr, "tasks"}, NavCase{"automations", nullptr, "automations"},
                    NavCase{"reminders", nullptr, "reminders"}, NavCase{"meetings", nullptr, "meetings"},
                    NavCase{"meeting:m1", nullptr, ""},  // a meeting's detail page lights nothing
                    NavCase{"assistant-activity", nullptr, "assistant-activity"},
                    NavCase{"notes", nullptr, "notes"}, NavCase{"pages", nullptr, "notes"},
                    NavCase{"note:n1", "n1", "notes"}, NavCase{"page:n1", nullptr, "notes"},
                    NavCase{"graph", nullptr, ""}, NavCase{"settings", nullptr, ""},
                    NavCase{"tasksboard", nullptr, ""}));

TEST(ShellViewModel, OtherKeysMatchExactlyOrAsAPrefixBeforeAColon) {
    ShellViewModel model;
    model.setInputs(inputsFor("reminders:today"));
    EXPECT_TRUE(model._navActive(QStringLiteral("reminders")));
    EXPECT_FALSE(model._navActive(QStringLiteral("remind")));
    EXPECT_TRUE(model._navActive(QStringLiteral("reminders:today")));
}

struct CrumbCase {
    const char* routeKey;
    const char* crumb;
};

class ShellCrumb : public testing::TestWithParam<CrumbCase> {};

TEST_P(ShellCrumb, NamesThePage) {
    ShellViewModel model;
    model.setInputs(inputsFor(QString::fromUtf8(GetParam().routeKey)));
    EXPECT_EQ(model._routeBreadcrumb(), QString::fromUtf8(GetParam().crumb));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCrumb,
    testing::Values(CrumbCase{"home", "Home"}, CrumbCase{"tasks", "Tasks"}, CrumbCase{"automations", "Automations"},
                    CrumbCase{"assistant-activity", "Tamvo activity"}, CrumbCase{"reminders", "Reminders"},
                    CrumbCase{"meetings", "Meetings"}, CrumbCase{"meeting:abc", "Meeting Details"},
                    CrumbCase{"notes", "Notes"}, CrumbCase{"pages", "Notes"},
                    CrumbCase{"note:missing", "Notes  /  Untitled"}, CrumbCase{"page:missing", "Notes  /  Untitled"},
                    CrumbCase{"graph", "Knowledge Graph"}, CrumbCase{"history", "History"},
                    CrumbCase{"settings", "Settings"}, CrumbCase{"dictate", "Desk"}, CrumbCase{"", "Desk"}));

struct NoteCrumbCase {
    const char* title;
    const char* source;
    const char* crumb;
};

class ShellNoteCrumb : public testing::TestWithParam<NoteCrumbCase> {};

TEST_P(ShellNoteCrumb, ShowsTheTrimmedTitleOrUntitled) {
    const NoteCrumbCase& c = GetParam();
    WorkspaceNote n = shellNote("n1", QString::fromUtf8(c.title));
    n.source = QString::fromUtf8(c.source);
    ShellViewModel model;
    model.setInputs(inputsFor("note:n1", {shellNote("other", "Other"), n}, QStringLiteral("n1")));
    EXPECT_EQ(model._routeBreadcrumb(), QString::fromUtf8(c.crumb));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellNoteCrumb,
    testing::Values(NoteCrumbCase{"  Trip plan ", "manual", "Notes  /  Trip plan"},
                    NoteCrumbCase{"", "manual", "Notes  /  Untitled"},
                    NoteCrumbCase{"   ", "manual", "Notes  /  Untitled"},
                    // hidden from the tree, still named when open
                    NoteCrumbCase{"Weekly sync", "meeting", "Notes  /  Weekly sync"}));

TEST(ShellViewModel, NoteOfTheBreadcrumbIsFoundByRouteKeyWithoutSelection) {
    ShellViewModel model;
    model.setInputs(inputsFor("page:n2", {shellNote("n1", "First"), shellNote("n2", "Second")}));
    EXPECT_EQ(model._routeBreadcrumb(), QStringLiteral("Notes  /  Second"));
}

TEST(ShellViewModel, SpacesOnlyTitleIsBlankInTheTreeButUntitledInTheBreadcrumb) {
    ShellViewModel model;
    model.setInputs(inputsFor("note:s", {shellNote("s", "   "), shellNote("e", "")}, QStringLiteral("s")));
    ASSERT_EQ(model.visibleTree().size(), 2u);
    for (const NoteTreeNode& node : model.visibleTree()) {
        EXPECT_EQ(ShellViewModel::rowTitle(node), node.id == u"s" ? QStringLiteral("   ") : QStringLiteral("Untitled"));
    }
    EXPECT_EQ(model._routeBreadcrumb(), QStringLiteral("Notes  /  Untitled"));
}

struct AccountCase {
    const char* displayName;
    const char* email;
    const char* name;
    const char* initial;
    const char* shownEmail;
};

class ShellAccount : public testing::TestWithParam<AccountCase> {};

TEST_P(ShellAccount, NameInitialAndEmail) {
    const AccountCase& c = GetParam();
    ShellInputs in = inputsFor("home");
    in.displayName = QString::fromUtf8(c.displayName);
    in.email = QString::fromUtf8(c.email);
    ShellViewModel model;
    model.setInputs(in);
    EXPECT_EQ(model._accountName(), QString::fromUtf8(c.name));
    EXPECT_EQ(model._initial(), QString::fromUtf8(c.initial));
    EXPECT_EQ(model.accountEmail(), QString::fromUtf8(c.shownEmail));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellAccount,
    testing::Values(AccountCase{"  ada lovelace ", "ada@example.com", "ada lovelace", "A", "ada@example.com"},
                    AccountCase{"   ", " bob@example.com ", "bob@example.com", "B", "bob@example.com"},
                    AccountCase{"", "", "Tamvo", "T", ""},
                    AccountCase{"", "  ", "Tamvo", "T", ""},
                    AccountCase{"élise", "", "élise", "É", ""},
                    // a character made of several code points stays whole
                    AccountCase{"e\xCC\x81mile", "", "e\xCC\x81mile", "E\xCC\x81", ""},
                    AccountCase{"\xF0\x9F\x98\x80 Smile", "", "\xF0\x9F\x98\x80 Smile", "\xF0\x9F\x98\x80", ""}));

}  // namespace
}  // namespace tamvo
