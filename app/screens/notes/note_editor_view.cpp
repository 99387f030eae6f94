#include "screens/notes/note_screen_parts.h"
#include "screens/notes/note_editor_view.h"

#include "editor/overlay_filters.h"
#include "platform/labels.h"
#include "platform/note_tree.h"
#include "platform/text_direction.h"
#include "platform/workspace_signals.h"
#include "clock/clock.h"
#include "native/session_controller.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/notes/note_icon_picker.h"
#include "updater/desk_save_coordinator.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/elided_label.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/grapheme_keys.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr Millis kWordCountDelay{300};
// Characters counted in one turn of the event loop.
constexpr qsizetype kWordCountSlice = 65536;
// A body this long opens in steps.
constexpr qsizetype kOpenInStepsFrom = 65536;
}  // namespace

namespace note_view_parts {

QCoro::Task<std::optional<int>> askInDialog(QPointer<QWidget> parent, QString title, QString text, QStringList buttons) {
    if (!parent) co_return std::nullopt;
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton*> made;
    for (const QString& label : buttons) made << box->addButton(label, QMessageBox::ActionRole);
    auto chosen = std::make_shared<std::optional<int>>();
    QObject::connect(box.data(), &QMessageBox::buttonClicked, box.data(), [made, chosen](QAbstractButton* b) {
        const qsizetype at = made.indexOf(b);
        if (at >= 0) *chosen = static_cast<int>(at);
    });
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    co_return *chosen;
}

QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}

std::vector<editor::MentionPage> mentionPages(const std::vector<WorkspaceNote>& notes) {
    std::vector<editor::MentionPage> pages;
    pages.reserve(notes.size());
    for (const WorkspaceNote& n : notes) pages.push_back({n.id, n.title, n.icon, n.isMeeting()});
    return pages;
}

}  // namespace note_view_parts
using namespace note_screens;
using namespace note_view_parts;

NoteEditorView::NoteEditorView(const NoteEditorInputs& inputs, QWidget* parent) : QWidget(parent), _inputs(inputs) {
    setObjectName(QStringLiteral("noteEditorView"));
    NoteEditorState::Actions actions;
    actions.back = inputs.back;
    actions.openNote = inputs.openNote;
    actions.saved = inputs.afterSave;
    actions.deleted = inputs.afterDelete;
    _state = std::make_unique<NoteEditorState>(inputs.note, NoteEditorBackend::fromClient(inputs.client), actions);
    QPointer<QWidget> self(this);
    _state->setAsk([self](QString title, QString text, QStringList buttons) {
        return askInDialog(self, std::move(title), std::move(text), std::move(buttons));
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _header = new QFrame(this);
    _header->setObjectName(QStringLiteral("noteHeader"));
    _headerRow = new QHBoxLayout(_header);
    outer->addWidget(_header);
    _error = new DeskMessage(QString(), true, this);
    _error->hide();
    outer->addWidget(_error);
    _notice = new DeskMessage(QString(), false, this);
    _notice->setObjectName(QStringLiteral("noteMergeNotice"));
    _notice->hide();
    outer->addWidget(_notice);

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);
    // The editor scrolls its own blocks and takes all the height the page has: no scroll box inside
    // another, and the caret stays in view as the editor moves it.
    auto* page = new QWidget(this);
    auto* pageRow = new QHBoxLayout(page);
    auto* column = new QWidget(page);
    column->setMaximumWidth(820);
    pageRow->addStretch();
    pageRow->addWidget(column, 100);
    pageRow->addStretch();
    auto* col = new QVBoxLayout(column);
    QPointer<NoteEditorState> state(_state.get());
    _icon = new NoteIconPicker(_state->icon(), [state](QString icon) {
        if (state) state->setIcon(icon);
    }, column);
    col->addWidget(_icon, 0, Qt::AlignLeft);
    _title = new QLineEdit(_state->title(), column);
    _title->setObjectName(QStringLiteral("noteTitle"));
    _title->setAccessibleName(QStringLiteral("Note title"));
    _title->setPlaceholderText(QStringLiteral("Untitled Note"));
    _title->setFrame(false);
    QFont titleFont(QStringLiteral("serif"));
    titleFont.setPointSize(26);
    _title->setFont(titleFont);
    // The field stops at the backend's limit, between two characters, and says so while the title is
    // that long.
    note_editor::deleteWholeCharacters(_title);
    connect(_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        _state->setTitle(text);
        if (_state->title() != text) _showTitle(_state->title());
        _titleLimit->setVisible(_state->titleAtLimit());
    });
    col->addWidget(_title);
    _titleLimit = new QLabel(NoteEditorState::kTitleLimitText, column);
    _titleLimit->setObjectName(QStringLiteral("noteTitleLimit"));
    _titleLimit->setAccessibleName(NoteEditorState::kTitleLimitText);
    _titleLimit->setWordWrap(true);
    _titleLimit->hide();
    col->addWidget(_titleLimit);
    _chips = new QWidget(column);
    new QHBoxLayout(_chips);
    _chips->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_chips);
    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    // A long body is read and shown over the next turns of the loop, after the screen is up.
    const auto opening = _state->body().size() > kOpenInStepsFrom ? InlineBlockEditor::Opening::inSteps
                                                                 : InlineBlockEditor::Opening::now;
    _editor = new InlineBlockEditor(_state->body(), _state->title(), column, opening);
    _editor->setObjectName(QStringLiteral("editor-") + _state->note().id);
    _editor->setPages(mentionPages(inputs.notes));
    connect(_editor, &InlineBlockEditor::changed, this, [this](const QString& markdown) { _state->setBody(markdown); });
    connect(_editor, &InlineBlockEditor::openNote, this, [this](const QString& id) {
        if (_inputs.openNote) _inputs.openNote(id);
    });
    col->addWidget(_editor, 1);
    _subnotes = new QWidget(column);
    new QVBoxLayout(_subnotes);
    col->addWidget(_subnotes);
    body->addWidget(page, 1);
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("notePanel"));
    _panel->setFixedWidth(260);
    new QVBoxLayout(_panel);
    body->addWidget(_panel);

    _shownContent = _state->contentRevision();
    connect(_state.get(), &NoteEditorState::changed, this, &NoteEditorView::_refresh);
    _refresh();
    // Registration waits for the first frame, when the view sits inside the desk.
    QMetaObject::invokeMethod(this, &NoteEditorView::_attach, Qt::QueuedConnection);
}

NoteEditorView::~NoteEditorView() {
    _wordCount.reset();
    _detach();
    // The state goes with its waiting edit handed to the save chain.
    _state.reset();
}

void NoteEditorView::_attach() {
    _saves = DeskSaveCoordinator::maybeOf(this);
    if (_saves) _saves->registerParticipant(_state.get());
    _desk = DeskScope::maybeOf(this);
    _registeredId = _state->note().id;
    if (_desk) {
        _desk->registerNotePending(_registeredId, _state->pendingProbe());
        // The backend answers again: a save that failed is sent again without a click.
        connect(&_desk->session(), &SessionController::syncSucceeded, _state.get(), &NoteEditorState::retryAfterFailure);
        // A change made elsewhere shows while the note is open: at each sync, and at once when the
        // assistant changed the workspace.
        connect(&_desk->session(), &SessionController::syncSucceeded, _state.get(), &NoteEditorState::followStored);
    }
    connect(&WorkspaceSignals::instance(), &WorkspaceSignals::workspaceChanged, _state.get(), &NoteEditorState::followStored);
    if (_desk && _desk->takeEditorFocus(_registeredId)) _focusEditor(kEditorFocusTries);
}

void NoteEditorView::_focusEditor(int triesLeft) {
    // A long body opening in steps takes the keyboard once it is open.
    if (!_editor->isOpen()) {
        connect(_editor, &InlineBlockEditor::opened, this, [this] { _focusEditor(kEditorFocusTries); },
                Qt::SingleShotConnection);
        return;
    }
    // The editor makes its block rows as it lays out: until the first exists, try again on the
    // next turns of the loop.
    const std::vector<editor::EditorBlock>& blocks = _editor->controller().blocks().blocks();
    note_editor::BlockRow* row = blocks.empty() ? nullptr : _editor->showBlock(blocks.front().id);
    if (row && row->field() && row->field()->isVisible()) {
        row->field()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (triesLeft <= 0) {
        _title->setFocus(Qt::OtherFocusReason);
        return;
    }
    QMetaObject::invokeMethod(this, [this, triesLeft] { _focusEditor(triesLeft - 1); }, Qt::QueuedConnection);
}

void NoteEditorView::_detach() {
    if (_desk) _desk->unregisterNotePending(_registeredId, _state->pendingProbe());
    if (_saves) _saves->unregisterParticipant(_state.get());
}

void NoteEditorView::setInputs(const NoteEditorInputs& inputs) {
    const bool other = inputs.note.id != _state->note().id;
    _inputs = inputs;
    _editor->setPages(mentionPages(inputs.notes));
    if (other) {
        if (_desk) _desk->unregisterNotePending(_registeredId, _state->pendingProbe());
        _state->setNote(inputs.note);
        _registeredId = inputs.note.id;
        if (_desk) _desk->registerNotePending(_registeredId, _state->pendingProbe());
    } else {
        // A newer copy of the same note (a late answer of a save made before this editor opened).
        _state->setNote(inputs.note);
    }
    _refresh();
}

void NoteEditorView::_showTitle(const QString& title) {
    if (_title->text() == title) return;
    // Typing there goes on where it was.
    const int caret = _title->cursorPosition();
    _title->setText(title);
    _title->setCursorPosition(std::min(caret, int(title.size())));
}

void NoteEditorView::_refresh() {
    if (_shownContent != _state->contentRevision()) {
        _shownContent = _state->contentRevision();
        _showTitle(_state->title());
        switch (_state->contentSource()) {
        case NoteContentSource::own: _editor->setMarkdown(_state->body()); break;
        case NoteContentSource::elsewhere: _editor->followMarkdown(_state->body()); break;
        case NoteContentSource::anotherNote: _editor->load(_state->body()); break;
        }
    }
    _title->setLayoutDirection(isRtlText(_title->text()) ? Qt::RightToLeft : Qt::LeftToRight);
    if (_icon->icon() != _state->icon()) _icon->setIcon(_state->icon());
    _error->setVisible(_state->saveError().has_value());
    if (_state->saveError()) _error->setText(*_state->saveError());
    _notice->setVisible(_state->mergeNotice().has_value());
    if (_state->mergeNotice()) _notice->setText(*_state->mergeNotice());
    _titleLimit->setVisible(_state->titleAtLimit());
    // An empty body is counted too: it shows 0 words.
    if (_wordsText.isEmpty() || _countedBody != _state->body()) _scheduleWordCount();
    // Typing changes the body on every key; the parts are built again only when what they show changed.
    _rebuildHeader();
    _rebuildChips();
    _rebuildSubnotes();
    _rebuildPanel();
}

void NoteEditorView::_scheduleWordCount() {
    // A count under way looks at the body again when it ends.
    if (_counting) return;
    if (_wordsText.isEmpty()) {
        _countWords();
        return;
    }
    if (_wordCount && _wordCount->isActive()) return;
    QPointer<NoteEditorView> self(this);
    _wordCount = clock().singleShot(kWordCountDelay, [self] {
        if (self) self->_countWords();
    });
}

void NoteEditorView::_countWords() {
    _counting = true;
    _countedBody = _state->body();
    _countAt = 0;
    _countTotal = 0;
    _countSlice();
}

// A long body is counted a slice per turn of the event loop, each cut at a blank so that no word is
// split: a note of half a megabyte never holds the window for its whole count.
void NoteEditorView::_countSlice() {
    const QString& body = _countedBody;
    qsizetype end = std::min(body.size(), _countAt + kWordCountSlice);
    while (end < body.size() && !body[end].isSpace()) ++end;
    _countTotal += calculateWordCount(_countAt == 0 && end == body.size() ? body : body.mid(_countAt, end - _countAt));
    _countAt = end;
    if (_countAt < body.size()) {
        QMetaObject::invokeMethod(this, &NoteEditorView::_countSlice, Qt::QueuedConnection);
        return;
    }
    _counting = false;
    _wordsText = QString::number(_countTotal) + QStringLiteral(" words · ") + readingTimeForWords(_countTotal);
    _rebuildChips();
    // Edits made while counting are counted next time.
    if (_countedBody != _state->body()) _scheduleWordCount();
}

void NoteEditorView::_rebuildHeader() {
    const std::vector<WorkspaceNote> ancestors = getNoteAncestors(_inputs.notes, _state->note().id);
    QString key = QStringLiteral("%1%2|%3|%4%5%6%7%8|").arg(int(_state->saveStatus())).arg(_state->saveRetryable()).arg(_state->headerTitle())
                      .arg(_state->showLinks()).arg(_state->showRevisions()).arg(_state->copied())
                      .arg(_state->confirmDelete()).arg(_state->deleting());
    for (const WorkspaceNote& a : ancestors) key += a.id + u'\x1f' + a.title + u'\x1e';
    if (key == _headerShown) return;
    _headerShown = key;
    clearLayout(_headerRow);
    auto* back = flatButton(QStringLiteral("‹ Notes"), QStringLiteral("Notes"), _header);
    connect(back, &QPushButton::clicked, this, [this] {
        if (_inputs.back) _inputs.back();
    });
    _headerRow->addWidget(back);
    for (const WorkspaceNote& a : ancestors) {
        _headerRow->addWidget(new QLabel(QStringLiteral("›"), _header));
        auto* link = flatButton(orUntitled(a.title), orUntitled(a.title), _header);
        const QString id = a.id;
        connect(link, &QPushButton::clicked, this, [this, id] {
            if (_inputs.openNote) _inputs.openNote(id);
        });
        _headerRow->addWidget(link);
    }
    _headerRow->addWidget(new QLabel(QStringLiteral("›"), _header));
    // A long title is cut with an ellipsis before the save state and the actions.
    auto* current = new ElidedLabel(oneLineDisplay(_state->headerTitle()), _header);
    current->setObjectName(QStringLiteral("noteHeaderTitle"));
    // The title follows the breadcrumb it ends, whichever way its own words run: a right-to-left
    // title is not pushed to the far end of the row against the save status.
    current->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    QFont bold = current->font();
    bold.setBold(true);
    current->setFont(bold);
    _headerRow->addWidget(current, 1);
    switch (_state->saveStatus()) {
    case NoteSaveStatus::saving:
        _headerRow->addWidget(new QLabel(QStringLiteral("Saving…"), _header));
        break;
    case NoteSaveStatus::error: {
        // Only where sending again may go through; otherwise the error box says what to change.
        if (_state->saveRetryable()) {
            auto* retry = flatButton(QStringLiteral("⚠ Retry"), QStringLiteral("Retry"), _header);
            retry->setStyleSheet(QStringLiteral("color: #d14343;"));
            connect(retry, &QPushButton::clicked, this, [this] { _state->save(); });
            _headerRow->addWidget(retry);
        } else {
            auto* failed = new QLabel(QStringLiteral("⚠ Not saved"), _header);
            failed->setStyleSheet(QStringLiteral("color: #d14343;"));
            _headerRow->addWidget(failed);
        }
        break;
    }
    case NoteSaveStatus::saved:
        _headerRow->addWidget(new QLabel(QStringLiteral("✓ Saved"), _header));
        break;
    }
    auto* links = flatButton(QStringLiteral("Links"), QStringLiteral("Knowledge Connections & Backlinks"), _header);
    links->setCheckable(true);
    links->setChecked(_state->showLinks());
    // On toggled, not clicked: a screen reader's toggle flips the button without a click.
    connect(links, &QPushButton::toggled, this, [this] { _state->toggleLinks(); });
    _headerRow->addWidget(links);
    auto* history = flatButton(QStringLiteral("History"), QStringLiteral("Version History"), _header);
    history->setCheckable(true);
    history->setChecked(_state->showRevisions());
    connect(history, &QPushButton::toggled, this, [this] { _state->toggleRevisions(); });
    _headerRow->addWidget(history);
    auto* copy = flatButton(_state->copied() ? QStringLiteral("✓ Copied") : QStringLiteral("Copy"), QStringLiteral("Copy Markdown"), _header);
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(_state->copyMarkdown()); });
    _headerRow->addWidget(copy);
    if (_state->confirmDelete()) {
        auto* ask = new QLabel(QStringLiteral("Delete? "), _header);
        ask->setStyleSheet(QStringLiteral("color: #d14343;"));
        _headerRow->addWidget(ask);
        auto* yes = new QPushButton(QStringLiteral("Delete"), _header);
        yes->setEnabled(!_state->deleting());
        connect(yes, &QPushButton::clicked, this, [this] { _state->deleteNote(); });
        _headerRow->addWidget(yes);
        auto* no = flatButton(QStringLiteral("✕"), QStringLiteral("Keep note"), _header);
        connect(no, &QPushButton::clicked, this, [this] { _state->setConfirmDelete(false); });
        _headerRow->addWidget(no);
    } else {
        auto* del = flatButton(QStringLiteral("Delete"), QStringLiteral("Delete note"), _header);
        connect(del, &QPushButton::clicked, this, [this] { _state->setConfirmDelete(true); });
        _headerRow->addWidget(del);
    }
}

void NoteEditorView::_rebuildChips() {
    const WorkspaceNote& note = _state->note();
    const QString key = note.source + u'|' + note.updatedAt + u'|' + (note.isMeeting() ? u'm' : u'-') + u'|' + _wordsText +
                        u'|' + _state->tags().join(u'\x1f') + u'|' + (_state->addingTag() ? u'+' : u'-');
    if (key == _chipsShown) return;
    _chipsShown = key;
    QLayout* row = _chips->layout();
    // The tag field lives while a tag is being added: rebuilding the chips must not take the focus
    // away from the title or the body, nor the text from the field.
    const bool wasAdding = _tagField != nullptr;
    while (QLayoutItem* item = row->takeAt(0)) {
        QWidget* w = item->widget();
        if (w && w != _tagField) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
    const QString kind = note.isMeeting() ? QStringLiteral("Meeting Brief")
                         : note.source == QLatin1String("assistant") ? QStringLiteral("Assistant Note")
                                                                      : QStringLiteral("Note");
    row->addWidget(new QLabel(kind, _chips));
    row->addWidget(new QLabel(QStringLiteral("Updated ") + formatWhen(note.updatedAt), _chips));
    row->addWidget(new QLabel(_wordsText, _chips));
    for (const QString& tag : _state->tags()) {
        auto* chip = flatButton(QStringLiteral("#") + tag + QStringLiteral(" ✕"), QStringLiteral("Remove tag ") + tag, _chips);
        connect(chip, &QPushButton::clicked, this, [this, tag] { _state->removeTag(tag); });
        row->addWidget(chip);
    }
    if (_state->addingTag()) {
        if (!_tagField) {
            _tagField = new QLineEdit(_state->tagInput(), _chips);
            note_editor::deleteWholeCharacters(_tagField);
            _tagField->setAccessibleName(QStringLiteral("New tag"));
            _tagField->setPlaceholderText(QStringLiteral("tag"));
            _tagField->setFixedSize(90, 22);
            connect(_tagField, &QLineEdit::textEdited, this, [this](const QString& t) { _state->setTagInput(t); });
            connect(_tagField, &QLineEdit::returnPressed, this, [this] { _state->addTag(); });
        }
        row->addWidget(_tagField);
        _tagField->show();
        // Only the opening of the field takes the focus.
        if (!wasAdding) _tagField->setFocus();
    } else {
        if (_tagField) {
            _tagField->deleteLater();
            _tagField = nullptr;
        }
        auto* add = flatButton(QStringLiteral("+ Add tag"), QStringLiteral("Add tag"), _chips);
        connect(add, &QPushButton::clicked, this, [this] { _state->setAddingTag(true); });
        row->addWidget(add);
    }
    static_cast<QHBoxLayout*>(row)->addStretch();
}

void NoteEditorView::_rebuildSubnotes() {
    std::vector<const WorkspaceNote*> children;
    QString key;
    for (const WorkspaceNote& n : _inputs.notes) {
        if (!n.parentId || *n.parentId != _state->note().id) continue;
        children.push_back(&n);
        key += n.id + u'\x1f' + n.title + u'\x1f' + n.icon + u'\x1f' + n.updatedAt + u'\x1e';
    }
    if (key == _subnotesShown && !_subnotesShown.isNull()) return;
    _subnotesShown = key.isNull() ? QStringLiteral("") : key;
    QLayout* box = _subnotes->layout();
    clearLayout(box);
    _subnotes->setVisible(!children.empty());
    if (children.empty()) return;
    box->addWidget(new QLabel(QStringLiteral("Subnotes  ") + QString::number(children.size()), _subnotes));
    auto* grid = new QWidget(_subnotes);
    auto* flow = new QHBoxLayout(grid);
    for (const WorkspaceNote* n : children) {
        auto* card = flatButton((n->icon.isEmpty() ? QStringLiteral("📄") : n->icon) + QLatin1Char(' ') + orUntitled(n->title) +
                                    QStringLiteral("\nUpdated ") + formatWhen(n->updatedAt),
                                orUntitled(n->title), grid);
        card->setFixedWidth(220);
        const QString id = n->id;
        connect(card, &QPushButton::clicked, this, [this, id] {
            if (_inputs.openNote) _inputs.openNote(id);
        });
        flow->addWidget(card);
    }
    flow->addStretch();
    box->addWidget(grid);
}

void NoteEditorView::_rebuildPanel() {
    QString key = QStringLiteral("%1%2%3|").arg(_state->showLinks()).arg(_state->showRevisions()).arg(_state->panelsLoading());
    for (const BacklinkView& b : _state->backlinks()) key += b.sourceNoteId + u'\x1f' + b.sourceNoteTitle + u'\x1e';
    key += u'|';
    for (const ForwardLinkView& f : _state->forwardLinks()) key += f.targetNoteId + u'\x1f' + f.targetTitle + u'\x1e';
    key += u'|';
    for (const NoteRevision& r : _state->revisions())
        key += QString::number(r.version) + u'\x1f' + r.title + u'\x1f' + r.createdAt + u'\x1e';
    if (key == _panelShown) return;
    _panelShown = key;
    QLayout* box = _panel->layout();
    clearLayout(box);
    const bool links = _state->showLinks();
    _panel->setVisible(links || _state->showRevisions());
    if (!_panel->isVisible()) return;
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(links ? QStringLiteral("Connections") : QStringLiteral("Version History"), _panel), 1);
    auto* close = flatButton(QStringLiteral("✕"), QStringLiteral("Close panel"), _panel);
    connect(close, &QPushButton::clicked, this, [this] { _state->closePanels(); });
    head->addWidget(close);
    static_cast<QVBoxLayout*>(box)->addLayout(head);
    if (_state->panelsLoading()) {
        box->addWidget(new QLabel(QStringLiteral("Loading…"), _panel));
    } else if (links) {
        box->addWidget(new QLabel(QStringLiteral("BACKLINKS"), _panel));
        for (const BacklinkView& b : _state->backlinks()) {
            auto* item = flatButton(orUntitled(b.sourceNoteTitle), orUntitled(b.sourceNoteTitle), _panel);
            const QString id = b.sourceNoteId;
            connect(item, &QPushButton::clicked, this, [this, id] {
                if (_inputs.openNote) _inputs.openNote(id);
            });
            box->addWidget(item);
        }
        if (_state->backlinks().empty()) box->addWidget(new QLabel(QStringLiteral("No incoming links."), _panel));
        box->addWidget(new QLabel(QStringLiteral("OUTGOING LINKS"), _panel));
        for (const ForwardLinkView& f : _state->forwardLinks()) {
            auto* item = flatButton(orUntitled(f.targetTitle), orUntitled(f.targetTitle), _panel);
            const QString id = f.targetNoteId;
            connect(item, &QPushButton::clicked, this, [this, id] {
                if (_inputs.openNote) _inputs.openNote(id);
            });
            box->addWidget(item);
        }
        if (_state->forwardLinks().empty()) box->addWidget(new QLabel(QStringLiteral("No outgoing links."), _panel));
    } else if (_state->revisions().empty()) {
        box->addWidget(new QLabel(QStringLiteral("No revisions yet."), _panel));
    } else {
        for (const NoteRevision& r : _state->revisions()) {
            box->addWidget(new QLabel(QStringLiteral("v") + QString::number(r.version) + QStringLiteral("  ") + formatWhen(r.createdAt) +
                                          QLatin1Char('\n') + orUntitled(r.title),
                                      _panel));
            auto* restore = flatButton(QStringLiteral("Restore this version"), QStringLiteral("Restore this version"), _panel);
            // One per version: which one it restores.
            restore->setAccessibleDescription(QStringLiteral("Version ") + QString::number(r.version) + QStringLiteral(", ") +
                                              formatWhen(r.createdAt));
            connect(restore, &QPushButton::clicked, this, [this, r] { _state->restoreRevision(r); });
            box->addWidget(restore);
        }
    }
    static_cast<QVBoxLayout*>(box)->addStretch();
}

void NoteEditorView::registerWithDesk() {
    NoteEditorFactory factory;
    factory.build = [](const NoteEditorInputs& inputs, QWidget* parent) -> QWidget* { return new NoteEditorView(inputs, parent); };
    factory.update = [](QWidget* editor, const NoteEditorInputs& inputs) {
        if (auto* view = qobject_cast<NoteEditorView*>(editor)) view->setInputs(inputs);
    };
    DeskPages::registerNoteEditor(std::move(factory));
}

}  // namespace tamvo
