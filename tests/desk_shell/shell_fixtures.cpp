#include "shell_fixtures.h"

#include <QStringList>

namespace tamvo::test {

WorkspaceNote shellNote(const QString& id, const QString& title, std::optional<QString> parent,
                        const QString& updatedAt) {
    WorkspaceNote n;
    n.id = id;
    n.title = title;
    n.parentId = std::move(parent);
    n.updatedAt = updatedAt;
    return n;
}

QString treeShape(const std::vector<NoteTreeNode>& level) {
    QStringList parts;
    for (const NoteTreeNode& n : level) {
        parts << (n.children.empty() ? n.id : n.id + u'(' + treeShape(n.children) + u')');
    }
    return parts.join(u' ');
}

}  // namespace tamvo::test
