#include "screens/settings/dictionary_page.h"

#include "native/session_controller.h"
#include "screens/boards/board_failure.h"
#include "screens/settings/dictionary_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* boldLabel(const QString& text, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Canvas::sansFont({.fontSize = size, .fontWeight = 700}).font);
    return label;
}

// Parameters by value: the coroutine outlives the call that started it.
QCoro::Task<bool> confirmDeletion(QPointer<QWidget> context, QString name) {
    if (!context) co_return false;
    QWidget* parent = context;
    const bool confirmed = co_await confirmDeleteSettingsItem(parent, name);
    co_return confirmed;
}

}  // namespace

DictionaryPage::DictionaryPage(SessionController* session, SettingsStatusSetter status, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dictionaryPage"));
    auto client = session ? session->client() : nullptr;
    _state = new DictionaryState(
        client, std::move(status),
        [self = QPointer<QWidget>(this)](QString name) { return confirmDeletion(self, std::move(name)); },
        this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(12);
    column->addWidget(new SettingsPageHeader(
        QStringLiteral("Dictionary"),
        QStringLiteral("Canonical spellings of people, products, and jargon. Used when Tamvo hears you — not the same as Memory."),
        nullptr, this));
    // Until the pane has the account's terms, a stand-in holds the place of all below.
    _body = std::make_unique<SettingsPaneBody>(column, QStringLiteral("dictionary"), settingsRetry(_state));
    auto* outer = column;
    column = _body->column();

    // The editor card keeps its fields across refreshes; only its texts and buttons change.
    _editor = new QWidget;
    auto* editor = new QVBoxLayout(_editor);
    editor->setContentsMargins(16, 14, 16, 14);
    auto* title = boldLabel(QString(), 15, _editor);
    title->setObjectName(QStringLiteral("dictionaryEditorTitle"));
    editor->addWidget(title);
    auto* fields = new QHBoxLayout;
    _term = new DeskField(QStringLiteral("Kubernetes"), QStringLiteral("Term"), 1, _editor);
    _hint = new DeskField(QStringLiteral("Optional. Product name, partner, …"), QStringLiteral("Hint"), 1, _editor);
    fields->addWidget(_term, 1);
    fields->addWidget(_hint, 1);
    editor->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    auto* save = new PrimaryButton(QString(), _editor);
    save->setObjectName(QStringLiteral("dictionarySave"));
    auto* cancel = new QuietButton(QStringLiteral("Cancel"), _editor);
    cancel->setObjectName(QStringLiteral("dictionaryCancel"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    editor->addLayout(buttons);
    column->addWidget(new AppCard(_editor, this));

    auto* listBody = new QWidget;
    _listColumn = new QVBoxLayout(listBody);
    _listColumn->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new AppCard(listBody, this));
    outer->addStretch(1);

    connect(_term, &DeskField::textChanged, this, [this](const QString& text) { _state->setTermText(text); });
    connect(_hint, &DeskField::textChanged, this, [this](const QString& text) { _state->setHintText(text); });
    connect(save, &PrimaryButton::clicked, this, [this] { startSettingsAction(_state->save()); });
    connect(cancel, &QuietButton::clicked, this, [this] {
        if (!_state->busy()) _state->cancelEdit();
    });
    connect(_state, &DictionaryState::changed, this, &DictionaryPage::refresh);
    reloadOnSyncRecovery(this, [state = QPointer<DictionaryState>(_state)] {
        if (state) state->reloadAfterFailure();
    });
    refresh();
    startSettingsAction(_state->load());
}

DictionaryPage::~DictionaryPage() { _state->dispose(); }

void DictionaryPage::refresh() {
    const bool busy = _state->busy();
    _body->update(_state->loadStatus());
    _editor->findChild<QLabel*>(QStringLiteral("dictionaryEditorTitle"))
        ->setText(_state->editing() ? QStringLiteral("Edit term") : QStringLiteral("Add a term"));
    if (_term->text() != _state->termText()) _term->setText(_state->termText());
    if (_hint->text() != _state->hintText()) _hint->setText(_state->hintText());
    auto* save = _editor->findChild<PrimaryButton*>(QStringLiteral("dictionarySave"));
    save->setText(busy ? QStringLiteral("Saving…") : _state->editing() ? QStringLiteral("Update term") : QStringLiteral("Save term"));
    save->setEnabled(!busy);
    auto* cancel = _editor->findChild<QuietButton*>(QStringLiteral("dictionaryCancel"));
    cancel->setVisible(_state->editing());
    cancel->setEnabled(!busy);

    if (_list) {
        // A row's own click may be running: the old list goes later, out of the card now.
        _list->hide();
        _list->setParent(nullptr);
        _list->deleteLater();
    }
    _list = new QWidget;
    auto* rows = new QVBoxLayout(_list);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* heading = boldLabel(_state->listHeading(), 14, _list);
    heading->setObjectName(QStringLiteral("dictionaryHeading"));
    rows->addWidget(heading);
    if (_state->terms().empty()) {
        auto* hint = new QLabel(QStringLiteral("Add a name Tamvo should keep."), _list);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
        rows->addWidget(hint);
    }
    for (const DictionaryTerm& term : _state->terms()) {
        auto* row = new QWidget(_list);
        row->setObjectName(QStringLiteral("dictionaryRow"));
        row->setProperty("termId", term.id);
        // The keyboard finds the row's own button again when the list is drawn anew.
        row->setProperty("focusKey", QStringLiteral("term:") + term.id);
        const bool edited = _state->editedId() == term.id;
        row->setProperty("edited", edited);
        if (edited) {
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(QStringLiteral("#dictionaryRow { background: %1; border-radius: 8px; }")
                                   .arg(deskpaint::css(deskpaint::faded(Canvas::accent, 0.12))));
        }
        auto* line = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        texts->addWidget(boldLabel(term.term, 13.5, row));
        if (!term.hint.isEmpty()) {
            auto* hint = new QLabel(term.hint, row);
            hint->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
            texts->addWidget(hint);
        }
        line->addLayout(texts, 1);
        auto* edit = new QuietButton(QStringLiteral("Edit"), row);
        auto* remove = new QuietButton(QStringLiteral("Delete"), QIcon(), true, row);
        // Every row has them: a screen reader says whose they are.
        edit->setAccessibleDescription(term.term);
        remove->setAccessibleDescription(term.term);
        edit->setEnabled(!busy);
        remove->setEnabled(!busy);
        connect(edit, &QuietButton::clicked, this, [this, term] { _state->edit(term); }, Qt::QueuedConnection);
        connect(remove, &QuietButton::clicked, this, [this, term] { startSettingsAction(_state->remove(term)); },
                Qt::QueuedConnection);
        line->addWidget(edit);
        line->addWidget(remove);
        rows->addWidget(row);
    }
    _listColumn->addWidget(_list);
}

}  // namespace tamvo
