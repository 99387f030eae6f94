#include "widgets/note_editor/overlay_estimates.h"

#include "editor/overlay_placement.h"
#include "platform/text_direction.h"
#include "widgets/note_editor/block_styles.h"

#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace tamvo::note_editor {

namespace {

// The block's text laid out in its measuring style, every line one line height below the last.
struct MeasuredText {
    std::unique_ptr<QTextLayout> layout;
    qreal lineHeight = 22.5;

    MeasuredText(const FieldMeasure& field, qreal maxWidth) {
        const BlockTextStyle style = styleForBlockType(field.type);
        lineHeight = style.lineHeight();
        QString text = field.text;
        text.replace(u'\n', QChar(QChar::LineSeparator));
        layout = std::make_unique<QTextLayout>(text, style.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Lines start at the field's start edge: the right one for right-to-left text.
        const bool rtl = isRtlText(field.text);
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        option.setAlignment(Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (int i = 0;; ++i) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(maxWidth);
            line.setPosition(QPointF(0, i * lineHeight));
        }
        layout->endLayout();
    }

    // The caret's top-left corner at a position of the text.
    QPointF caretAt(int position) const {
        QTextLine line = layout->lineForTextPosition(position);
        if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
        if (!line.isValid()) return {0, 0};
        return {line.cursorToX(position), line.y()};
    }
};

}  // namespace

QPointF estimateCaretOffset(editor::MenuKind kind, const std::optional<FieldMeasure>& field, qreal windowHeight) {
    if (!field || field->size.width() <= 0) return editor::menuFallbackOffset;
    const int length = int(field->text.size());
    const int caret = field->selection.isValid() ? std::clamp(field->selection.extent, 0, length) : length;
    const MeasuredText measured(*field, std::max(field->size.width() - 8, 1.0));
    const QPointF at = measured.caretAt(caret);
    editor::CaretMeasure m;
    m.caret = at;
    m.lineHeight = measured.lineHeight;
    m.fieldWidth = field->size.width();
    m.rightToLeft = isRtlText(field->text);
    m.lineTopInWindow = field->inWindow.y() + at.y();
    m.windowHeight = windowHeight;
    return field->inRow + editor::menuOffset(kind, m);
}

std::optional<QPointF> estimateSelectionToolbarPosition(const std::optional<FieldMeasure>& field,
                                                        const std::optional<editor::TextSelection>& active,
                                                        const std::optional<EditorMeasure>& editorArea) {
    if (!field) return std::nullopt;
    editor::TextSelection range = active.value_or(field->selection);
    if (!range.isValid() || range.isCollapsed()) return std::nullopt;
    if (field->size.width() <= 0 || !editorArea || editorArea->size.width() <= 0) return std::nullopt;
    const int length = int(field->text.size());
    const int start = std::clamp(range.start(), 0, length);
    const int end = std::clamp(range.end(), 0, length);
    const MeasuredText measured(*field, std::max(field->size.width(), 1.0));
    // The boxes the range covers, one per line it touches.
    qreal left = 0, right = 0, top = 0;
    bool any = false;
    for (int i = 0; i < measured.layout->lineCount(); ++i) {
        const QTextLine line = measured.layout->lineAt(i);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const qreal a = line.cursorToX(from);
        const qreal b = line.cursorToX(to);
        const qreal l = std::min(a, b), r = std::max(a, b);
        if (!any) {
            left = l;
            right = r;
            top = line.y();
            any = true;
        } else {
            left = std::min(left, l);
            right = std::max(right, r);
            top = std::min(top, line.y());
        }
    }
    const QPointF anchorInField = any ? QPointF((left + right) / 2, top) : measured.caretAt(start);
    const QPointF anchor = anchorInField + field->inWindow - editorArea->inWindow;
    return editor::selectionToolbarPosition(anchor, editorArea->size.width(), measured.lineHeight);
}

}  // namespace tamvo::note_editor
