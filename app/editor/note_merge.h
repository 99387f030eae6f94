#pragma once

#include "editor/editor_block.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace tamvo::editor {

struct MergedBody {
    QString body;
    // Both sides changed the same blocks: the other version is followed by a marked copy of ours.
    bool collided = false;
};

// Three-way merge of a note body, block by block: `base` is the body both edits started from,
// `ours` the body edited here, `theirs` the body stored meanwhile. Blocks changed on one side only
// take that side's version; where both changed the same blocks, theirs is kept and ours follows it
// after a marked callout, so that neither edit is lost.
MergedBody mergeNoteBodies(const QString& base, const QString& ours, const QString& theirs);

// The same merge on blocks, for carrying older states of one editor (its undo history) over a body
// that came from elsewhere: what each state `ours` changed from `base` is made on `theirs`. Blocks are
// matched by their ids and content (theirs carries base's ids where it kept a block), so a long
// history over a long note is carried in one read of each state. Blocks come from the side they are
// taken from, with its ids; unchanged ones from `ours`. Where both changed the same blocks, theirs
// are kept and ours follow without a callout. Both lists must outlive the rebase.
class BlockRebase {
public:
    BlockRebase(const std::vector<EditorBlock>& base, const std::vector<EditorBlock>& theirs);
    std::vector<EditorBlock> apply(std::vector<EditorBlock> ours) const;

private:
    const std::vector<EditorBlock>& _base;
    const std::vector<EditorBlock>& _theirs;
    QHash<QString, int> _idsOfBase;
    std::vector<int> _baseToTheirs;
};

// For each block of `from`, the index of the block of `to` it stays as (the same content), or -1.
std::vector<int> matchBlocks(const std::vector<EditorBlock>& from, const std::vector<EditorBlock>& to);

// The same for a list of tags: our additions and removals applied to theirs, in their order.
QStringList mergeNoteTags(const QStringList& base, const QStringList& ours, const QStringList& theirs);

// The text of the callout that marks our copy of blocks both sides changed.
extern const char* const mergeCollisionNotice;

}  // namespace tamvo::editor
