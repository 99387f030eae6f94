#pragma once

#include "api/models/workspace_models.h"
#include "platform/note_tree.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo {

// What the desk shell hands the shell view on every change of the desk or the router.
struct ShellInputs {
    QString routeKey;                       // DeskController::shellRouteKey of the current URI
    std::vector<WorkspaceNote> notes;       // the desk's notes list, meeting notes included
    QString displayName;
    QString email;
    QString imageUrl;
    std::optional<QString> selectedNoteId;  // DeskController::selectedNoteId of the current URI
    std::optional<QString> notesError;      // DeskController::notesError
    bool notesLoaded = true;                // DeskController::notesLoaded
};

// One entry of the sidebar's navigation.
struct ShellNavItem {
    QString key;
    QString label;
};

// The shell view's state and everything it decides: the note tree with its filter and collapsed
// notes, the navigation highlight, the breadcrumb and the account texts. The filter and the
// collapsed notes outlive input changes (page switches, note reloads).
class ShellViewModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kUntitled = QStringLiteral("Untitled");
    static inline const QString kBreadcrumbSeparator = QStringLiteral("  /  ");
    static inline const QString kNoMatch = QStringLiteral("No notes match your search.");
    static inline const QString kNoNotes = QStringLiteral("No notes yet");
    static inline const QString kNewNote = QStringLiteral("New note");
    static inline const QString kRetry = QStringLiteral("Retry");
    static inline const QString kLoadingNotes = QStringLiteral("Loading notes…");
    static inline const QString kFallbackAccountName = QStringLiteral("Tamvo");

    // What the notes area shows. An empty list reads as "no notes" only once a load brought it;
    // a failed load with nothing to show says so (failed), and one with an older list shows the
    // rows under the message (rowsWithError). Folded away under its header, it shows nothing.
    enum class NotesArea { rows, rowsWithError, noMatch, empty, loading, failed, folded };

    explicit ShellViewModel(QObject* parent = nullptr);

    const ShellInputs& inputs() const { return _inputs; }
    void setInputs(ShellInputs inputs);

    const QString& filterText() const { return _filterText; }
    void setFilterText(const QString& text);

    const QSet<QString>& collapsedIds() const { return _collapsedIds; }
    bool isCollapsed(const QString& id) const { return _collapsedIds.contains(id); }
    // Collapses the note, or expands it when it is collapsed.
    void _toggleExpand(const QString& id);
    // Whether the notes area is folded away under the notes header, as long as the shell lives.
    bool notesFolded() const { return _notesFolded; }
    void _toggleNotesFolded();

    // The tree of the notes input without meeting notes, filtered with the filter text.
    const std::vector<NoteTreeNode>& visibleTree() const { return _visibleTree; }
    NotesArea notesArea() const;
    // Counts the changes of what the note rows are drawn from (the notes, whether a load brought
    // them, the open note, the filter, the collapsed notes): the view rebuilds the rows only when it
    // moved, so a page change, a list loaded again unchanged or a failed load over a shown list
    // leaves them alone.
    quint64 treeRevision() const { return _treeRevision; }

    // Keeps the nodes whose title (lower-cased) contains the trimmed, lower-cased filter, and the
    // ancestors of such nodes with only the children that stayed.
    static std::vector<NoteTreeNode> _filterNodes(const std::vector<NoteTreeNode>& roots, const QString& filter);

    static const std::vector<ShellNavItem>& navItems();
    bool _navActive(const QString& key) const;
    QString _routeBreadcrumb() const;
    QString _accountName() const;
    QString _initial() const;
    // The trimmed e-mail, shown under the account name when not empty.
    QString accountEmail() const { return _inputs.email.trimmed(); }

    // The row text of a tree node: its title untrimmed, or "Untitled" when empty.
    static QString rowTitle(const NoteTreeNode& node);

signals:
    void changed();

private:
    void _rebuildTree();
    std::optional<WorkspaceNote> _routeNote() const;

    ShellInputs _inputs;
    QString _filterText;
    QSet<QString> _collapsedIds;
    bool _notesFolded = false;
    std::vector<NoteTreeNode> _visibleTree;
    quint64 _treeRevision = 0;
};

}  // namespace tamvo
