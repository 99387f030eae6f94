#include "screens/boards/command_palette_state.h"

#include "platform/note_tree.h"

#include <QPointer>

namespace tamvo {

namespace {

struct ActionEntry {
    const char* title;
    const char* keywords;
};
constexpr ActionEntry kActions[] = {
    {"Create New Note", "new note page create"},
    {"Open Knowledge Graph", "knowledge graph connections network"},
    {"Open Tasks Workspace", "tasks todo"},
    {"Open Automations", "automations scheduled assistant morning brief"},
    {"Open Reminders Workspace", "reminders nudges"},
    {"Open Settings", "settings preferences config"},
};
constexpr const char* kActionGoKeys[] = {nullptr, "graph", "tasks", "automations", "reminders", "settings"};
constexpr const char* kActionIcons[] = {"✚", "🕸", "☑", "⚡", "🔔", "⚙"};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> call, T& into, bool& failed) {
    try {
        into = co_await std::move(call);
    } catch (...) {
        failed = true;
    }
}

}  // namespace

CommandPaletteState::CommandPaletteState(std::shared_ptr<const TamvoClient> client, PaletteActions actions, QObject* parent)
    : QObject(parent), _client(std::move(client)), _actions(std::move(actions)) {}

CommandPaletteState::~CommandPaletteState() = default;

QCoro::Task<void> CommandPaletteState::loadData() {
    const QPointer<CommandPaletteState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    if (!client) co_return;
    // All three start at once.
    QCoro::Task<std::vector<WorkspaceNote>> notesCall = client->listNotes();
    QCoro::Task<std::vector<WorkspaceTask>> tasksCall = client->listTasks();
    QCoro::Task<std::vector<WorkspaceReminder>> remindersCall = client->listReminders();
    bool failed = false;
    std::vector<WorkspaceNote> notes;
    std::vector<WorkspaceTask> tasks;
    std::vector<WorkspaceReminder> reminders;
    co_await settle(std::move(notesCall), notes, failed);
    co_await settle(std::move(tasksCall), tasks, failed);
    co_await settle(std::move(remindersCall), reminders, failed);
    if (!self || _disposed) co_return;
    if (!failed) {
        _notes = std::move(notes);
        _tasks = std::move(tasks);
        _reminders = std::move(reminders);
    }
    _loading = false;
    listsChanged();
    emit changed();
}

void CommandPaletteState::dispose() {
    _disposed = true;
}

void CommandPaletteState::setLists(std::vector<WorkspaceNote> notes, std::vector<WorkspaceTask> tasks,
                                   std::vector<WorkspaceReminder> reminders) {
    _notes = std::move(notes);
    _tasks = std::move(tasks);
    _reminders = std::move(reminders);
    _loading = false;
    listsChanged();
    emit changed();
}

void CommandPaletteState::listsChanged() {
    // The tree and the lower-cased texts are made once per list, not per key.
    _tree.clear();
    std::vector<WorkspaceNote> pages;
    for (const WorkspaceNote& n : _notes)
        if (!n.isMeeting()) pages.push_back(n);
    const std::function<void(const std::vector<NoteTreeNode>&, int)> flatten = [&](const std::vector<NoteTreeNode>& level, int depth) {
        for (const NoteTreeNode& node : level) {
            const std::size_t at = _tree.size();
            TreeEntry entry;
            entry.node = node;
            entry.node.children.clear();
            entry.depth = depth;
            entry.title = node.title.toLower();
            entry.path = node.path.toLower();
            _tree.push_back(std::move(entry));
            flatten(node.children, depth + 1);
            _tree[at].descendants = int(_tree.size() - at - 1);
        }
    };
    flatten(buildNoteTree(pages), 0);
    _taskTitles.clear();
    for (const WorkspaceTask& t : _tasks) _taskTitles << t.title.toLower();
    _reminderMessages.clear();
    for (const WorkspaceReminder& r : _reminders) _reminderMessages << r.message.toLower();
    invalidate();
}

void CommandPaletteState::invalidate() { _dirty = true; }

void CommandPaletteState::setQuery(const QString& text) {
    _query = text;
    _selected = 0;
    invalidate();
    emit changed();
}

void CommandPaletteState::setSelectedIndex(int index) {
    if (_selected == index) return;
    moveSelection(index);
}

void CommandPaletteState::moveSelection(int to) {
    const int from = shownSelection(items().size());
    _selected = to;
    emit selectionChanged(from, shownSelection(items().size()));
}

void CommandPaletteState::toggleExpand(const QString& noteId) {
    if (_expanded.contains(noteId)) _expanded.remove(noteId);
    else _expanded.insert(noteId);
    invalidate();
    emit changed();
}

const std::vector<PaletteItem>& CommandPaletteState::items() const {
    if (_dirty) {
        _items.clear();
        buildInto(_items);
        _dirty = false;
        ++_builds;
    }
    return _items;
}

void CommandPaletteState::buildInto(std::vector<PaletteItem>& items) const {
    const QString q = _query.trimmed().toLower();
    const PaletteActions actions = _actions;
    // Every entry closes the palette before it acts.
    const auto closeThen = [actions](std::function<void()> then) {
        return [actions, then = std::move(then)] {
            if (actions.close) actions.close();
            if (then) then();
        };
    };

    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        if (!q.isEmpty() && !QString::fromLatin1(kActions[i].keywords).contains(q)) continue;
        PaletteItem item;
        item.title = QString::fromLatin1(kActions[i].title);
        item.icon = QString::fromUtf8(kActionIcons[i]);
        if (i == 0) {
            item.action = closeThen([actions] {
                if (actions.createPage) actions.createPage();
            });
        } else {
            const QString key = QString::fromLatin1(kActionGoKeys[i]);
            item.action = closeThen([actions, key] {
                if (actions.go) actions.go(key);
            });
        }
        items.push_back(std::move(item));
    }

    const auto noteItem = [&](const TreeEntry& entry, int depth, bool hasChildren, bool expanded) {
        const NoteTreeNode& node = entry.node;
        PaletteItem item;
        item.title = node.title.isEmpty() ? QStringLiteral("Untitled") : node.title;
        item.category = PaletteCategory::notes;
        item.subtitle = QStringLiteral("Open note");
        item.depth = depth;
        item.nested = entry.depth > 0;
        item.hasChildren = hasChildren;
        item.expanded = expanded;
        item.noteId = node.id;
        item.path = node.path;
        item.icon = QStringLiteral("📄");
        const QString id = node.id;
        item.action = closeThen([actions, id] {
            if (actions.openNote) actions.openNote(id);
        });
        items.push_back(std::move(item));
    };
    if (q.isEmpty()) {
        // The tree walked depth first from its flat copy: a node's children follow it, and a node
        // that is not expanded skips its descendants.
        for (std::size_t i = 0; i < _tree.size();) {
            const TreeEntry& entry = _tree[i];
            const bool hasChildren = entry.descendants > 0;
            const bool expanded = _expanded.contains(entry.node.id);
            noteItem(entry, entry.depth, hasChildren, expanded);
            i += 1 + ((hasChildren && !expanded) ? std::size_t(entry.descendants) : 0);
        }
    } else {
        // A search lists the notes that match, and only those, best match first, in one flat
        // list: a note's place in the tree shows in its path, not in its indent.
        std::vector<std::pair<int, std::size_t>> ranked;
        for (std::size_t i = 0; i < _tree.size(); ++i) {
            const int rank = noteMatchRank(_tree[i].title, _tree[i].path, q);
            if (rank >= 0) ranked.emplace_back(rank, i);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rank, i] : ranked) noteItem(_tree[i], 0, false, false);
    }

    std::size_t tasks = 0;
    for (qsizetype i = 0; i < _taskTitles.size() && tasks < kTasks; ++i) {
        if (!q.isEmpty() && !_taskTitles[i].contains(q)) continue;
        ++tasks;
        const WorkspaceTask& t = _tasks[std::size_t(i)];
        PaletteItem item;
        item.title = t.title;
        item.category = PaletteCategory::tasks;
        item.subtitle = t.status;
        item.icon = QStringLiteral("☑");
        item.action = closeThen([actions] {
            if (actions.go) actions.go(QStringLiteral("tasks"));
        });
        items.push_back(std::move(item));
    }

    std::size_t reminders = 0;
    for (qsizetype i = 0; i < _reminderMessages.size() && reminders < kReminders; ++i) {
        if (!q.isEmpty() && !_reminderMessages[i].contains(q)) continue;
        ++reminders;
        PaletteItem item;
        item.title = _reminders[std::size_t(i)].message;
        item.category = PaletteCategory::reminders;
        item.subtitle = QStringLiteral("Reminder");
        item.icon = QStringLiteral("🔔");
        item.action = closeThen([actions] {
            if (actions.go) actions.go(QStringLiteral("reminders"));
        });
        items.push_back(std::move(item));
    }
}

int CommandPaletteState::noteMatchRank(const QString& title, const QString& path, const QString& query) {
    if (query.isEmpty()) return 0;
    if (title == query) return 0;
    if (title.startsWith(query)) return 1;
    const qsizetype at = title.indexOf(query);
    if (at > 0) {
        // The query begins a word of the title ("ops" in "idea ops 48").
        for (qsizetype from = at; from > 0; from = title.indexOf(query, from + 1))
            if (!title.at(from - 1).isLetterOrNumber()) return 2;
        return 3;
    }
    if (path.contains(query)) return 4;
    return -1;
}

int CommandPaletteState::shownSelection(std::size_t count) const {
    if (count > 0 && _selected >= int(count)) return int(count) - 1;
    return _selected;
}

bool CommandPaletteState::handleKey(Key key) {
    const std::vector<PaletteItem>& items = this->items();
    if (items.empty()) return false;
    const int n = int(items.size());
    const int selected = shownSelection(items.size());
    const bool inside = selected >= 0 && selected < n;
    switch (key) {
    case Key::down:
        moveSelection((selected + 1) % n);
        emit scrollTo(_selected);
        return true;
    case Key::up:
        moveSelection((selected + n - 1) % n);
        emit scrollTo(_selected);
        return true;
    case Key::enter:
        // A copy: the action closes the palette, which may rebuild or drop the list.
        if (inside && items[std::size_t(selected)].action) {
            const std::function<void()> action = items[std::size_t(selected)].action;
            action();
        }
        return true;
    case Key::escape:
        if (_actions.close) _actions.close();
        return true;
    case Key::right:
    case Key::left:
        // Only a note with children takes the arrow; elsewhere it stays the search field's.
        if (!inside || !items[std::size_t(selected)].hasChildren || !items[std::size_t(selected)].noteId) return false;
        toggleExpand(QString(*items[std::size_t(selected)].noteId));
        return true;
    case Key::other: break;
    }
    return false;
}

QString CommandPaletteState::noResultsText() const {
    return QStringLiteral("No results for \"") + _query + u'"';
}

QString CommandPaletteState::sectionHeader(PaletteCategory category) {
    switch (category) {
    case PaletteCategory::actions: return QStringLiteral("ACTIONS");
    case PaletteCategory::notes: return QStringLiteral("NOTES");
    case PaletteCategory::tasks: return QStringLiteral("TASKS");
    case PaletteCategory::reminders: return QStringLiteral("REMINDERS");
    }
    return QString();
}

}  // namespace tamvo
