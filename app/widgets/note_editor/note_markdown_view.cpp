#include "widgets/note_editor/note_markdown_view.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "editor/grid_editing.h"
#include "widgets/note_editor/attributed_format.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tamvo::note_editor {

using editor::BlockType;

namespace {

// One block's text, selectable, styled like the editor's field.
class ReadOnlyBody : public QTextBrowser {
public:
    ReadOnlyBody(const editor::AttributedText& text, qreal size, NoteMarkdownView* view)
        : _text(text.copy()), _view(view) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setOpenLinks(false);
        document()->setDocumentMargin(2);
        QFont f = font();
        f.setPointSizeF(size);
        setFont(f);
        setPlainText(_text.plain);
        new AttributedHighlighter(document(), [this]() -> const editor::AttributedText& { return _text; }, size);
        setFixedHeight(int(document()->size().height()) + 2);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTextBrowser::resizeEvent(e);
        setFixedHeight(int(document()->size().height()) + 2);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QTextBrowser::mouseReleaseEvent(e);
        const int offset = cursorForPosition(e->position().toPoint()).position();
        if (const auto m = _text.mentionAtOffset(offset); m && textCursor().anchor() == textCursor().position())
            emit _view->openNote(m->noteId.value_or(QString()));
    }

private:
    editor::AttributedText _text;
    NoteMarkdownView* _view;
};

qreal sizeOf(BlockType t) {
    return t == BlockType::h1 ? 28 : t == BlockType::h2 ? 22 : t == BlockType::h3 ? 17 : 15;
}

// Space above a row by its type and the type of the row before it.
int spaceAbove(BlockType t, std::optional<BlockType> before) {
    const bool afterHeading = before && (*before == BlockType::h1 || *before == BlockType::h2 || *before == BlockType::h3);
    const bool afterList = before && (*before == BlockType::bullet || *before == BlockType::numbered || *before == BlockType::todo);
    switch (t) {
    case BlockType::paragraph: return afterHeading ? 4 : 8;
    case BlockType::h1: return before ? 22 : 2;
    case BlockType::h2: return before ? 20 : 2;
    case BlockType::h3: return before ? 16 : 2;
    case BlockType::bullet:
    case BlockType::numbered:
    case BlockType::todo: return afterList ? 6 : afterHeading ? 4 : 10;
    case BlockType::divider: return 16;
    case BlockType::table:
    case BlockType::columns: return 12;
    default: return 10;
    }
}

}  // namespace

NoteMarkdownView::NoteMarkdownView(const QString& markdown, const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent) {
    const std::vector<editor::EditorBlock> blocks = editor::parseMarkdownToBlocks(markdown, title);
    const Qt::LayoutDirection document = editor::documentTextDirection(blocks);
    setLayoutDirection(document);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const editor::EditorBlock& b = blocks[i];
        column->addSpacing(spaceAbove(b.type, i == 0 ? std::nullopt : std::optional(blocks[i - 1].type)));
        auto* row = new QWidget(this);
        row->setLayoutDirection(editor::resolveBlockTextDirection(blocks, int(i), document));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const auto marker = [&](const QString& text) {
            auto* label = new QLabel(text, row);
            label->setFixedWidth(24);
            label->setAlignment(Qt::AlignTop | Qt::AlignRight);
            line->addWidget(label, 0, Qt::AlignTop);
        };
        switch (b.type) {
        case BlockType::divider: {
            auto* rule = new QFrame(row);
            rule->setFrameShape(QFrame::HLine);
            line->addWidget(rule);
            break;
        }
        case BlockType::table: {
            const editor::TableRows rows = editor::normalizeTableRows(b);
            auto* grid = new QGridLayout;
            for (int r = 0; r < int(rows.size()); ++r)
                for (int c = 0; c < rows[std::size_t(r)].size(); ++c) {
                    auto* cell = new QLabel(rows[std::size_t(r)][c], row);
                    cell->setTextFormat(Qt::PlainText);
                    if (r == 0) {
                        QFont f = cell->font();
                        f.setBold(true);
                        cell->setFont(f);
                    }
                    grid->addWidget(cell, r, c);
                }
            line->addLayout(grid);
            break;
        }
        case BlockType::columns: {
            const QStringList lanes = b.columnMarkdowns.isEmpty() ? QStringList{QString(), QString()} : b.columnMarkdowns;
            for (const QString& lane : lanes) {
                auto* nested = new NoteMarkdownView(lane, std::nullopt, row);
                connect(nested, &NoteMarkdownView::openNote, this, &NoteMarkdownView::openNote);
                line->addWidget(nested, 1, Qt::AlignTop);
            }
            break;
        }
        default: {
            if (b.type == BlockType::bullet) marker(QStringLiteral("•"));
            if (b.type == BlockType::numbered) marker(QString::number(editor::numberedListOrdinal(blocks, int(i))) + u'.');
            if (b.type == BlockType::todo) marker(b.checked ? QStringLiteral("☑") : QStringLiteral("☐"));
            if (b.type == BlockType::quote) marker(QStringLiteral("▍"));
            if (b.type == BlockType::callout) marker(b.calloutIcon.value_or(QString::fromUtf8(editor::defaultCalloutIcon)));
            editor::AttributedText text = b.inline_;
            if (b.type == BlockType::code) text.attrs.clear();
            auto* body = new ReadOnlyBody(text, sizeOf(b.type), this);
            body->setParent(row);
            QFont f = body->font();
            f.setBold(b.type == BlockType::h1 || b.type == BlockType::h2 || b.type == BlockType::h3);
            f.setItalic(b.type == BlockType::quote);
            f.setStrikeOut(b.type == BlockType::todo && b.checked);
            if (b.type == BlockType::code) f.setFamily(QStringLiteral("monospace"));
            body->setFont(f);
            if (b.type == BlockType::code && b.codeLang && !b.codeLang->isEmpty()) {
                auto* box = new QVBoxLayout;
                box->addWidget(new QLabel(*b.codeLang, row));
                box->addWidget(body);
                line->addLayout(box, 1);
            } else {
                line->addWidget(body, 1);
            }
            break;
        }
        }
        column->addWidget(row);
        column->addSpacing(b.type == BlockType::divider ? 16 : b.type <= BlockType::h3 && b.type != BlockType::paragraph
                                                                 ? (b.type == BlockType::h1 ? 12 : b.type == BlockType::h2 ? 10 : 8)
                                                             : b.type == BlockType::table || b.type == BlockType::columns ? 12
                                                             : b.type >= BlockType::quote ? 10
                                                             : b.type >= BlockType::bullet ? 6
                                                                                           : 8);
    }
    column->addStretch();
}

}  // namespace tamvo::note_editor
