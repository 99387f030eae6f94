#include "widgets/note_editor/attributed_format.h"

#include "theme/canvas.h"

#include <QFontDatabase>
#include <QTextBlock>

#include <algorithm>

namespace tamvo::note_editor {

using editor::InlineAttrKind;

QList<QTextLayout::FormatRange> attributedFormats(const editor::AttributedText& text, qreal baseSize) {
    QList<QTextLayout::FormatRange> out;
    const int n = text.length();
    if (n == 0 || text.attrs.empty()) return out;
    std::vector<int> bounds{0, n};
    for (const editor::InlineAttr& a : text.attrs) {
        bounds.push_back(std::clamp(a.start, 0, n));
        bounds.push_back(std::clamp(a.end, 0, n));
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    const QColor accent = QColor::fromRgba(Canvas::accent);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int a = bounds[i], b = bounds[i + 1];
        QTextCharFormat f;
        bool any = false;
        for (const editor::InlineAttr& r : text.attrs) {
            if (r.start > a || r.end < b) continue;
            any = true;
            switch (r.kind) {
            case InlineAttrKind::bold: f.setFontWeight(700); break;
            case InlineAttrKind::italic: f.setFontItalic(true); break;
            case InlineAttrKind::strike: f.setFontStrikeOut(true); break;
            case InlineAttrKind::code: {
                f.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
                f.setFontPointSize((baseSize > 0 ? baseSize : 15) * 0.92);
                QColor ink = QColor::fromRgba(Canvas::ink);
                ink.setAlphaF(0.08f);
                f.setBackground(ink);
                break;
            }
            case InlineAttrKind::link:
                f.setForeground(accent);
                f.setFontUnderline(true);
                break;
            case InlineAttrKind::mention: {
                f.setForeground(accent);
                f.setFontWeight(700);
                QColor tint = accent;
                tint.setAlphaF(0.18f);
                f.setBackground(tint);
                f.setFontUnderline(true);
                f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                f.setFontLetterSpacing(0.1);
                break;
            }
            }
        }
        if (any) out.append(QTextLayout::FormatRange{a, b - a, f});
    }
    return out;
}

AttributedHighlighter::AttributedHighlighter(QTextDocument* document,
                                             std::function<const editor::AttributedText&()> source, qreal baseSize)
    : QSyntaxHighlighter(document), _source(std::move(source)), _baseSize(baseSize) {}

void AttributedHighlighter::highlightBlock(const QString& text) {
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    for (const QTextLayout::FormatRange& r : attributedFormats(_source(), _baseSize)) {
        const int s = std::max(r.start, blockStart);
        const int e = std::min(r.start + r.length, blockEnd);
        if (s < e) setFormat(s - blockStart, e - s, r.format);
    }
}

}  // namespace tamvo::note_editor
