#include "widgets/desk/desk_paint.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tamvo::deskpaint {

QColor faded(QRgb rgba, qreal opacity) {
    QColor c = QColor::fromRgba(rgba);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    QColor out;
    out.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
                lerp(from.alphaF(), to.alphaF()));
    return out;
}

QString css(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString css(QRgb rgba) { return css(QColor::fromRgba(rgba)); }

void fillRounded(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& border,
                 qreal borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal r = std::min(radius, box.height() / 2);
    if (fill.isValid() && fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, r, r);
    }
    if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
        const qreal half = borderWidth / 2;
        const QRectF inner = box.adjusted(half, half, -half, -half);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, borderWidth));
        const qreal ri = std::max<qreal>(0, std::min(r - half, inner.height() / 2));
        painter.drawRoundedRect(inner, ri, ri);
    }
    painter.restore();
}

QMarginsF shadowRoom(Shadow shadow) {
    return shadow == Shadow::card ? QMarginsF(6, 4, 6, 8) : QMarginsF(2, 1, 2, 3);
}

namespace {

// A soft shade: concentric rounded boxes whose alpha falls off over `blur` px.
void softShade(QPainter& painter, const QRectF& surface, qreal radius, QPointF offset, qreal blur, qreal alpha) {
    const int steps = std::max(1, static_cast<int>(blur));
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps / 2;
        const qreal weight = 1.0 - static_cast<qreal>(i - 1) / steps;
        QColor c(0x1A, 0x18, 0x15);
        c.setAlphaF(static_cast<float>(alpha * weight / steps * 2));
        const QRectF box = surface.translated(offset).adjusted(-grow, -grow, grow, grow);
        painter.setBrush(c);
        painter.drawRoundedRect(box, radius + grow, radius + grow);
    }
}

void drawShadow(QPainter& painter, const QRectF& surface, qreal radius, Shadow shadow) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shadow == Shadow::card) {
        softShade(painter, surface, radius, QPointF(0, 1), 2, 0.05);
        softShade(painter, surface, radius, QPointF(0, 3), 8, 0.05);
    } else {
        softShade(painter, surface, radius, QPointF(0, 1), 3, 0.08);
    }
}

// A rendered shadow, for one surface size, radius, kind, pixel ratio and sub-pixel position.
struct ShadowKey {
    qreal width, height, radius, ratio, fractionX, fractionY;
    Shadow shadow;
    bool operator==(const ShadowKey& o) const {
        return std::tie(width, height, radius, ratio, fractionX, fractionY, shadow) ==
               std::tie(o.width, o.height, o.radius, o.ratio, o.fractionX, o.fractionY, o.shadow);
    }
};

size_t qHash(const ShadowKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.width, k.height, k.radius, k.ratio, k.fractionX, k.fractionY, int(k.shadow));
}

// Every desk paint draws the same few shadows (cards, pills), each of several antialiased
// rounded boxes; they are drawn once per size into an image and copied from then on. Main thread.
QHash<ShadowKey, QImage>& shadowCache() {
    static QHash<ShadowKey, QImage> cache;
    return cache;
}
constexpr qsizetype kShadowCacheLimit = 64;
// Room around the surface that every shade stays inside (the widest grows 4 px and drops 3).
constexpr qreal kShadowMargin = 10;
// How far from a side of the surface its shadow's corners reach: past it, every column (row) of
// the shadow is the same, shades' growth and drop included.
qreal shadowCorner(qreal radius) { return radius + kShadowMargin; }

// How many whole logical pixels of a side the cached shadow leaves out, to be drawn by repeating
// one of its middle columns (rows): a large card's shadow is kept as its corners and edges, not as
// an image of the whole card. None for a side too short, or at a fractional pixel ratio.
int shadowStretch(qreal side, qreal radius, qreal ratio) {
    if (ratio != std::floor(ratio)) return 0;
    // Two pixels more than the corners on each side keep the repeated one clear of them, wherever
    // the surface's fraction of a pixel puts the picture.
    const qreal stretch = std::floor(side - 2 * (shadowCorner(radius) + 2));
    return stretch >= 1 ? static_cast<int>(stretch) : 0;
}

// The pieces of one axis: where each starts in the image and in the drawing, and their lengths.
struct ShadowSpan {
    int from, to, length, drawnLength;
};

std::vector<ShadowSpan> shadowSpans(int imageLength, int split, int stretch) {
    if (stretch == 0) return {{0, 0, imageLength, imageLength}};
    return {{0, 0, split, split},
            {split, split, 1, stretch + 1},
            {split + 1, split + 1 + stretch, imageLength - split - 1, imageLength - split - 1}};
}

}  // namespace

void paintShadow(QPainter& painter, const QRectF& surface, qreal radius, Shadow shadow) {
    painter.save();
    const QTransform world = painter.worldTransform();
    QPaintDevice* device = painter.device();
    const bool cacheable = device && world.type() <= QTransform::TxTranslate &&
                           painter.compositionMode() == QPainter::CompositionMode_SourceOver && surface.isValid();
    if (!cacheable) {
        drawShadow(painter, surface, radius, shadow);
        painter.restore();
        return;
    }
    // Drawn in device pixels: the image lands on whole pixels, and the surface's fraction of a
    // pixel is part of the picture, so the copy matches drawing in place.
    const qreal ratio = device->devicePixelRatioF();
    const QPointF origin = (world.map(surface.topLeft()) - QPointF(kShadowMargin, kShadowMargin)) * ratio;
    const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
    const QPointF fraction = origin - whole;
    // The image is of a surface shorter by whole pixels; the middle of each long side is drawn by
    // repeating one column (row) there, which gives the same pixels as the whole picture.
    const int stretchX = shadowStretch(surface.width(), radius, ratio);
    const int stretchY = shadowStretch(surface.height(), radius, ratio);
    const QSizeF kept(surface.width() - stretchX, surface.height() - stretchY);
    const ShadowKey key{kept.width(), kept.height(), radius, ratio, fraction.x(), fraction.y(), shadow};
    QHash<ShadowKey, QImage>& cache = shadowCache();
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        const QSizeF logical = kept + QSizeF(2 * kShadowMargin, 2 * kShadowMargin);
        QImage image(int(std::ceil(logical.width() * ratio)) + 1, int(std::ceil(logical.height() * ratio)) + 1,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.translate(fraction / ratio);
            drawShadow(p, QRectF(QPointF(kShadowMargin, kShadowMargin), kept), radius, shadow);
        }
        if (cache.size() >= kShadowCacheLimit) cache.clear();
        found = cache.insert(key, image);
    }
    painter.resetTransform();
    if (stretchX == 0 && stretchY == 0) {
        painter.drawImage(whole / ratio, *found);
    } else {
        // A whole ratio: the repeated column (row) is the first whole device pixel past the corner,
        // which the surface's fraction of a pixel moved right (down) by less than one.
        const int split = static_cast<int>(std::ceil((kShadowMargin + shadowCorner(radius)) * ratio + 1));
        const int scale = static_cast<int>(ratio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (const ShadowSpan& column : shadowSpans(found->width(), split, stretchX * scale)) {
            for (const ShadowSpan& row : shadowSpans(found->height(), split, stretchY * scale)) {
                const QRectF target(whole.x() + column.to, whole.y() + row.to, column.drawnLength, row.drawnLength);
                painter.drawImage(QRectF(target.topLeft() / ratio, target.size() / ratio), *found,
                                  QRectF(column.from, row.from, column.length, row.length));
            }
        }
    }
    painter.restore();
}

qreal iconAndTextWidth(const QIcon& icon, int iconSize, int gap, const QString& text, const QFont& font) {
    qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (!icon.isNull()) width += iconSize + (text.isEmpty() ? 0 : gap);
    return width;
}

QPixmap tintedIcon(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull()) return pixmap;
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pixmap.rect(), color);
    return pixmap;
}

void paintIconAndText(QPainter& painter, const QRectF& box, const QIcon& icon, int iconSize, int gap,
                      const QString& text, const QFont& font, const QColor& color) {
    const qreal width = iconAndTextWidth(icon, iconSize, gap, text, font);
    qreal x = box.center().x() - width / 2;
    painter.save();
    if (!icon.isNull()) {
        const QPixmap pixmap = tintedIcon(icon, iconSize, color, painter.device()->devicePixelRatioF());
        painter.drawPixmap(QRectF(x, box.center().y() - iconSize / 2.0, iconSize, iconSize), pixmap,
                           QRectF(pixmap.rect()));
        x += iconSize + (text.isEmpty() ? 0 : gap);
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

QIcon glyphIcon(const QString& glyph, int pixelSize) {
    QPixmap pixmap(34, 34);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace tamvo::deskpaint
