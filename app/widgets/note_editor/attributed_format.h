#pragma once

#include "editor/attributed_text.h"

#include <QSyntaxHighlighter>
#include <QTextLayout>

#include <functional>

namespace tamvo::note_editor {

// The styled pieces of an attributed text: bold, italic, struck, code, link and mention formats over
// their ranges, each covering attribute changing the base format in turn.
QList<QTextLayout::FormatRange> attributedFormats(const editor::AttributedText& text, qreal baseSize);

// Draws a field's marks as layout formats only, so styling never touches the document's text, its
// undo history or its change signals. The text comes from the field's controller.
class AttributedHighlighter : public QSyntaxHighlighter {
public:
    AttributedHighlighter(QTextDocument* document, std::function<const editor::AttributedText&()> source, qreal baseSize);

protected:
    void highlightBlock(const QString& text) override;

private:
    std::function<const editor::AttributedText&()> _source;
    qreal _baseSize;
};

}  // namespace tamvo::note_editor
