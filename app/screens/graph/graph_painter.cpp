#include "screens/graph/graph_painter.h"

#include "theme/canvas.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tamvo {

bool GraphPainter::highlighted(const GraphEdge& edge, const std::optional<QString>& hoveredId,
                               const std::optional<QString>& selectedId) {
    if (hoveredId && (*hoveredId == edge.source || *hoveredId == edge.target)) return true;
    return selectedId && (*selectedId == edge.source || *selectedId == edge.target);
}

QString GraphPainter::nodeLabel(const GraphNode& node) {
    return node.title.isEmpty() ? QStringLiteral("Untitled") : node.title;
}

void GraphPainter::paintEdges(QPainter& painter, const Inputs& in) {
    if (!in.layout || !in.edges) return;
    QColor faint = QColor::fromRgba(Canvas::accent);
    faint.setAlphaF(0.25);
    const QPen normal(faint, 1);
    const QPen strong(QColor::fromRgba(Canvas::accent), 2.2);
    // Thin links in one batch, highlighted ones over them.
    std::vector<QLineF> thin;
    std::vector<QLineF> thick;
    thin.reserve(in.edges->size());
    for (const GraphEdge& edge : *in.edges) {
        const GraphNodePos* s = in.layout->find(edge.source);
        const GraphNodePos* t = in.layout->find(edge.target);
        if (!s || !t) continue;
        (highlighted(edge, in.hoveredId, in.selectedId) ? thick : thin).emplace_back(s->x, s->y, t->x, t->y);
    }
    painter.setPen(normal);
    if (!thin.empty()) painter.drawLines(thin.data(), int(thin.size()));
    painter.setPen(strong);
    if (!thick.empty()) painter.drawLines(thick.data(), int(thick.size()));
}

GraphPainter::GraphPainter() {
    _labelFont = Canvas::sansFont({.fontSize = 11}).font;
    _labelFont.setPixelSize(11);
    _boldFont = _labelFont;
    _boldFont.setBold(true);
    _glyphFont = _labelFont;
    _glyphFont.setPixelSize(18);
}

const QStaticText& GraphPainter::label(const GraphNode& node, bool bold) {
    QHash<QString, QStaticText>& cache = bold ? _boldLabels : _labels;
    const QString key = node.id + QLatin1Char('\n') + node.title;
    auto found = cache.find(key);
    if (found != cache.end()) return *found;
    const QFont& font = bold ? _boldFont : _labelFont;
    QStaticText text(QFontMetricsF(font).elidedText(nodeLabel(node), Qt::ElideRight, kLabelWidth));
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), font);
    return *cache.insert(key, text);
}

const QStaticText& GraphPainter::glyph(const QString& icon) {
    auto found = _glyphs.find(icon);
    if (found != _glyphs.end()) return *found;
    // A note without an icon of its own shows the note glyph.
    QStaticText text(icon.isEmpty() ? QStringLiteral("📄") : icon);
    text.setTextFormat(Qt::PlainText);
    text.setPerformanceHint(QStaticText::AggressiveCaching);
    text.prepare(QTransform(), _glyphFont);
    return *_glyphs.insert(icon, text);
}

void GraphPainter::paintNodes(QPainter& painter, const Inputs& in) {
    if (!in.layout) return;
    const QColor accent = QColor::fromRgba(Canvas::accent);
    const QColor card = QColor::fromRgba(Canvas::card);
    const QColor ink = QColor::fromRgba(Canvas::ink);
    const QPen thinBorder(accent, 1.2);
    const QPen thickBorder(accent, 2.5);
    const double r = kNodeDiameter / 2;
    // Circles first, then every glyph and label, so that the pen and font change twice per frame
    // rather than per note; markers never overlap their own labels.
    painter.setPen(thinBorder);
    painter.setBrush(card);
    for (const GraphNodePos& pos : in.layout->positions()) {
        const bool marked = in.hoveredId == pos.node.id || in.selectedId == pos.node.id;
        if (marked) continue;
        painter.drawEllipse(QPointF(pos.x, pos.y), r, r);
    }
    for (const std::optional<QString>& id : {in.selectedId, in.hoveredId}) {
        if (!id) continue;
        if (const GraphNodePos* pos = in.layout->find(*id)) {
            painter.setPen(thickBorder);
            painter.setBrush(in.selectedId == pos->node.id ? accent : card);
            painter.drawEllipse(QPointF(pos->x, pos->y), r, r);
        }
    }
    painter.setPen(ink);
    painter.setFont(_glyphFont);
    for (const GraphNodePos& pos : in.layout->positions()) {
        const QStaticText& g = glyph(pos.node.icon);
        const QSizeF size = g.size();
        painter.drawStaticText(QPointF(pos.x - size.width() / 2, pos.y - size.height() / 2), g);
    }
    painter.setFont(_labelFont);
    for (const GraphNodePos& pos : in.layout->positions()) {
        const bool hovered = in.hoveredId == pos.node.id;
        if (hovered) continue;
        const QStaticText& t = label(pos.node, false);
        painter.drawStaticText(QPointF(pos.x - t.size().width() / 2, pos.y + r + 4), t);
    }
    if (in.hoveredId) {
        if (const GraphNodePos* pos = in.layout->find(*in.hoveredId)) {
            painter.setFont(_boldFont);
            const QStaticText& t = label(pos->node, true);
            painter.drawStaticText(QPointF(pos->x - t.size().width() / 2, pos->y + r + 4), t);
        }
    }
}

std::optional<QString> GraphPainter::nodeAt(const GraphLayout& layout, QPointF p) {
    const double r = kNodeDiameter / 2;
    const auto& positions = layout.positions();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const double dx = p.x() - it->x;
        const double dy = p.y() - it->y;
        if (dx * dx + dy * dy <= r * r) return it->node.id;
        const QRectF label(it->x - kLabelWidth / 2, it->y + r + 4, kLabelWidth, kLabelHeight);
        if (label.contains(p)) return it->node.id;
    }
    return std::nullopt;
}

}  // namespace tamvo
