#pragma once

#include <QString>
#include <QStringList>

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

// The same for a list of tags: our additions and removals applied to theirs, in their order.
QStringList mergeNoteTags(const QStringList& base, const QStringList& ours, const QStringList& theirs);

// The text of the callout that marks our copy of blocks both sides changed.
extern const char* const mergeCollisionNotice;

}  // namespace tamvo::editor
