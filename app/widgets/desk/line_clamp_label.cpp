#include "widgets/desk/line_clamp_label.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>

namespace tamvo {

LineClampLabel::LineClampLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent), _maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QStringList LineClampLabel::linesFor(int width) const {
    const QFontMetrics metrics = fontMetrics();
    // One paragraph: line breaks in the text read as blanks, as a cut-down preview does.
    QString flat = text();
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (width <= 0) return {flat};
    QStringList lines;
    QTextLayout layout(flat, font());
    layout.beginLayout();
    while (lines.size() < _maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == _maxLines - 1) {
            lines << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList LineClampLabel::visibleLines() const { return linesFor(contentsRect().width()); }

QSize LineClampLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()), heightForWidth(contentsRect().width())};
}

QSize LineClampLabel::minimumSizeHint() const { return {0, heightForWidth(contentsRect().width())}; }

void LineClampLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A new width may change the number of lines, and so the height.
    if (height() != heightForWidth(contentsRect().width())) updateGeometry();
}

int LineClampLabel::heightForWidth(int width) const {
    return static_cast<int>(std::max<qsizetype>(1, linesFor(width).size())) * fontMetrics().lineSpacing();
}

void LineClampLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    int y = area.top();
    for (const QString& line : visibleLines()) {
        painter.drawText(QRect(area.left(), y, area.width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += fontMetrics().lineSpacing();
    }
}

}  // namespace tamvo
