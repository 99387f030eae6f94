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
    emit changed();
}

void CommandPaletteState::setQuery(const QString& text) {
    _query = text;
    _selected = 0;
    emit changed();
}

void CommandPaletteState::setSelectedIndex(int index) {
    if (_selected == index) return;
    _selected = index;
    emit changed();
}

void CommandPaletteState::toggleExpand(const QString& noteId) {
    if (_expanded.contains(noteId)) _expanded.remove(noteId);
    else _expanded.insert(noteId);
    emit changed();
}

std::vector<PaletteItem> CommandPaletteState::buildItems() const {
    const QString q = _query.trimmed().toLower();
    std::vector<PaletteItem> items;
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

    if (!_notes.empty()) {
        std::vector<WorkspaceNote> pages;
        for (const WorkspaceNote& n : _notes)
            if (!n.isMeeting()) pages.push_back(n);
        const std::function<void(const std::vector<NoteTreeNode>&, int)> addTreeNodes =
            [&](const std::vector<NoteTreeNode>& level, int depth) {
                for (const NoteTreeNode& node : level) {
                    const bool hasChildren = !node.children.empty();
                    const bool matches = q.isEmpty() || node.title.toLower().contains(q) || node.path.toLower().contains(q);
                    const bool expanded = _expanded.contains(node.id) || !q.isEmpty();
                    if (matches || (!q.isEmpty() && hasChildren)) {
                        PaletteItem item;
                        item.title = node.title.isEmpty() ? QStringLiteral("Untitled") : node.title;
                        item.category = PaletteCategory::notes;
                        item.subtitle = QStringLiteral("Open note");
                        item.depth = depth;
                        item.hasChildren = hasChildren;
                        item.expanded = expanded;
                        item.noteId = node.id;
                        item.path = node.path;
                        const QString id = node.id;
                        item.action = closeThen([actions, id] {
                            if (actions.openNote) actions.openNote(id);
                        });
                        items.push_back(std::move(item));
                    }
                    if (hasChildren && expanded) addTreeNodes(node.children, depth + 1);
                }
            };
        addTreeNodes(buildNoteTree(pages), 0);
    }

    std::size_t tasks = 0;
    for (const WorkspaceTask& t : _tasks) {
        if (tasks == kTasks) break;
        if (!q.isEmpty() && !t.title.toLower().contains(q)) continue;
        ++tasks;
        PaletteItem item;
        item.title = t.title;
        item.category = PaletteCategory::tasks;
        item.subtitle = t.status;
        item.action = closeThen([actions] {
            if (actions.go) actions.go(QStringLiteral("tasks"));
        });
        items.push_back(std::move(item));
    }

    std::size_t reminders = 0;
    for (const WorkspaceReminder& r : _reminders) {
        if (reminders == kReminders) break;
        if (!q.isEmpty() && !r.message.toLower().contains(q)) continue;
        ++reminders;
        PaletteItem item;
        item.title = r.message;
        item.category = PaletteCategory::reminders;
        item.subtitle = QStringLiteral("Reminder");
        item.action = closeThen([actions] {
            if (actions.go) actions.go(QStringLiteral("reminders"));
        });
        items.push_back(std::move(item));
    }
    return items;
}

int CommandPaletteState::shownSelection(std::size_t count) const {
    if (count > 0 && _selected >= int(count)) return int(count) - 1;
    return _selected;
}

bool CommandPaletteState::handleKey(Key key) {
    const std::vector<PaletteItem> items = buildItems();
    if (items.empty()) return false;
    const int n = int(items.size());
    const int selected = shownSelection(items.size());
    const bool inside = selected >= 0 && selected < n;
    switch (key) {
    case Key::down:
        _selected = (selected + 1) % n;
        emit changed();
        emit scrollTo(_selected);
        return true;
    case Key::up:
        _selected = (selected + n - 1) % n;
        emit changed();
        emit scrollTo(_selected);
        return true;
    case Key::enter:
        if (inside && items[std::size_t(selected)].action) items[std::size_t(selected)].action();
        return true;
    case Key::escape:
        if (_actions.close) _actions.close();
        return true;
    case Key::right:
    case Key::left:
        // Only a note with children takes the arrow; elsewhere it stays the search field's.
        if (!inside || !items[std::size_t(selected)].hasChildren || !items[std::size_t(selected)].noteId) return false;
        toggleExpand(*items[std::size_t(selected)].noteId);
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
