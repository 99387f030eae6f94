#pragma once

#include "screens/desk_shell/feedback_forum.h"
#include "screens/desk_shell/shell_keys.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tamvo {

class AppCoordinator;
class AssistantFab;
class DeskController;
class ShellView;

// The frame of every desk page: the shell view (title bar, sidebar, page), the assistant button
// in the lower right corner and, while the desk's palette flag is set, the command palette over
// everything. It rebuilds on every change of the desk controller (found with DeskScope) or the
// router, and listens for the desk's global keys while the keyboard focus is inside it: it acts
// on key-down only. Its own chords (Ctrl+K, Ctrl+J) are taken before any field of the desk sees
// them, so a text field (where Ctrl+K would delete to the end of the line) never swallows them;
// Esc closes the palette when it is open and is otherwise left to whoever is above; every other
// key goes on untouched.
class DeskShell : public QWidget {
    Q_OBJECT
public:
    // Builds the palette overlay over `parent` for `desk`; the palette's module registers it.
    using PaletteFactory = std::function<QWidget*(DeskController& desk, QWidget* parent)>;
    static void setPaletteFactory(PaletteFactory factory);

    // Takes ownership of `page`. The controller is looked up once the shell sits below a
    // DeskScope (at construction when `parent` is already there).
    DeskShell(AppCoordinator& coordinator, QWidget* page, QWidget* parent = nullptr);
    ~DeskShell() override;

    // Shows `page` instead of the current one, which is deleted.
    void setPage(QWidget* page);

    ShellView* shellView() const { return _view; }
    AssistantFab* assistantButton() const { return _fab; }
    // The palette overlay while it is shown, else null.
    QWidget* paletteOverlay() const { return _palette; }
    DeskController* desk() const;

    // Where the feedback link leads (tests point it at a fake opener).
    void setFeedbackForum(FeedbackForum forum) { _feedback = std::move(forum); }

    // The global keys: what the event asks for, done. Exposed for the engine's key hook too.
    void _handleGlobalKey(const ShellKeyEvent& event);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _bind();
    void _rebuild();
    void _syncPalette();

    AppCoordinator& _coordinator;
    QPointer<DeskController> _desk;
    QMetaObject::Connection _deskChanged;
    ShellView* _view = nullptr;
    AssistantFab* _fab = nullptr;
    QPointer<QWidget> _palette;
    // Where the keyboard was when the palette opened, and on which page: it goes back there.
    QPointer<QWidget> _paletteOpener;
    QPointer<QWidget> _paletteOpenedOn;
    // The page shown, and for each page left the control that opened the next one (see
    // FocusKeeper): coming back to that page, the keyboard goes back to it.
    struct OpenedFrom {
        QString key;
        QString name;
    };
    QString _shownUri;
    // How many entries the router's history held when the page was shown: more is a page opened
    // on top of it.
    std::size_t _shownDepth = 0;
    QHash<QString, OpenedFrom> _openedFrom;
    FeedbackForum _feedback;
};

}  // namespace tamvo
