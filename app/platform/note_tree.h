#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tamvo {

struct WorkspaceNote;

// One page of the notes tree. Filters build pruned copies with the same fields.
struct NoteTreeNode {
    QString id;
    QString title;
    QString icon;
    std::optional<QString> parentId;
    QString path;
    QString source;
    std::optional<QString> spaceId;
    QString updatedAt;
    QString createdAt;
    std::vector<NoteTreeNode> children;

    NoteTreeNode() = default;
    explicit NoteTreeNode(const WorkspaceNote& note, std::vector<NoteTreeNode> children = {});
};

// The root pages, each level sorted newest first by updatedAt. A note whose parent is not in the
// list is a root; so is every note on a loop of parents, so that no page drops out of the tree.
std::vector<NoteTreeNode> buildNoteTree(const std::vector<WorkspaceNote>& notes,
                                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// The ancestors of a note, root first, without the note itself; they match its place in
// buildNoteTree.
std::vector<WorkspaceNote> getNoteAncestors(const std::vector<WorkspaceNote>& notes, const QString& noteId);

}  // namespace tamvo
