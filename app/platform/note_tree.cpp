#include "platform/note_tree.h"

#include "api/models/workspace_models.h"
#include "platform/labels.h"

#include <QHash>

#include <algorithm>
#include <cstddef>

namespace tamvo {

namespace {

using Parents = std::vector<std::optional<std::size_t>>;

// The note that stands for each id: the later one when an id repeats.
QHash<QString, std::size_t> indexById(const std::vector<WorkspaceNote>& notes) {
    QHash<QString, std::size_t> byId;
    for (std::size_t i = 0; i < notes.size(); ++i) byId.insert(notes[i].id, i);
    return byId;
}

bool standsForItsId(const QHash<QString, std::size_t>& byId, const std::vector<WorkspaceNote>& notes, std::size_t i) {
    return byId.value(notes[i].id) == i;
}

// Each note's parent within the list, except that a note on a loop of parents has none: it
// becomes a root instead of disappearing with the whole loop. What remains is a forest, so every
// walk up ends.
Parents parentsOf(const std::vector<WorkspaceNote>& notes, const QHash<QString, std::size_t>& byId) {
    Parents parents(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::optional<QString>& p = notes[i].parentId;
        if (p && !p->isEmpty() && byId.contains(*p)) parents[i] = byId.value(*p);
    }
    enum class Mark { unseen, onPath, done };
    std::vector<Mark> marks(notes.size(), Mark::unseen);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < notes.size(); ++start) {
        path.clear();
        std::optional<std::size_t> at = start;
        while (at && marks[*at] == Mark::unseen) {
            marks[*at] = Mark::onPath;
            path.push_back(*at);
            at = parents[*at];
        }
        if (at && marks[*at] == Mark::onPath) {
            const auto loopStart = std::find(path.begin(), path.end(), *at);
            for (auto it = loopStart; it != path.end(); ++it) parents[*it].reset();
        }
        for (const std::size_t i : path) marks[i] = Mark::done;
    }
    return parents;
}

struct TreeBuilder {
    const std::vector<WorkspaceNote>& notes;
    std::vector<std::vector<std::size_t>> children;
    std::vector<qint64> updatedMs;

    void sortNewestFirst(std::vector<std::size_t>& level) const {
        std::stable_sort(level.begin(), level.end(),
                         [this](std::size_t a, std::size_t b) { return updatedMs[a] > updatedMs[b]; });
    }

    NoteTreeNode build(std::size_t i) {
        sortNewestFirst(children[i]);
        std::vector<NoteTreeNode> built;
        built.reserve(children[i].size());
        for (const std::size_t c : children[i]) built.push_back(build(c));
        return NoteTreeNode(notes[i], std::move(built));
    }
};

}  // namespace

NoteTreeNode::NoteTreeNode(const WorkspaceNote& note, std::vector<NoteTreeNode> children)
    : id(note.id),
      title(note.title),
      icon(note.icon),
      parentId(note.parentId),
      path(note.path),
      source(note.source),
      spaceId(note.spaceId),
      updatedAt(note.updatedAt),
      createdAt(note.createdAt),
      children(std::move(children)) {}

std::vector<NoteTreeNode> buildNoteTree(const std::vector<WorkspaceNote>& notes, const QTimeZone& zone) {
    const QHash<QString, std::size_t> byId = indexById(notes);
    const Parents parents = parentsOf(notes, byId);
    TreeBuilder builder{notes, std::vector<std::vector<std::size_t>>(notes.size()), {}};
    builder.updatedMs.reserve(notes.size());
    for (const WorkspaceNote& n : notes) {
        // Unreadable times count as the epoch, so undated pages sort last.
        const std::optional<QDateTime> t = parseIsoDate(n.updatedAt, zone);
        builder.updatedMs.push_back(t ? t->toMSecsSinceEpoch() : 0);
    }
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!standsForItsId(byId, notes, i)) continue;
        if (parents[i]) builder.children[*parents[i]].push_back(i);
        else roots.push_back(i);
    }
    builder.sortNewestFirst(roots);
    std::vector<NoteTreeNode> tree;
    tree.reserve(roots.size());
    for (const std::size_t r : roots) tree.push_back(builder.build(r));
    return tree;
}

std::vector<WorkspaceNote> getNoteAncestors(const std::vector<WorkspaceNote>& notes, const QString& noteId) {
    const QHash<QString, std::size_t> byId = indexById(notes);
    const auto found = byId.constFind(noteId);
    if (found == byId.constEnd()) return {};
    const Parents parents = parentsOf(notes, byId);
    std::vector<WorkspaceNote> ancestors;
    for (std::optional<std::size_t> at = parents[*found]; at; at = parents[*at]) ancestors.push_back(notes[*at]);
    std::reverse(ancestors.begin(), ancestors.end());
    return ancestors;
}

}  // namespace tamvo
