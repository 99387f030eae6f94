#include "screens/desk_shell/desk_shell.h"

#include "native/capture_channel.h"
#include "native/session_controller.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/desk_shell/assistant_fab.h"
#include "screens/desk_shell/page_focus.h"
#include "screens/desk_shell/shell_view.h"
#include "state/quick_sync.h"
#include "platform/unawaited.h"
#include "widgets/desk/focus_hold.h"
#include "widgets/desk/focus_keeper.h"

#include "widgets/note_editor/rich_block_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tamvo {

namespace {

DeskShell::PaletteFactory& paletteFactory() {
    static DeskShell::PaletteFactory factory;
    return factory;
}

QString firstNonEmpty(std::initializer_list<QString> values) {
    for (const QString& value : values) {
        if (!value.isEmpty()) return value;
    }
    return {};
}

QCoro::Task<void> nothing() { co_return; }

}  // namespace

void DeskShell::setPaletteFactory(PaletteFactory factory) { paletteFactory() = std::move(factory); }

DeskShell::DeskShell(AppCoordinator& coordinator, QWidget* page, QWidget* parent)
    : QWidget(parent), _coordinator(coordinator) {
    setObjectName(QStringLiteral("desk-shell"));
    // It takes the keyboard only when nothing of the desk has it (see showEvent), never by Tab or a
    // click: to a screen reader it would be a stop without a name.
    setFocusPolicy(Qt::NoFocus);

    QPointer<DeskShell> self(this);
    auto desk = [self]() -> DeskController* { return self ? self->_desk.data() : nullptr; };
    ShellActions actions;
    actions.go = [desk](QString key) { return desk() ? desk()->go(std::move(key)) : nothing(); };
    actions.openNote = [desk](QString id) { return desk() ? desk()->openPage(std::move(id)) : nothing(); };
    actions.createPage = [desk](std::optional<QString> parentId) {
        return desk() ? desk()->createPage(std::move(parentId)) : nothing();
    };
    actions.openSettings = [desk]() { return desk() ? desk()->openSettings() : nothing(); };
    actions.retryNotes = [desk]() {
        if (!desk()) return nothing();
        // Everything else waiting for the backend hears at once whether it answers again.
        QuickSync::of(desk()->session()).now();
        return desk()->loadNotes();
    };
    actions.feedback = [self] {
        if (self) self->_feedback.open();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new ShellView(std::move(actions), page, this);
    layout->addWidget(_view);
    if (page) new FocusHold(page);
    _fab = new AssistantFab(AssistantMode::idle, this);
    // The button floats in the lower right corner, over the page's: the page ends where it begins
    // (its face keeps room of its own inside it).
    _view->setPageBottomInset(AssistantFab::kMargin + AssistantFab::kSide - ShellView::kBottomMargin);
    connect(_fab, &AssistantFab::clicked, this, [] { runUnawaited(CaptureChannel::startAssistant()); });

    connect(&_coordinator, &AppCoordinator::changed, this, &DeskShell::_rebuild);
    _shownUri = _coordinator.currentUri();
    _shownDepth = _coordinator.history().size();
    _bind();
    // Sees keys before the focused control does (see eventFilter).
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

DeskShell::~DeskShell() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

DeskController* DeskShell::desk() const { return _desk; }

void DeskShell::setPage(QWidget* page) {
    QWidget* old = _view->page();
    QWidget* focus = QApplication::focusWidget();
    // The control that opened the new page, noted for the way back to this one.
    if (old && focus && old->isAncestorOf(focus))
        _openedFrom.insert(_shownUri, {FocusKeeper::keyOf(focus, old), FocusKeeper::nameOf(focus)});
    // The keyboard stays on a control of the frame that is still there (a sidebar row, the title
    // bar); from the page that goes, the palette or nowhere it goes to the new page.
    const bool keptInFrame = focus && isAncestorOf(focus) && !(old && old->isAncestorOf(focus)) &&
                             !(_palette && _palette->isAncestorOf(focus));
    _view->setPage(page);
    _fab->raise();
    if (_palette) _palette->raise();
    const QString uri = _coordinator.currentUri();
    // A page the user goes to returns the keyboard to the control that opened the page they left
    // there; one opened on top of it (a meeting from its board, a second time too) starts anew
    // at its first control.
    const bool back = _coordinator.history().size() <= _shownDepth;
    const OpenedFrom from = _openedFrom.take(uri);
    if (page) {
        new FocusHold(page);
        if (!keptInFrame) {
            if (back) new PageArrival(page, from.key, from.name);
            else new PageArrival(page);
        }
    }
    _shownUri = uri;
    _shownDepth = _coordinator.history().size();
}

void DeskShell::_bind() {
    DeskController* desk = DeskScope::maybeOf(this);
    if (desk == _desk) return;
    disconnect(_deskChanged);
    _desk = desk;
    if (desk) _deskChanged = connect(desk, &DeskController::changed, this, &DeskShell::_rebuild);
    _rebuild();
}

void DeskShell::_rebuild() {
    DeskController* desk = _desk;
    if (!desk) return;
    const QString uri = _coordinator.currentUri();
    ShellInputs inputs;
    inputs.routeKey = DeskController::shellRouteKey(uri);
    inputs.notes = desk->notes();
    inputs.selectedNoteId = DeskController::selectedNoteId(uri);
    inputs.notesError = desk->notesError();
    inputs.notesLoaded = desk->notesLoaded();
    // The user record first, then the sign-in snapshot. Missing record fields read as empty
    // text, so an empty value falls through to the next source.
    const SessionController& session = desk->session();
    const std::optional<Me>& me = session.me();
    const std::optional<AuthSnapshot>& auth = session.auth();
    inputs.displayName = firstNonEmpty({me ? me->displayName : QString(), auth ? auth->displayName : QString()});
    inputs.email = firstNonEmpty({me ? me->email : QString(), auth ? auth->email : QString()});
    inputs.imageUrl = firstNonEmpty({me ? me->imageUrl : QString(), auth ? auth->imageUrl : QString()});
    _view->setInputs(std::move(inputs));
    _syncPalette();
}

void DeskShell::_syncPalette() {
    const bool open = _desk && _desk->paletteOpen();
    if (!open) {
        // The palette keeps nothing between openings.
        if (_palette) {
            QWidget* back = _paletteOpener;
            const bool samePage = _paletteOpenedOn == _view->page();
            // Closed without going anywhere: the keyboard goes back where the user was, with the
            // caret and the text as they were, before the palette goes (which would hand it on).
            if (samePage && back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
            _palette->hide();
            _palette->deleteLater();
            _palette = nullptr;
        }
        return;
    }
    if (_palette || !paletteFactory()) return;
    QWidget* focus = QApplication::focusWidget();
    _paletteOpener = focus && focus->window() == window() ? focus : nullptr;
    _paletteOpenedOn = _view->page();
    _palette = paletteFactory()(*_desk, this);
    if (!_palette) return;
    // Over everything: Tab goes round the palette's own controls.
    _palette->setProperty("focusTrap", true);
    _palette->setGeometry(rect());
    _palette->show();
    _palette->raise();
}

void DeskShell::_handleGlobalKey(const ShellKeyEvent& event) {
    DeskController* desk = _desk;
    switch (shellKeyAction(event, desk && desk->paletteOpen())) {
    case ShellKeyAction::togglePalette:
        if (desk) desk->toggleCommandPalette();
        break;
    case ShellKeyAction::startAssistant:
        runUnawaited(CaptureChannel::startAssistant());
        break;
    case ShellKeyAction::closePalette:
        if (desk) desk->closeCommandPalette();
        break;
    case ShellKeyAction::none:
        break;
    }
}

bool DeskShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible()) return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    // Only keys for a control of this window inside the shell, or for the shell's window itself,
    // which gets the keys while no control has the keyboard (a desk just brought to the front):
    // dialogs and menus are windows of their own and handle their keys (Esc among them) themselves.
    if (!target || (target != this && !isAncestorOf(target) && target != window()))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool paletteOpen = _desk && _desk->paletteOpen();
    // Ctrl+K over selected text in a note's body field is the editor's link key; anywhere else it
    // toggles the palette.
    if (key->key() == Qt::Key_K && target->property(note_editor::RichBlockField::kLinkKeyProperty).toBool()) {
        if (auto* field = qobject_cast<QTextEdit*>(target); field && field->textCursor().hasSelection())
            return QWidget::eventFilter(watched, event);
    }
    if (isShellChord(key->key(), key->modifiers())) {
        _handleGlobalKey({key->isAutoRepeat() ? ShellKeyEvent::Phase::repeat : ShellKeyEvent::Phase::down, key->key(),
                          key->modifiers()});
        return true;
    }
    // Esc closes the palette, the topmost thing of the desk, from wherever the keyboard is in it.
    if (key->key() == Qt::Key_Escape && paletteOpen) {
        _handleGlobalKey({key->isAutoRepeat() ? ShellKeyEvent::Phase::repeat : ShellKeyEvent::Phase::down, key->key(),
                          key->modifiers()});
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DeskShell::keyPressEvent(QKeyEvent* event) {
    _handleGlobalKey({event->isAutoRepeat() ? ShellKeyEvent::Phase::repeat : ShellKeyEvent::Phase::down, event->key(),
                      event->modifiers()});
    // Never consumed: the key goes on to whoever is above.
    event->ignore();
}

bool DeskShell::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) _bind();
    return QWidget::event(event);
}

void DeskShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_palette) _palette->setGeometry(rect());
}

void DeskShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _bind();
    _fab->place();
    // Keys reach the shell only while the focus is inside it; the page then takes it once it shows
    // its first meaningful control (the desk opening on Home: the capture field).
    if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget())) {
        setFocus();
        if (_view->page()) new PageArrival(_view->page());
    }
}

}  // namespace tamvo
