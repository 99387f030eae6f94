#include "platform/note_tree.h"

#include "api/models/workspace_models.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamvo {
namespace test_note_tree {

const QTimeZone berlin("Europe/Berlin");

WorkspaceNote note(const char* id, std::optional<QString> parent = std::nullopt, const char* updatedAt = "") {
    WorkspaceNote n;
    n.id = QString::fromLatin1(id);
    n.title = QStringLiteral("Title ") + n.id;
    n.parentId = std::move(parent);
    n.updatedAt = QString::fromLatin1(updatedAt);
    return n;
}

WorkspaceNote child(const char* id, const char* parent, const char* updatedAt = "") {
    return note(id, QString::fromLatin1(parent), updatedAt);
}

// The tree as "id(child child(…))" text, one line per root, so whole shapes compare at once.
QString shape(const std::vector<NoteTreeNode>& level) {
    QStringList parts;
    for (const NoteTreeNode& n : level) parts << (n.children.empty() ? n.id : n.id + u'(' + shape(n.children) + u')');
    return parts.join(u' ');
}

QStringList ancestorIds(const std::vector<WorkspaceNote>& notes, const char* id) {
    QStringList ids;
    for (const WorkspaceNote& n : getNoteAncestors(notes, QString::fromLatin1(id))) ids << n.id;
    return ids;
}

struct TreeCase {
    const char* name;
    std::vector<WorkspaceNote> notes;
    const char* expected;
};

class BuildNoteTree : public testing::TestWithParam<TreeCase> {};

TEST_P(BuildNoteTree, Shape) {
    EXPECT_EQ(shape(buildNoteTree(GetParam().notes, berlin)), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildNoteTree,
    testing::Values(
        TreeCase{"empty", {}, ""},
        TreeCase{"missingParentIsRoot",
                 {note("A", std::nullopt, "2026-01-03T00:00:00Z"), child("B", "A"), child("C", "X", "2026-01-02T00:00:00Z")},
                 "A(B) C"},
        TreeCase{"emptyParentIsRoot", {note("A", QString(), "2026-01-01T00:00:00Z"), note("B")}, "A B"},
        TreeCase{"childListedBeforeParent", {child("B", "A"), child("C", "B"), note("A")}, "A(B(C))"},
        TreeCase{"newestFirstUndatedLast",
                 {note("old", std::nullopt, "2026-01-01T00:00:00Z"), note("none"), note("bad", std::nullopt, "yesterday"),
                  note("new", std::nullopt, "2026-02-01T00:00:00+05:00")},
                 "new old none bad"},
        TreeCase{"childrenSortedToo",
                 {note("P"), child("c1", "P", "2026-01-01T00:00:00Z"), child("c2", "P"),
                  child("c3", "P", "2026-01-05T00:00:00Z"), child("g1", "c3", "2026-01-01T00:00:00Z"),
                  child("g2", "c3", "2026-01-02T00:00:00Z")},
                 "P(c3(g2 g1) c1 c2)"},
        // A note whose parent chain loops is a root, with whatever hangs below it.
        TreeCase{"twoNoteLoop",
                 {note("R", std::nullopt, "2026-01-09T00:00:00Z"), child("A", "B", "2026-01-02T00:00:00Z"),
                  child("B", "A", "2026-01-01T00:00:00Z"), child("D", "A"), child("E", "R")},
                 "R(E) A(D) B"},
        TreeCase{"ownParent", {child("S", "S", "2026-01-02T00:00:00Z"), child("T", "S"), note("U", std::nullopt, "2026-01-01T00:00:00Z")},
                 "S(T) U"},
        TreeCase{"loopWithTail",
                 {child("A", "C", "2026-01-03T00:00:00Z"), child("B", "A", "2026-01-02T00:00:00Z"),
                  child("C", "B", "2026-01-01T00:00:00Z"), child("T1", "T2"), child("T2", "B")},
                 "A B(T2(T1)) C"},
        // The later of two notes with one id stands for it, and appears once.
        TreeCase{"repeatedIdLaterWins",
                 {note("A", std::nullopt, "2026-01-02T00:00:00Z"), child("B", "A"), child("A", "B", "2026-01-01T00:00:00Z"),
                  note("Z", std::nullopt, "2026-01-03T00:00:00Z")},
                 "Z A B"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(NoteTreeNode, CopiesTheNoteFields) {
    WorkspaceNote n = child("id1", "parent");
    n.title = QStringLiteral("Plan");
    n.icon = QStringLiteral("📝");
    n.path = QStringLiteral("/Work/Plan");
    n.source = QStringLiteral("assistant");
    n.spaceId = QStringLiteral("space-1");
    n.updatedAt = QStringLiteral("2026-01-02T00:00:00Z");
    n.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
    n.body = QStringLiteral("not copied");
    const NoteTreeNode node(n);
    EXPECT_EQ(node.id, n.id);
    EXPECT_EQ(node.title, n.title);
    EXPECT_EQ(node.icon, n.icon);
    EXPECT_EQ(node.parentId, n.parentId);
    EXPECT_EQ(node.path, n.path);
    EXPECT_EQ(node.source, n.source);
    EXPECT_EQ(node.spaceId, n.spaceId);
    EXPECT_EQ(node.updatedAt, n.updatedAt);
    EXPECT_EQ(node.createdAt, n.createdAt);
    EXPECT_TRUE(node.children.empty());

    const NoteTreeNode pruned(n, {NoteTreeNode(note("kid"))});
    ASSERT_EQ(pruned.children.size(), 1u);
    EXPECT_EQ(pruned.children[0].id, QStringLiteral("kid"));
}

TEST(GetNoteAncestors, RootFirstWithoutTheNote) {
    const std::vector<WorkspaceNote> notes = {note("root"), child("mid", "root"), child("leaf", "mid"), child("orphan", "gone"),
                                              child("A", "B"), child("B", "A"), child("D", "A"), child("S", "S")};
    const struct {
        const char* id;
        QStringList expected;
    } cases[] = {
        {"root", {}},
        {"mid", {"root"}},
        {"leaf", {"root", "mid"}},
        {"orphan", {}},
        {"nobody", {}},
        // Loop members are roots, so the walk ends there.
        {"A", {}},
        {"B", {}},
        {"D", {"A"}},
        {"S", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ancestorIds(notes, c.id), c.expected) << c.id;
}

TEST(GetNoteAncestors, MatchesEveryNodesPlaceInTheTree) {
    const std::vector<WorkspaceNote> notes = {
        child("A", "C"), child("B", "A"), child("C", "B"), child("T1", "T2"), child("T2", "B"), note("R"),
        child("R1", "R"), child("R2", "R1"), child("S", "S"), child("S1", "S"), child("X", "missing")};
    int visited = 0;
    const std::function<void(const std::vector<NoteTreeNode>&, QStringList)> walk = [&](const auto& level, QStringList path) {
        for (const NoteTreeNode& n : level) {
            ++visited;
            EXPECT_EQ(ancestorIds(notes, n.id.toLatin1().constData()), path) << n.id.toStdString();
            QStringList below = path;
            below << n.id;
            walk(n.children, below);
        }
    };
    walk(buildNoteTree(notes, berlin), {});
    EXPECT_EQ(visited, int(notes.size()));  // nobody is lost, loop members included
}

TEST(BuildNoteTree, LongChainAndLongLoopEnd) {
    std::vector<WorkspaceNote> notes;
    constexpr int n = 3000;
    for (int i = 0; i < n; ++i) {
        WorkspaceNote w;
        w.id = QStringLiteral("n%1").arg(i);
        w.parentId = QStringLiteral("n%1").arg((i + 1) % n);  // one loop through every note
        notes.push_back(w);
    }
    EXPECT_EQ(buildNoteTree(notes, berlin).size(), std::size_t(n));
    EXPECT_TRUE(getNoteAncestors(notes, QStringLiteral("n0")).empty());

    notes.back().parentId.reset();  // now a chain n0 → n1 → … → n2999
    const std::vector<NoteTreeNode> tree = buildNoteTree(notes, berlin);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].id, QStringLiteral("n2999"));
    EXPECT_EQ(getNoteAncestors(notes, QStringLiteral("n0")).size(), std::size_t(n - 1));
}

}  // namespace
}  // namespace tamvo
