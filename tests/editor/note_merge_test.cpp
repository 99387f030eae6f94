// Two edits of one note body, one made here and one stored meanwhile, merged block by block.
#include "editor/block_markdown.h"
#include "editor/note_merge.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tamvo::editor {
namespace note_merge_test {

const QString notice = QStringLiteral("> ⚠️ ") + QString::fromUtf8(mergeCollisionNotice);

struct MergeCase {
    const char* name;
    QString base;
    QString ours;
    QString theirs;
    QString merged;
    bool collided = false;
};

class Merging : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merging, KeepsBothEdits) {
    const MergeCase& c = GetParam();
    const MergedBody m = mergeNoteBodies(c.base, c.ours, c.theirs);
    EXPECT_EQ(m.body, c.merged);
    EXPECT_EQ(m.collided, c.collided);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Merging,
    ::testing::Values(
        MergeCase{"onlyOurs", "a\n\nb", "a!\n\nb", "a\n\nb", "a!\n\nb"},
        MergeCase{"onlyTheirs", "a\n\nb", "a\n\nb", "a\n\nb?", "a\n\nb?"},
        MergeCase{"sameEditBothSides", "a", "a!", "a!", "a!"},
        MergeCase{"differentBlocks", "a\n\nb\n\nc", "a!\n\nb\n\nc", "a\n\nb\n\nc?", "a!\n\nb\n\nc?"},
        // Neighbours with nothing unchanged between them are still two blocks.
        MergeCase{"neighbourBlocks", "a\n\nb", "a!\n\nb", "a\n\nb?", "a!\n\nb?"},
        MergeCase{"appendedHereEditedThere", "a\n\nb", "a\n\nb\n\nnew", "a\n\nb?", "a\n\nb?\n\nnew"},
        MergeCase{"appendedOnBothSides", "a", "a\n\nmine", "a\n\ntheirs", "a\n\ntheirs\n\nmine"},
        MergeCase{"insertedHereDeletedThere", "a\n\nb\n\nc", "a\n\nx\n\nb\n\nc", "a\n\nb", "a\n\nx\n\nb"},
        MergeCase{"sameBlockBothSides", "a\n\nb", "a\n\nb mine", "a\n\nb theirs",
                  "a\n\nb theirs\n\n" + notice + "\n\nb mine", true},
        // A block removed on one side and changed on the other keeps the change.
        MergeCase{"removedHereChangedThere", "a\n\nb\n\nc", "a\n\nc", "a\n\nb?\n\nc", "a\n\nb?\n\nc"},
        MergeCase{"changedHereRemovedThere", "a\n\nb\n\nc", "a\n\nb!\n\nc", "a\n\nc", "a\n\nb!\n\nc"},
        // A block added here among blocks removed there stays; the removed ones go.
        MergeCase{"addedHereAmongWhatWasRemovedThere", "a\n\nb\n\nc\n\nd", "a\n\nb\n\nx\n\nc\n\nd", "a\n\nd",
                  "a\n\nx\n\nd"},
        // The layout of a body written elsewhere is no change of its blocks.
        MergeCase{"layoutIsNoChange", "- a\n- b", "- a\n\n- b!", "- a\n- b", "- a\n\n- b!"},
        MergeCase{"numbersKept", "3. a\n\n2023. was", "3. a!\n\n2023. was", "3. a\n\n2023. was good", "3. a!\n\n2023. was good"}),
    [](const auto& info) { return std::string(info.param.name); });

// A long note edited far apart on both sides (its first and last blocks here, a middle one there)
// keeps every edit once, without a collision and without a copy of the blocks between.
TEST(Merging, ALongNoteEditedFarApartKeepsEachEditOnce) {
    QStringList base;
    for (int i = 0; i < 5000; ++i) base << QStringLiteral("Paragraph %1").arg(i);
    QStringList ours = base;
    ours.first() += QStringLiteral(" mine");
    ours.last() += QStringLiteral(" mine too");
    QStringList theirs = base;
    theirs[2500] += QStringLiteral(" theirs");
    theirs.insert(1000, QStringLiteral("Inserted there"));
    QStringList expected = theirs;
    expected.first() = ours.first();
    expected.last() = ours.last();
    const MergedBody m = mergeNoteBodies(base.join("\n\n"), ours.join("\n\n"), theirs.join("\n\n"));
    EXPECT_FALSE(m.collided);
    EXPECT_EQ(m.body, expected.join("\n\n"));
}

TEST(Merging, TagsTakeBothSidesAdditionsAndRemovals) {
    EXPECT_EQ(mergeNoteTags({"a", "b"}, {"a", "b", "mine"}, {"a", "b", "theirs"}), (QStringList{"a", "b", "theirs", "mine"}));
    EXPECT_EQ(mergeNoteTags({"a", "b"}, {"b"}, {"a", "b", "c"}), (QStringList{"b", "c"}));
    EXPECT_EQ(mergeNoteTags({"a"}, {"a"}, {}), QStringList{});
}

// Every line written on either side is in the merge, whatever the two did; a line one side removed
// and the other left as it was is gone; and nothing is there twice unless the edits collided.
TEST(Merging, NoLineOfEitherSideIsLostNorRemovedOneKeptNorAnyDoubled) {
    const QStringList base = {"one", "two", "three", "four", "five"};
    int collided = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        unsigned r = seed * 2654435761u;
        const auto next = [&r](unsigned n) {
            r = r * 1103515245u + 12345u;
            return (r >> 16) % n;
        };
        const auto edit = [&](QStringList blocks, const QString& mark) {
            for (int k = 0, n = int(next(3)) + 1; k < n; ++k) {
                const int at = int(next(unsigned(blocks.size()) + 1));
                switch (next(3)) {
                case 0: blocks.insert(at, mark + QString::number(k)); break;
                case 1: if (at < blocks.size()) blocks[at] += u' ' + mark; break;
                default: if (at < blocks.size() && blocks.size() > 1) blocks.removeAt(at); break;
                }
            }
            return blocks;
        };
        const QStringList ours = edit(base, QStringLiteral("mine"));
        const QStringList theirs = edit(base, QStringLiteral("theirs"));
        const MergedBody m = mergeNoteBodies(base.join("\n\n"), ours.join("\n\n"), theirs.join("\n\n"));
        collided += m.collided;
        QStringList merged;
        for (const EditorBlock& b : parseMarkdownToBlocks(m.body)) merged.append(b.content());
        // A line written here or there stays; an untouched line may go only where a side removed it.
        for (const QString& line : ours + theirs)
            if (!base.contains(line)) EXPECT_TRUE(merged.contains(line)) << seed << " lost " << line.toStdString();
        for (const QString& line : base)
            if (ours.contains(line) && theirs.contains(line)) EXPECT_TRUE(merged.contains(line)) << seed << " " << line.toStdString();
        // Edits that collided keep both versions of their part, each whole.
        if (!m.collided) {
            for (const QString& line : base)
                if (ours.contains(line) != theirs.contains(line)) EXPECT_FALSE(merged.contains(line)) << seed << " kept the removed " << line.toStdString();
            for (const QString& line : merged) EXPECT_EQ(merged.count(line), 1) << seed << " doubled " << line.toStdString();
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(collided, 100) << "the sessions must reach collisions";
}

}  // namespace note_merge_test
}  // namespace tamvo::editor
