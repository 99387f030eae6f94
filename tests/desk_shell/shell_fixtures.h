#pragma once

#include "api/models/workspace_models.h"
#include "platform/note_tree.h"

#include <QString>

#include <optional>
#include <vector>

namespace tamvo::test {

// A manual note; `updatedAt` orders siblings (newest first).
WorkspaceNote shellNote(const QString& id, const QString& title, std::optional<QString> parent = std::nullopt,
                        const QString& updatedAt = {});
// The tree as "id(child child)" text, roots separated by spaces.
QString treeShape(const std::vector<NoteTreeNode>& level);

}  // namespace tamvo::test
