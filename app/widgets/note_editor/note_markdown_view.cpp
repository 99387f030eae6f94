#include "widgets/note_editor/note_markdown_view.h"
#include "widgets/note_editor/rich_block_field.h"

#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "editor/grid_editing.h"
#include "widgets/note_editor/attributed_format.h"
#include "widgets/note_editor/block_styles.h"
#include "theme/canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo::note_editor {

using editor::BlockType;

namespace {

// One block's text, selectable, styled like the editor's field.
class ReadOnlyBody : public QTextBrowser {
public:
    ReadOnlyBody(const editor::AttributedText& text, const QFont& font, const QColor& ink, NoteMarkdownView* view)
        : _text(text.copy()), _view(view) {
        setFrameShape(QFrame::NoFrame);
        // Drawn on whatever box holds it (a tinted callout, a dark code box), in its type's ink.
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, ink);
        setPalette(pal);
        viewport()->setAutoFillBackground(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setOpenLinks(false);
        document()->setDocumentMargin(2);
        setFont(font);
        setPlainText(_text.plain);
        new AttributedHighlighter(document(), [this]() -> const editor::AttributedText& { return _text; },
                                  font.pointSizeF());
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

// Space below a row by its type.
int spaceBelow(BlockType t) {
    switch (t) {
    case BlockType::h1: return 12;
    case BlockType::h2: return 10;
    case BlockType::h3: return 8;
    case BlockType::bullet:
    case BlockType::numbered:
    case BlockType::todo: return 6;
    case BlockType::divider: return 16;
    case BlockType::table:
    case BlockType::columns: return 12;
    case BlockType::paragraph: return 8;
    default: return 10;
    }
}

}  // namespace

NoteMarkdownView::NoteMarkdownView(const QString& markdown, const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent), _blocks(editor::parseMarkdownToBlocks(markdown, title)) {
    _document = editor::documentTextDirection(_blocks);
    setLayoutDirection(_document);
    _rows.assign(_blocks.size(), nullptr);
    _heights.assign(_blocks.size(), -1);
    computeTops();
}

NoteMarkdownView::~NoteMarkdownView() {
    for (const QMetaObject::Connection& c : _scrolling) disconnect(c);
}

QWidget* NoteMarkdownView::buildRow(int index) {
    const editor::EditorBlock& b = _blocks[std::size_t(index)];
    auto* row = new QWidget(this);
    row->setLayoutDirection(editor::resolveBlockTextDirection(_blocks, index, _document));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, spaceAbove(b.type, index == 0 ? std::nullopt : std::optional(_blocks[std::size_t(index) - 1].type)), 0,
                             spaceBelow(b.type));
    // A list marker is set in the face of its line and as far down as the body sets that line, so
    // both share one baseline.
    const auto marker = [&](const QString& text, const QFont& face, QTextEdit* body) {
        auto* label = new QLabel(text, row);
        label->setFont(face);
        label->setFixedWidth(24);
        label->setAlignment(Qt::AlignTop | Qt::AlignRight);
        const auto align = [label, body] {
            label->setContentsMargins(0, std::max(0, firstLineBaseline(*body) - QFontMetrics(label->font()).ascent()), 0, 0);
        };
        align();
        // The body lays its text out again once it knows its width.
        connect(body->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, label, align);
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
        int columns = 0;
        for (const QStringList& r : rows) columns = std::max(columns, int(r.size()));
        if (rows.empty() || columns == 0) break;
        // The grid sits on the line colour with one pixel between cells, so thin lines separate
        // every cell and frame the table; the header row is tinted.
        auto* box = new QFrame(row);
        box->setObjectName(QStringLiteral("tableGrid"));
        box->setAutoFillBackground(true);
        QPalette lines = box->palette();
        lines.setColor(QPalette::Window, QColor::fromRgba(Canvas::line));
        box->setPalette(lines);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(1, 1, 1, 1);
        grid->setSpacing(1);
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < columns; ++c) {
                const QStringList& cells = rows[std::size_t(r)];
                auto* cell = new QLabel(c < cells.size() ? cells[c] : QString(), box);
                cell->setObjectName(r == 0 ? QStringLiteral("tableHeaderCell") : QStringLiteral("tableCell"));
                cell->setTextFormat(Qt::PlainText);
                cell->setContentsMargins(8, 5, 8, 5);
                cell->setAutoFillBackground(true);
                QPalette fill = cell->palette();
                QColor tint = QColor::fromRgba(Canvas::accent);
                tint.setAlphaF(0.08f);
                const QColor card = QColor::fromRgba(Canvas::card);
                fill.setColor(QPalette::Window, r == 0 ? QColor::fromRgbF(float(tint.redF() * 0.08 + card.redF() * 0.92),
                                                                         float(tint.greenF() * 0.08 + card.greenF() * 0.92),
                                                                         float(tint.blueF() * 0.08 + card.blueF() * 0.92))
                                                       : card);
                fill.setColor(QPalette::WindowText, QColor::fromRgba(Canvas::ink));
                cell->setPalette(fill);
                if (r == 0) {
                    QFont f = cell->font();
                    f.setBold(true);
                    cell->setFont(f);
                }
                grid->addWidget(cell, r, c);
            }
        line->addWidget(box, 1);
        break;
    }
    case BlockType::columns: {
        const QStringList lanes = b.columnMarkdowns.isEmpty() ? QStringList{QString(), QString()} : b.columnMarkdowns;
        for (const QString& lane : lanes) {
            auto* nested = new NoteMarkdownView(lane, std::nullopt, row);
            nested->setTextScale(_textScale);
            nested->setMakesEveryRow(_everyRow);
            connect(nested, &NoteMarkdownView::openNote, this, &NoteMarkdownView::openNote);
            line->addWidget(nested, 1, Qt::AlignTop);
        }
        break;
    }
    default: {
        // The faces, sizes and inks of the editor's fields, so a note reads the same in both.
        BlockTextStyle style = textStyleForBlock(b.type, b.checked);
        style.fontSize *= _textScale;
        editor::AttributedText text = b.inline_;
        if (b.type == BlockType::code) text.attrs.clear();
        auto* body = new ReadOnlyBody(text, style.font(), style.color.value_or(QColor::fromRgba(Canvas::ink)), this);
        body->setParent(row);
        if (b.type == BlockType::bullet) marker(QStringLiteral("•"), style.font(), body);
        if (b.type == BlockType::numbered)
            marker(QString::number(editor::numberedListOrdinal(_blocks, index)) + u'.', style.font(), body);
        if (b.type == BlockType::todo) marker(b.checked ? QStringLiteral("☑") : QStringLiteral("☐"), style.font(), body);
        if (b.type == BlockType::quote) marker(QStringLiteral("▍"), style.font(), body);
        if (b.type == BlockType::callout) {
            // A tinted rounded box holding the icon and the body.
            auto* box = new QFrame(row);
            box->setObjectName(QStringLiteral("calloutBox"));
            QColor tint = QColor::fromRgba(Canvas::accent);
            tint.setAlphaF(0.10f);
            box->setStyleSheet(QStringLiteral("#calloutBox{background:%1;border-radius:10px}").arg(tint.name(QColor::HexArgb)));
            auto* inner = new QHBoxLayout(box);
            inner->setContentsMargins(12, 10, 12, 10);
            inner->setSpacing(10);
            auto* icon = new QLabel(b.calloutIcon.value_or(QString::fromUtf8(editor::defaultCalloutIcon)), box);
            icon->setObjectName(QStringLiteral("calloutIcon"));
            icon->setTextFormat(Qt::PlainText);
            inner->addWidget(icon, 0, Qt::AlignTop);
            inner->addWidget(body, 1);
            line->addWidget(box, 1);
        } else if (b.type == BlockType::code) {
            // A dark rounded box: the language in small light text when there is one, then the code.
            auto* box = new QFrame(row);
            box->setObjectName(QStringLiteral("codeBox"));
            box->setStyleSheet(QStringLiteral("#codeBox{background:#1f1d1a;border-radius:10px}"));
            auto* inner = new QVBoxLayout(box);
            inner->setContentsMargins(14, 10, 14, 10);
            inner->setSpacing(4);
            if (b.codeLang && !b.codeLang->isEmpty()) {
                auto* language = new QLabel(*b.codeLang, box);
                language->setObjectName(QStringLiteral("codeLang"));
                language->setTextFormat(Qt::PlainText);
                QFont small = language->font();
                small.setPixelSize(11);
                language->setFont(small);
                QPalette light = language->palette();
                light.setColor(QPalette::WindowText, QColor(0xD8, 0xD2, 0xC4));
                language->setPalette(light);
                inner->addWidget(language);
            }
            inner->addWidget(body);
            line->addWidget(box, 1);
        } else {
            line->addWidget(body, 1);
        }
        break;
    }
    }
    return row;
}

int NoteMarkdownView::heightOf(int index) const {
    if (const int h = _heights[std::size_t(index)]; h >= 0) return h;
    const BlockType t = _blocks[std::size_t(index)].type;
    const int above = spaceAbove(t, index == 0 ? std::nullopt : std::optional(_blocks[std::size_t(index) - 1].type));
    const int content = t == BlockType::divider ? 4 : t == BlockType::table ? 90 : t == BlockType::columns ? 60
                                                                                                         : int(sizeOf(t) * 1.8) + 8;
    return above + content + spaceBelow(t);
}

void NoteMarkdownView::computeTops() {
    _tops.resize(_blocks.size() + 1);
    int y = 0;
    for (std::size_t i = 0; i < _blocks.size(); ++i) {
        _tops[i] = y;
        y += heightOf(int(i));
    }
    _tops[_blocks.size()] = y;
}

void NoteMarkdownView::setTextScale(qreal scale) {
    _textScale = scale > 0 ? scale : 1;
}

void NoteMarkdownView::setMakesEveryRow(bool every) {
    _everyRow = every;
    if (isVisible()) placeRows();
}

QSize NoteMarkdownView::sizeHint() const { return {QWidget::sizeHint().width(), _tops.back()}; }

QSize NoteMarkdownView::minimumSizeHint() const { return {0, _tops.back()}; }

bool NoteMarkdownView::event(QEvent* event) {
    // A row asks for another height: the rows below move.
    if (event->type() == QEvent::LayoutRequest) placeRows();
    return QWidget::event(event);
}

void NoteMarkdownView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchScrolling();
    placeRows();
}

void NoteMarkdownView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

// Every scroll area around the view moves it in its window: the part in sight is looked at again.
void NoteMarkdownView::watchScrolling() {
    for (const QMetaObject::Connection& c : _scrolling) disconnect(c);
    _scrolling.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                _scrolling.push_back(connect(bar, &QScrollBar::valueChanged, this, [this] { placeRows(); }));
}

void NoteMarkdownView::placeRows() {
    if (_laying || !isVisible()) return;
    _laying = true;
    const int n = int(_blocks.size());
    const int oldTotal = _tops.back();
    const QRect seen = _everyRow ? rect() : visibleRegion().boundingRect();
    const int view = std::max(seen.height(), window()->height());
    bool changed = false;
    if (!seen.isEmpty()) {
        const int from = seen.top() - view / 2;
        const int to = seen.bottom() + view / 2;
        int i = std::max(int(std::upper_bound(_tops.begin(), _tops.begin() + n, from) - _tops.begin()) - 1, 0);
        for (; i < n && _tops[std::size_t(i)] < to; ++i) {
            QWidget*& row = _rows[std::size_t(i)];
            if (!row) {
                row = buildRow(i);
                row->setGeometry(0, _tops[std::size_t(i)], width(), heightOf(i));
                row->show();
            } else if (row->width() != width()) {
                row->setGeometry(0, _tops[std::size_t(i)], width(), row->height());
            }
            const int h = row->hasHeightForWidth() ? row->heightForWidth(width()) : row->sizeHint().height();
            if (h != heightOf(i)) {
                _heights[std::size_t(i)] = h;
                changed = true;
                computeTops();
            }
        }
    }
    // Rows far from the part in sight go; the rest sit at their tops.
    for (int i = 0; i < n; ++i) {
        QWidget*& row = _rows[std::size_t(i)];
        if (!row) continue;
        const bool near = !seen.isEmpty() && _tops[std::size_t(i + 1)] > seen.top() - 2 * view &&
                          _tops[std::size_t(i)] < seen.bottom() + 2 * view;
        if (!near && !row->isAncestorOf(QApplication::focusWidget())) {
            row->hide();
            row->deleteLater();
            row = nullptr;
            continue;
        }
        row->setGeometry(0, _tops[std::size_t(i)], width(), heightOf(i));
    }
    _laying = false;
    if (changed || _tops.back() != oldTotal) updateGeometry();
}

}  // namespace tamvo::note_editor
