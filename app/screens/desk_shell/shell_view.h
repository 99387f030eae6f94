#pragma once

#include "screens/desk_shell/shell_view_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace tamvo {

class AccountAvatar;
class DesktopTitleBar;
class DisclosureButton;
class ElidedLabel;
class NavItem;
class RovingFocus;

// What the shell view's controls do; the desk shell fills them from the desk controller.
struct ShellActions {
    std::function<QCoro::Task<void>(QString key)> go;
    std::function<QCoro::Task<void>(QString noteId)> openNote;
    std::function<QCoro::Task<void>(std::optional<QString> parentId)> createPage;
    std::function<QCoro::Task<void>()> openSettings;
    std::function<void()> feedback;
    // Loads the notes list again after a failed load.
    std::function<QCoro::Task<void>()> retryNotes;
};

// The visible frame of the desk: the title bar with the breadcrumb, and below it the sidebar
// card (navigation, the filtered note tree, a new-note action and the account) beside the page.
// It keeps only the filter text and the collapsed notes (in its model); everything else comes in
// with setInputs.
class ShellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 288;
    // The room below the sidebar and the page.
    static constexpr int kBottomMargin = 12;
    static inline const QString kFilterHint = QStringLiteral("Filter notes…");
    static inline const QString kNotesHeader = QStringLiteral("NOTES");

    // Takes ownership of `page`.
    ShellView(ShellActions actions, QWidget* page, QWidget* parent = nullptr);

    void setInputs(ShellInputs inputs);
    // Shows `page` instead of the current one, which is deleted. Takes ownership.
    void setPage(QWidget* page);
    // Room kept below the page (not the sidebar) for what floats in the window's lower right
    // corner (the assistant button), so that it covers nothing the page shows.
    void setPageBottomInset(int inset);
    QWidget* page() const { return _page; }

    DesktopTitleBar* titleBar() const { return _titleBar; }
    ShellViewModel& model() { return _model; }
    // The note tree's keyboard: one Tab stop over its rows.
    RovingFocus* treeFocus() const { return _treeFocus; }
    const ShellViewModel& model() const { return _model; }

    // Calls the create-page action with the parent and waits for it.
    QCoro::Task<void> _handleCreateNote(std::optional<QString> parentId);

private:
    QWidget* _buildTitleBar();
    QWidget* _buildSidebar();
    QWidget* _buildAccountCard();
    void _refresh();
    void _refreshNotesArea();
    // The failed-load message with its Retry link, for the notes area.
    QWidget* _notesErrorBox(QWidget* parent);
    void _go(const QString& key);
    void _createNote(std::optional<QString> parentId);

    ShellActions _actions;
    ShellViewModel _model;
    QPointer<QWidget> _page;
    QBoxLayout* _body = nullptr;
    QBoxLayout* _pageColumn = nullptr;

    DesktopTitleBar* _titleBar = nullptr;
    std::map<QString, NavItem*> _nav;
    DisclosureButton* _notesHeader = nullptr;
    QToolButton* _notesFold = nullptr;
    QLineEdit* _filter = nullptr;
    QBoxLayout* _notesSlot = nullptr;
    QPointer<QWidget> _notesArea;
    void _placeRowsError();
    // What the notes area shows: the model's tree revision, the kind of area and the failure.
    std::optional<quint64> _drawnTree;
    std::optional<ShellViewModel::NotesArea> _drawnArea;
    std::optional<QString> _drawnError;
    // The rows' own widget, and the failure's message above the rows, while shown.
    QPointer<QWidget> _rowsHost;
    QPointer<QWidget> _rowsError;
    RovingFocus* _treeFocus = nullptr;
    AccountAvatar* _avatar = nullptr;
    ElidedLabel* _accountName = nullptr;
    ElidedLabel* _accountEmail = nullptr;
};

}  // namespace tamvo
