#pragma once

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "platform/note_tree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

enum class PaletteCategory { actions, notes, tasks, reminders };

// One entry of the palette's list.
struct PaletteItem {
    QString title;
    PaletteCategory category = PaletteCategory::actions;
    std::optional<QString> subtitle;
    int depth = 0;
    // A note below the top level of the tree: its row shows its path.
    bool nested = false;
    bool hasChildren = false;
    bool expanded = false;
    std::optional<QString> noteId;
    std::optional<QString> path;
    // The glyph of the entry's icon tile.
    QString icon;
    std::function<void()> action;
};

// What the palette does; the desk controller's actions by default.
struct PaletteActions {
    std::function<void()> close;
    std::function<void(QString)> openNote;
    std::function<void(QString)> go;
    std::function<void()> createPage;
};

// The command palette's lists, entries and keys. The overlay draws what this answers.
class CommandPaletteState : public QObject {
    Q_OBJECT

public:
    enum class Key { down, up, enter, escape, right, left, other };

    static constexpr std::size_t kTasks = 4;
    static constexpr std::size_t kReminders = 3;

    CommandPaletteState(std::shared_ptr<const TamvoClient> client, PaletteActions actions, QObject* parent = nullptr);
    ~CommandPaletteState() override;

    // Fetches the three lists together; a failure of any leaves all three empty.
    QCoro::Task<void> loadData();
    void dispose();

    bool loading() const { return _loading; }
    const QString& query() const { return _query; }
    int selectedIndex() const { return _selected; }
    void setQuery(const QString& text);
    void setSelectedIndex(int index);
    void toggleExpand(const QString& noteId);
    void setLists(std::vector<WorkspaceNote> notes, std::vector<WorkspaceTask> tasks,
                  std::vector<WorkspaceReminder> reminders);

    // The flat list for the current query. Built once per change of the query, the lists or the
    // expanded notes, and kept: moving the selection does not build it again.
    const std::vector<PaletteItem>& items() const;
    std::vector<PaletteItem> buildItems() const { return items(); }
    // How many times the list has been built (a measure for tests and benchmarks).
    int buildCount() const { return _builds; }
    // The selected index held inside the list.
    int shownSelection(std::size_t count) const;
    // Answers whether the palette used the key; an unused key goes on to the desk.
    bool handleKey(Key key);
    // How well a note matches a trimmed, lower-cased query, given its lower-cased title and path:
    // 0 the whole title, 1 the title's start, 2 the start of a word in it, 3 elsewhere in it,
    // 4 only the path; -1 no match. An empty query matches everything alike.
    static int noteMatchRank(const QString& title, const QString& path, const QString& query);
    // "No results for "…"" with the query as typed.
    QString noResultsText() const;
    static QString sectionHeader(PaletteCategory category);

signals:
    // The list or the loading state changed.
    void changed();
    // Only the selection moved, from one flat index to another: the rows of the two change.
    void selectionChanged(int from, int to);
    // The list should bring this entry into view.
    void scrollTo(int index);

private:
    void listsChanged();
    void invalidate();
    void buildInto(std::vector<PaletteItem>& items) const;
    void moveSelection(int to);

    // One note of the tree, flattened depth first, with its lower-cased title and path made once.
    struct TreeEntry {
        NoteTreeNode node;  // without its children
        int depth = 0;
        int descendants = 0;  // entries below it in the flat order
        QString title;
        QString path;
    };

    std::shared_ptr<const TamvoClient> _client;
    PaletteActions _actions;
    QString _query;
    std::vector<WorkspaceNote> _notes;
    std::vector<WorkspaceTask> _tasks;
    std::vector<WorkspaceReminder> _reminders;
    QSet<QString> _expanded;
    int _selected = 0;
    bool _loading = true;
    bool _disposed = false;
    std::vector<TreeEntry> _tree;
    QStringList _taskTitles;
    QStringList _reminderMessages;
    mutable std::vector<PaletteItem> _items;
    mutable bool _dirty = true;
    mutable int _builds = 0;
};

}  // namespace tamvo
