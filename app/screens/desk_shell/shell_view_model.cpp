#include "screens/desk_shell/shell_view_model.h"

#include "platform/labels.h"

#include <QTextBoundaryFinder>

namespace tamvo {

namespace {

bool isNoteKey(const QString& key) {
    return key.startsWith(QLatin1String("note:")) || key.startsWith(QLatin1String("page:"));
}

// Returns whether the node stays; `kept` receives its pruned copy.
bool match(const NoteTreeNode& node, const QString& q, std::vector<NoteTreeNode>& kept) {
    std::vector<NoteTreeNode> children;
    for (const NoteTreeNode& child : node.children) match(child, q, children);
    if (!node.title.toLower().contains(q) && children.empty()) return false;
    NoteTreeNode copy = node;
    copy.children = std::move(children);
    kept.push_back(std::move(copy));
    return true;
}

// A user-perceived character, so that an accent or an emoji stays whole.
QString firstCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end <= 0 ? text.left(1) : text.left(end);
}

}  // namespace

ShellViewModel::ShellViewModel(QObject* parent) : QObject(parent) {}

void ShellViewModel::setInputs(ShellInputs inputs) {
    const bool sameTree = inputs.notes == _inputs.notes && inputs.selectedNoteId == _inputs.selectedNoteId &&
                          inputs.notesLoaded == _inputs.notesLoaded;
    _inputs = std::move(inputs);
    if (!sameTree) {
        _rebuildTree();
        ++_treeRevision;
    }
    emit changed();
}

void ShellViewModel::setFilterText(const QString& text) {
    if (text == _filterText) return;
    _filterText = text;
    _rebuildTree();
    ++_treeRevision;
    emit changed();
}

void ShellViewModel::_toggleExpand(const QString& id) {
    if (!_collapsedIds.remove(id)) _collapsedIds.insert(id);
    ++_treeRevision;
    emit changed();
}

void ShellViewModel::_toggleNotesFolded() {
    _notesFolded = !_notesFolded;
    emit changed();
}

void ShellViewModel::_rebuildTree() {
    std::vector<WorkspaceNote> pages;
    pages.reserve(_inputs.notes.size());
    for (const WorkspaceNote& note : _inputs.notes) {
        if (!note.isMeeting()) pages.push_back(note);
    }
    _visibleTree = _filterNodes(buildNoteTree(pages), _filterText);
}

ShellViewModel::NotesArea ShellViewModel::notesArea() const {
    if (_notesFolded) return NotesArea::folded;
    if (_inputs.notesError) return _visibleTree.empty() ? NotesArea::failed : NotesArea::rowsWithError;
    if (!_visibleTree.empty()) return NotesArea::rows;
    if (!_inputs.notesLoaded) return NotesArea::loading;
    return _filterText.trimmed().isEmpty() ? NotesArea::empty : NotesArea::noMatch;
}

std::vector<NoteTreeNode> ShellViewModel::_filterNodes(const std::vector<NoteTreeNode>& roots, const QString& filter) {
    const QString q = filter.trimmed().toLower();
    if (q.isEmpty()) return roots;
    std::vector<NoteTreeNode> kept;
    for (const NoteTreeNode& root : roots) match(root, q, kept);
    return kept;
}

const std::vector<ShellNavItem>& ShellViewModel::navItems() {
    static const std::vector<ShellNavItem> items{
        {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("tasks"), QStringLiteral("Tasks")},
        {QStringLiteral("automations"), QStringLiteral("Automations")},
        {QStringLiteral("reminders"), QStringLiteral("Reminders")},
        {QStringLiteral("meetings"), QStringLiteral("Meetings")},
        {QStringLiteral("assistant-activity"), QStringLiteral("Tamvo activity")},
    };
    return items;
}

bool ShellViewModel::_navActive(const QString& key) const {
    const QString& route = _inputs.routeKey;
    if (key == QLatin1String("home")) return route == QLatin1String("home") && !_inputs.selectedNoteId;
    if (key == QLatin1String("notes") || key == QLatin1String("pages")) {
        return route == QLatin1String("notes") || route == QLatin1String("pages") || isNoteKey(route);
    }
    return route == key || route.startsWith(key + QLatin1Char(':'));
}

std::optional<WorkspaceNote> ShellViewModel::_routeNote() const {
    const QString& route = _inputs.routeKey;
    for (const WorkspaceNote& note : _inputs.notes) {
        if ((_inputs.selectedNoteId && note.id == *_inputs.selectedNoteId) ||
            route == QLatin1String("note:") + note.id || route == QLatin1String("page:") + note.id) {
            return note;
        }
    }
    return std::nullopt;
}

QString ShellViewModel::_routeBreadcrumb() const {
    const QString& route = _inputs.routeKey;
    static const std::vector<std::pair<QString, QString>> fixed{
        {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("tasks"), QStringLiteral("Tasks")},
        {QStringLiteral("automations"), QStringLiteral("Automations")},
        {QStringLiteral("assistant-activity"), QStringLiteral("Tamvo activity")},
        {QStringLiteral("reminders"), QStringLiteral("Reminders")},
        {QStringLiteral("meetings"), QStringLiteral("Meetings")},
    };
    for (const auto& [key, text] : fixed) {
        if (route == key) return text;
    }
    if (route.startsWith(QLatin1String("meeting:"))) return QStringLiteral("Meeting Details");
    if (route == QLatin1String("notes") || route == QLatin1String("pages")) return QStringLiteral("Notes");
    if (isNoteKey(route)) {
        const std::optional<WorkspaceNote> note = _routeNote();
        const QString title = note ? note->title.trimmed() : QString();
        return QStringLiteral("Notes") + kBreadcrumbSeparator + (title.isEmpty() ? kUntitled : title);
    }
    if (route == QLatin1String("graph")) return QStringLiteral("Knowledge Graph");
    if (route == QLatin1String("history")) return QStringLiteral("History");
    if (route == QLatin1String("settings")) return QStringLiteral("Settings");
    return QStringLiteral("Desk");
}

QString ShellViewModel::_accountName() const {
    const QString name = _inputs.displayName.trimmed();
    if (!name.isEmpty()) return name;
    const QString email = _inputs.email.trimmed();
    if (!email.isEmpty()) return email;
    return kFallbackAccountName;
}

QString ShellViewModel::_initial() const { return firstCharacter(_accountName()).toUpper(); }

QString ShellViewModel::rowTitle(const NoteTreeNode& node) {
    return node.title.isEmpty() ? kUntitled : oneLineDisplay(node.title);
}

}  // namespace tamvo
