#include "panels/panel_kit.h"

#include <QPainter>
#include <QPainterPath>

namespace tamvo {

namespace {

constexpr qreal kGlyphGrid = 16;
constexpr qreal kGlyphStroke = 1.45;

QPainterPath glyphPolyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    return path;
}

}  // namespace

bool isKnownGlyph(const QString& name) {
    static const QStringList known{QStringLiteral("mic"),  QStringLiteral("up"),   QStringLiteral("keyboard"),
                                   QStringLiteral("tab"),  QStringLiteral("bubble"), QStringLiteral("left"),
                                   QStringLiteral("right"), QStringLiteral("close"), QStringLiteral("copy")};
    return known.contains(name);
}

void paintGlyph(QPainter& painter, const QRectF& target, const QString& name, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / kGlyphGrid, target.height() / kGlyphGrid);
    QPen pen(color, kGlyphStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto stroke = [&](const QPainterPath& path) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    auto fill = [&](const QPainterPath& path) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(path);
    };

    if (name == QLatin1String("mic")) {
        QPainterPath body;
        body.addRoundedRect(QRectF(QPointF(5.5, 1), QPointF(10.5, 9)), 2.5, 2.5);
        fill(body);
        QPainterPath cup;
        cup.moveTo(3.5, 7);
        cup.lineTo(3.5, 8);
        cup.cubicTo(3.5, 13, 12.5, 13, 12.5, 8);
        cup.lineTo(12.5, 7);
        stroke(cup);
        stroke(glyphPolyline({{8, 12}, {8, 15}}));
        stroke(glyphPolyline({{5.5, 15}, {10.5, 15}}));
    } else if (name == QLatin1String("up")) {
        stroke(glyphPolyline({{8, 13}, {8, 3}}));
        stroke(glyphPolyline({{4, 7}, {8, 3}, {12, 7}}));
    } else if (name == QLatin1String("keyboard")) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(QPointF(1, 3), QPointF(15, 13)), 1.7, 1.7);
        stroke(frame);
        QPainterPath keys;
        for (qreal y : {6.0, 8.5}) {
            for (qreal x : {4.0, 6.7, 9.4, 12.0}) keys.addEllipse(QPointF(x, y), 0.6, 0.6);
        }
        fill(keys);
        stroke(glyphPolyline({{5, 11}, {11, 11}}));
    } else if (name == QLatin1String("tab")) {
        stroke(glyphPolyline({{2, 8}, {12, 8}}));
        stroke(glyphPolyline({{8, 4}, {12, 8}, {8, 12}}));
        stroke(glyphPolyline({{14, 3}, {14, 13}}));
    } else if (name == QLatin1String("bubble")) {
        QPainterPath outline;
        outline.moveTo(4, 12);
        outline.lineTo(2, 15);
        outline.lineTo(2, 4);
        outline.quadTo(2, 2, 4, 2);
        outline.lineTo(12, 2);
        outline.quadTo(14, 2, 14, 4);
        outline.lineTo(14, 10);
        outline.quadTo(14, 12, 12, 12);
        outline.closeSubpath();
        stroke(outline);
        stroke(glyphPolyline({{5, 5}, {11, 5}}));
        stroke(glyphPolyline({{5, 8}, {10, 8}}));
    } else if (name == QLatin1String("left")) {
        stroke(glyphPolyline({{10, 3}, {5, 8}, {10, 13}}));
    } else if (name == QLatin1String("right")) {
        stroke(glyphPolyline({{6, 3}, {11, 8}, {6, 13}}));
    } else if (name == QLatin1String("close")) {
        stroke(glyphPolyline({{4, 4}, {12, 12}}));
        stroke(glyphPolyline({{12, 4}, {4, 12}}));
    } else if (name == QLatin1String("copy")) {
        QPainterPath sheet;
        sheet.addRoundedRect(QRectF(QPointF(5, 5), QPointF(13, 14)), 1.3, 1.3);
        stroke(sheet);
        stroke(glyphPolyline({{10, 3}, {10, 2}, {2, 2}, {2, 11}, {3, 11}}));
    } else {
        // "check", and any name without a drawing of its own.
        stroke(glyphPolyline({{3, 8}, {6.5, 11.5}, {13, 4}}));
    }
    painter.restore();
}

NativeGlyph::NativeGlyph(QString name, int size, QColor color, QWidget* parent)
    : NativeGlyph(paintGlyph, std::move(name), size, std::move(color), parent) {}

NativeGlyph::NativeGlyph(GlyphPainter painter, QString name, int size, QColor color, QWidget* parent)
    : QWidget(parent), _painter(painter), _name(std::move(name)), _size(std::max(1, size)), _color(std::move(color)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(_size, _size);
}

void NativeGlyph::setName(const QString& name) {
    if (_name == name) return;
    _name = name;
    update();
}

void NativeGlyph::setColor(const QColor& color) {
    if (_color == color) return;
    _color = color;
    update();
}

void NativeGlyph::setEdge(int size) {
    size = std::max(1, size);
    if (_size == size) return;
    _size = size;
    setFixedSize(size, size);
    update();
}

void NativeGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    _painter(painter, QRectF(rect()), _name, _color);
}

}  // namespace tamvo
