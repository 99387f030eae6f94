#include "screens/graph/graph_painter.h"

#include "theme/canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tamvo {

bool GraphPainter::highlighted(const GraphEdge& edge, const std::optional<QString>& hoveredId,
                               const std::optional<QString>& selectedId) {
    if (hoveredId && (*hoveredId == edge.source || *hoveredId == edge.target)) return true;
    return selectedId && (*selectedId == edge.source || *selectedId == edge.target);
}

QString GraphPainter::nodeLabel(const GraphNode& node) {
    return node.title.isEmpty() ? QStringLiteral("Untitled") : node.title;
}

namespace {

// The part of the canvas the painter can reach now, in canvas units, widened by `margin`.
QRectF visibleCanvas(const QPainter& painter, double margin) {
    const QRect device = painter.device() ? QRect(0, 0, painter.device()->width(), painter.device()->height()) : QRect();
    bool invertible = false;
    const QTransform back = painter.worldTransform().inverted(&invertible);
    if (!invertible || device.isEmpty()) return QRectF(-1e9, -1e9, 2e9, 2e9);
    return back.mapRect(QRectF(device)).adjusted(-margin, -margin, margin, margin);
}

bool lineMayShow(const QRectF& visible, double x1, double y1, double x2, double y2) {
    return std::max(x1, x2) >= visible.left() && std::min(x1, x2) <= visible.right() && std::max(y1, y2) >= visible.top() &&
           std::min(y1, y2) <= visible.bottom();
}

}  // namespace

void GraphPainter::paintEdges(QPainter& painter, const Inputs& in) {
    if (!in.layout || !in.edges || !painter.device()) return;
    const QSize size(painter.device()->width(), painter.device()->height());
    const qreal dpr = painter.device()->devicePixelRatioF();
    const EdgeLayerKey key{in.layout, in.layout->revision(), in.edges, in.edges->size(), painter.worldTransform(), size};
    if (!(key == _edgeLayerKey) || _edgeLayer.isNull()) {
        // The faint lines, opaque-looking on paper, drawn once without smoothing in one batch.
        // A quarter of the accent over paper, as an opaque colour: solid pixels draw much faster
        // than blended ones.
        const QColor accent = QColor::fromRgba(Canvas::accent);
        const QColor paper = QColor::fromRgba(Canvas::paper);
        const QColor faint = QColor::fromRgbF(float(accent.redF() * 0.25 + paper.redF() * 0.75),
                                              float(accent.greenF() * 0.25 + paper.greenF() * 0.75),
                                              float(accent.blueF() * 0.25 + paper.blueF() * 0.75));
        QPen normal(faint, 1);
        normal.setCosmetic(true);
        const QRectF visible = visibleCanvas(painter, 0);
        std::vector<QLineF> lines;
        lines.reserve(in.edges->size());
        for (const GraphEdge& edge : *in.edges) {
            const GraphNodePos* s = in.layout->find(edge.source);
            const GraphNodePos* t = in.layout->find(edge.target);
            if (!s || !t || !lineMayShow(visible, s->x, s->y, t->x, t->y)) continue;
            lines.emplace_back(s->x, s->y, t->x, t->y);
        }
        _edgeLayer = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
        _edgeLayer.setDevicePixelRatio(dpr);
        _edgeLayer.fill(Qt::transparent);
        QPainter layer(&_edgeLayer);
        layer.setWorldTransform(painter.worldTransform());
        layer.setPen(normal);
        if (!lines.empty()) layer.drawLines(lines.data(), int(lines.size()));
        layer.end();
        _edgeLayerKey = key;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), _edgeLayer);
    painter.restore();

    QPen strong(QColor::fromRgba(Canvas::accent), 2.2);
    strong.setCosmetic(true);
    std::vector<QLineF> thick;
    for (const GraphEdge& edge : *in.edges) {
        if (!highlighted(edge, in.hoveredId, in.selectedId)) continue;
        const GraphNodePos* s = in.layout->find(edge.source);
        const GraphNodePos* t = in.layout->find(edge.target);
        if (s && t) thick.emplace_back(s->x, s->y, t->x, t->y);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(strong);
    if (!thick.empty()) painter.drawLines(thick.data(), int(thick.size()));
    painter.restore();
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

const QPixmap& GraphPainter::marker(double scale) {
    // Drawn once per zoom step at the device's size, then copied for every note.
    const double bucket = std::max(0.05, std::round(scale * 20) / 20);
    if (_markerScale == bucket && !_marker.isNull()) return _marker;
    const double side = (kNodeDiameter + 4) * bucket;
    _marker = QPixmap(QSize(int(std::ceil(side)), int(std::ceil(side))));
    _marker.fill(Qt::transparent);
    QPainter p(&_marker);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(bucket, bucket);
    QPen border(QColor::fromRgba(Canvas::accent), 1.2);
    p.setPen(border);
    p.setBrush(QColor::fromRgba(Canvas::card));
    p.drawEllipse(QPointF(kNodeDiameter / 2 + 2, kNodeDiameter / 2 + 2), kNodeDiameter / 2, kNodeDiameter / 2);
    p.end();
    _markerScale = bucket;
    return _marker;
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
    const QRectF visible = visibleCanvas(painter, kLabelWidth);
    const double scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    const QPixmap& plain = marker(scale);
    const QRectF markerRect(-r - 2, -r - 2, kNodeDiameter + 4, kNodeDiameter + 4);
    // Circles first, then every glyph and label, so that the pen and font change twice per frame
    // rather than per note; markers never overlap their own labels.
    painter.setPen(thinBorder);
    painter.setBrush(card);
    for (const GraphNodePos& pos : in.layout->positions()) {
        const bool marked = in.hoveredId == pos.node.id || in.selectedId == pos.node.id;
        if (marked || !visible.contains(pos.x, pos.y)) continue;
        painter.drawPixmap(markerRect.translated(pos.x, pos.y), plain, QRectF(plain.rect()));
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
    // Below a few device pixels glyphs and names cannot be read: the circles alone show the notes.
    if (scale * _labelFont.pixelSize() < 4) return;
    painter.setFont(_glyphFont);
    for (const GraphNodePos& pos : in.layout->positions()) {
        if (!visible.contains(pos.x, pos.y)) continue;
        const QStaticText& g = glyph(pos.node.icon);
        const QSizeF size = g.size();
        painter.drawStaticText(QPointF(pos.x - size.width() / 2, pos.y - size.height() / 2), g);
    }
    painter.setFont(_labelFont);
    const std::vector<GraphNodePos>& positions = in.layout->positions();
    if (_shownLayout != in.layout || _shownRevision != in.layout->revision() || _shown.size() != positions.size() ||
        _shownHovered != in.hoveredId || _shownSelected != in.selectedId) {
        std::vector<double> widths;
        widths.reserve(positions.size());
        for (const GraphNodePos& pos : positions) widths.push_back(label(pos.node, false).size().width());
        _shown = labelsShown(*in.layout, widths, in.hoveredId, in.selectedId);
        _shownLayout = in.layout;
        _shownRevision = in.layout->revision();
        _shownHovered = in.hoveredId;
        _shownSelected = in.selectedId;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        const GraphNodePos& pos = positions[i];
        const bool hovered = in.hoveredId == pos.node.id;
        if (hovered || !_shown[i] || !visible.contains(pos.x, pos.y)) continue;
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

std::vector<bool> GraphPainter::labelsShown(const GraphLayout& layout, const std::vector<double>& widths,
                                            const std::optional<QString>& hoveredId, const std::optional<QString>& selectedId) {
    const std::vector<GraphNodePos>& positions = layout.positions();
    std::vector<bool> shown(positions.size(), false);
    const double r = kNodeDiameter / 2;
    // Boxes already taken, found through a grid of label-sized cells.
    std::vector<QRectF> taken;
    QHash<quint64, std::vector<int>> grid;
    const auto cellOf = [](double x, double y) {
        return std::pair<qint64, qint64>(qint64(std::floor(x / kLabelWidth)), qint64(std::floor(y / kLabelHeight)));
    };
    const auto keyOf = [](qint64 cx, qint64 cy) { return (quint64(quint32(cx)) << 32) | quint32(cy); };
    const auto boxOf = [&](size_t i) {
        const double w = std::min(i < widths.size() ? widths[i] : kLabelWidth, kLabelWidth);
        return QRectF(positions[i].x - w / 2, positions[i].y + r + 4, w, kLabelHeight);
    };
    const auto place = [&](size_t i, bool always) {
        const QRectF box = boxOf(i);
        const auto [x0, y0] = cellOf(box.left(), box.top());
        const auto [x1, y1] = cellOf(box.right(), box.bottom());
        if (!always)
            for (qint64 cx = x0; cx <= x1; ++cx)
                for (qint64 cy = y0; cy <= y1; ++cy)
                    for (int other : grid.value(keyOf(cx, cy)))
                        if (taken[size_t(other)].intersects(box)) return;
        const int index = int(taken.size());
        taken.push_back(box);
        for (qint64 cx = x0; cx <= x1; ++cx)
            for (qint64 cy = y0; cy <= y1; ++cy) grid[keyOf(cx, cy)].push_back(index);
        shown[i] = true;
    };
    for (const std::optional<QString>& id : {hoveredId, selectedId})
        if (id)
            if (const int i = layout.indexOf(*id); i >= 0 && !shown[size_t(i)]) place(size_t(i), true);
    for (size_t i = 0; i < positions.size(); ++i)
        if (!shown[i]) place(i, false);
    return shown;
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
