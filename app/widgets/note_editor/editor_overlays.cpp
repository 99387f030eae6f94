#include "widgets/note_editor/editor_overlays.h"

#include "theme/canvas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace tamvo::note_editor {

MenuOverlay::MenuOverlay(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("noteMenuOverlay"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(0);
    _top = new QVBoxLayout;
    _top->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(_top);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _list = new QWidget(_scroll);
    _rows = new QVBoxLayout(_list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    _scroll->setWidget(_list);
    outer->addWidget(_scroll);
}

void MenuOverlay::show(const editor::BlockEditorController& editor) {
    for (QLayout* layout : {static_cast<QLayout*>(_top), static_cast<QLayout*>(_rows)}) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // A row may be the sender of the event that rebuilds: it goes after the event.
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    const bool slash = editor.menu() && editor.menu()->kind == editor::MenuKind::slash;
    QStringList titles;
    if (slash) {
        for (const editor::SlashMenuItem& item : editor.slashEntries()) titles.append(item.title + u'\n' + item.description);
    } else {
        _top->addWidget(new QLabel(QStringLiteral("Link to page"), this));
        for (const editor::MentionPage& page : editor.mentionEntries())
            titles.append((page.icon.isEmpty() ? QString() : page.icon + u' ') +
                          (page.title.isEmpty() ? QStringLiteral("Untitled") : page.title));
    }
    if (titles.isEmpty())
        _top->addWidget(new QLabel(slash ? QStringLiteral("No matching blocks") : QStringLiteral("No pages match"), this));
    for (int i = 0; i < _top->count(); ++i)
        if (QWidget* w = _top->itemAt(i)->widget()) w->show();
    const int rowHeight = slash ? 46 : 38;
    QPushButton* highlighted = nullptr;
    for (int i = 0; i < titles.size(); ++i) {
        auto* row = new QPushButton(titles[i], _list);
        row->setFlat(i != editor.menuIndex());
        row->setAccessibleName(titles[i].section(u'\n', 0, 0));
        row->setFocusPolicy(Qt::NoFocus);
        row->setFixedHeight(rowHeight);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 0 8px;"));
        connect(row, &QPushButton::clicked, this, [this, i] {
            if (onChoose) onChoose(i);
        });
        _rows->addWidget(row);
        row->show();
        if (i == editor.menuIndex()) highlighted = row;
    }
    _scroll->setVisible(!titles.isEmpty());
    setFixedWidth(slash ? 280 : 300);
    const int cardMax = slash ? 320 : 280;
    _top->activate();
    const int topHeight = _top->sizeHint().height();
    // The rows keep their height; as many as fit are shown and the rest scroll.
    const int listHeight = std::min(int(titles.size()) * rowHeight, cardMax - 12 - topHeight);
    _list->setFixedHeight(int(titles.size()) * rowHeight);
    _scroll->setFixedHeight(std::max(listHeight, 0));
    setFixedHeight(12 + topHeight + (titles.isEmpty() ? 0 : std::max(listHeight, 0)));
    QFrame::show();
    raise();
    if (highlighted) {
        _rows->activate();
        _scroll->ensureWidgetVisible(highlighted, 0, 0);
    }
}

SelectionToolbar::SelectionToolbar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("noteSelectionToolbar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    _formatRow = new QWidget(this);
    auto* format = new QHBoxLayout(_formatRow);
    format->setContentsMargins(0, 0, 0, 0);
    const struct {
        editor::InlineAttrKind kind;
        editor::SelectionFormat action;
        const char* label;
        const char* tip;
    } buttons[] = {{editor::InlineAttrKind::bold, editor::SelectionFormat::bold, "B", "Bold (Ctrl+B)"},
                   {editor::InlineAttrKind::italic, editor::SelectionFormat::italic, "I", "Italic (Ctrl+I)"},
                   {editor::InlineAttrKind::strike, editor::SelectionFormat::strike, "S", "Strikethrough"},
                   {editor::InlineAttrKind::code, editor::SelectionFormat::code, "</>", "Inline code"}};
    for (const auto& b : buttons) {
        auto* button = new QToolButton(_formatRow);
        button->setText(QString::fromLatin1(b.label));
        button->setToolTip(QString::fromLatin1(b.tip));
        button->setAccessibleName(QString::fromLatin1(b.tip));
        button->setCheckable(true);
        button->setFixedSize(30, 30);
        button->setFocusPolicy(Qt::NoFocus);
        const editor::SelectionFormat action = b.action;
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (onFormat) onFormat(action, QString());
        });
        format->addWidget(button);
        _buttons[b.kind] = button;
    }
    auto* link = new QToolButton(_formatRow);
    link->setText(QStringLiteral("Link"));
    link->setToolTip(QStringLiteral("Add link"));
    link->setAccessibleName(QStringLiteral("Add link"));
    link->setCheckable(true);
    link->setFixedHeight(30);
    link->setFocusPolicy(Qt::NoFocus);
    _buttons[editor::InlineAttrKind::link] = link;
    connect(link, &QToolButton::clicked, this, [this] { setLinkMode(true); });
    format->addWidget(link);
    auto* mention = new QPushButton(QStringLiteral("Note"), _formatRow);
    mention->setToolTip(QStringLiteral("Mention note (@)"));
    mention->setAccessibleName(QStringLiteral("Mention note (@)"));
    mention->setFocusPolicy(Qt::NoFocus);
    connect(mention, &QPushButton::clicked, this, [this] {
        if (onMention) onMention();
    });
    format->addWidget(mention);
    outer->addWidget(_formatRow);

    _linkRow = new QWidget(this);
    auto* linkLayout = new QHBoxLayout(_linkRow);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    _url = new QLineEdit(_linkRow);
    _url->setPlaceholderText(QStringLiteral("https://…"));
    _url->setAccessibleName(QStringLiteral("Link address"));
    _url->setFixedSize(176, 30);
    connect(_url, &QLineEdit::returnPressed, this, [this] { applyLink(); });
    auto* apply = new QPushButton(QStringLiteral("Apply"), _linkRow);
    connect(apply, &QPushButton::clicked, this, [this] { applyLink(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), _linkRow);
    connect(cancel, &QPushButton::clicked, this, [this] {
        setLinkMode(false);
        _url->setText(QString());
    });
    linkLayout->addWidget(_url);
    linkLayout->addWidget(apply);
    linkLayout->addWidget(cancel);
    outer->addWidget(_linkRow);
    _linkRow->hide();
}

void SelectionToolbar::update(const std::set<editor::InlineAttrKind>& active, bool openInLinkMode,
                              const std::optional<QString>& linkUrl) {
    for (auto& [kind, button] : _buttons) button->setChecked(active.count(kind) > 0);
    if (openInLinkMode && (!_wasLinkMode || _linkRow->isVisible())) {
        setLinkMode(true);
        // A refresh while the row is open shows the selection's address, but never over what the
        // user has begun to type into the field.
        if (!_url->isModified()) _url->setText(linkUrl.value_or(QString()));
    }
    _wasLinkMode = openInLinkMode;
    adjustSize();
}

void SelectionToolbar::setLinkMode(bool on) {
    _formatRow->setVisible(!on);
    _linkRow->setVisible(on);
    if (on) {
        if (isVisible()) _url->setFocus();
        else _focusUrlOnShow = true;
    } else {
        _focusUrlOnShow = false;
    }
    adjustSize();
}

void SelectionToolbar::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (_focusUrlOnShow && _linkRow->isVisible()) _url->setFocus();
    _focusUrlOnShow = false;
}

void SelectionToolbar::applyLink() {
    const QString url = editor::normalizeLinkInput(_url->text());
    if (onFormat) onFormat(editor::SelectionFormat::link, url);
    setLinkMode(false);
    _url->setText(QString());
}

}  // namespace tamvo::note_editor
