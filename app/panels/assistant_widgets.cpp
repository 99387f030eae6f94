#include "panels/assistant_widgets.h"

#include "panels/panel_kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamvo {

// ---- tween ----

AssistantTween::AssistantTween(QWidget* owner, Millis duration, qreal initial)
    : QObject(owner), _owner(owner), _duration(std::max(duration, Millis{1})), _value(initial), _to(initial) {}

AssistantTween::~AssistantTween() = default;

void AssistantTween::animateTo(qreal target) {
    if (target == _to && (running() || _value == target)) return;
    _to = target;
    if (panelReducedMotion() || !_owner || !_owner->isVisible()) {
        jumpTo(target);
        return;
    }
    _from = _value;
    _start = clock().monotonic();
    if (!_timer) _timer = clock().periodic(kTick, [this] { _tick(); });
}

void AssistantTween::jumpTo(qreal value) {
    _timer.reset();
    _to = value;
    if (_value == value) return;
    _value = value;
    emit changed();
}

void AssistantTween::_tick() {
    const auto elapsed = clock().monotonic() - _start;
    const qreal t = std::clamp(static_cast<qreal>(elapsed.count()) /
                                   static_cast<qreal>(std::chrono::nanoseconds(_duration).count()),
                               0.0, 1.0);
    const qreal eased = 1 - (1 - t) * (1 - t) * (1 - t);  // ease out
    _value = _from + (_to - _from) * eased;
    if (t >= 1 || panelReducedMotion() || !_owner || !_owner->isVisible()) {
        _value = _to;
        _timer.reset();  // safe: the clock allows a callback to drop its own timer
    }
    emit changed();
}

// ---- clamped text ----

ClampedText::ClampedText(QString text, QFont font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _font(std::move(font)), _color(std::move(color)), _maxLines(std::max(1, maxLines)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor& color) {
    _color = color;
    update();
}

void ClampedText::setStrikeOut(bool strike) {
    if (_font.strikeOut() == strike) return;
    _font.setStrikeOut(strike);
    update();
}

void ClampedText::setCentred(bool centred) {
    if (_centred == centred) return;
    _centred = centred;
    update();
}

void ClampedText::setFont(const QFont& font) {
    _font = font;
    updateGeometry();
    update();
}

QStringList ClampedText::linesAt(int width) const {
    QStringList lines;
    if (_text.isEmpty()) return lines;
    const QFontMetricsF metrics(_font);
    QTextLayout layout(_text, _font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        if (lines.size() + 1 == _maxLines) {
            // The last allowed line takes the rest of the text, elided.
            QString rest = _text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, std::max(1, width));
            break;
        }
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ClampedText::naturalWidth() const {
    return static_cast<int>(std::ceil(QFontMetricsF(_font).horizontalAdvance(_text)));
}

int ClampedText::heightForWidth(int width) const {
    const QFontMetricsF metrics(_font);
    const int lines = static_cast<int>(linesAt(width).size());
    return static_cast<int>(std::ceil(std::max(1, lines) * metrics.lineSpacing()));
}

QSize ClampedText::sizeHint() const {
    const int width = std::min(naturalWidth() + 1, 300);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const { return {20, heightForWidth(20) > 0 ? static_cast<int>(QFontMetricsF(_font).lineSpacing()) : 0}; }

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(_font);
    painter.setPen(_color);
    const QFontMetricsF metrics(_font);
    qreal y = 0;
    for (const QString& line : linesAt(width())) {
        const Qt::Alignment align = _centred ? Qt::AlignHCenter : line.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
        painter.drawText(QRectF(0, y, width(), metrics.lineSpacing()), int(align | Qt::AlignVCenter), line);
        y += metrics.lineSpacing();
    }
}

// ---- icons ----

void paintAssistantIcon(QPainter& painter, const QRectF& target, const QString& name, const QColor& color) {
    static const QStringList own{QStringLiteral("options"), QStringLiteral("open"), QStringLiteral("collapse"),
                                 QStringLiteral("bell"), QStringLiteral("calendar"), QStringLiteral("document")};
    if (!own.contains(name)) {
        paintGlyph(painter, target, name, color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / 16.0, target.height() / 16.0);
    QPen pen(color, 1.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1String("options")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const qreal x : {3.5, 8.0, 12.5}) painter.drawEllipse(QPointF(x, 8), 1.35, 1.35);
    } else if (name == QLatin1String("open")) {
        painter.drawPolyline(QPolygonF{QPointF(3.5, 10.5), QPointF(8, 6), QPointF(12.5, 10.5)});
    } else if (name == QLatin1String("collapse")) {
        painter.drawPolyline(QPolygonF{QPointF(3.5, 5.5), QPointF(8, 10), QPointF(12.5, 5.5)});
    } else if (name == QLatin1String("bell")) {
        QPainterPath bell;
        bell.moveTo(3, 11.5);
        bell.lineTo(4.2, 10);
        bell.lineTo(4.2, 7);
        bell.cubicTo(4.2, 4.4, 6, 2.6, 8, 2.6);
        bell.cubicTo(10, 2.6, 11.8, 4.4, 11.8, 7);
        bell.lineTo(11.8, 10);
        bell.lineTo(13, 11.5);
        bell.closeSubpath();
        painter.drawPath(bell);
        painter.drawLine(QPointF(6.6, 13.8), QPointF(9.4, 13.8));
    } else if (name == QLatin1String("calendar")) {
        painter.drawRoundedRect(QRectF(2.2, 3.2, 11.6, 10.6), 1.8, 1.8);
        painter.drawLine(QPointF(2.2, 6.6), QPointF(13.8, 6.6));
        painter.drawLine(QPointF(5.5, 1.8), QPointF(5.5, 4.2));
        painter.drawLine(QPointF(10.5, 1.8), QPointF(10.5, 4.2));
    } else {  // document
        QPainterPath page;
        page.moveTo(4, 1.8);
        page.lineTo(9.5, 1.8);
        page.lineTo(12.5, 4.8);
        page.lineTo(12.5, 14.2);
        page.lineTo(4, 14.2);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawLine(QPointF(6.2, 8), QPointF(10.3, 8));
        painter.drawLine(QPointF(6.2, 10.8), QPointF(10.3, 10.8));
    }
    painter.restore();
}

AssistantIcon::AssistantIcon(QString name, int size, QColor color, QWidget* parent)
    : NativeGlyph(paintAssistantIcon, std::move(name), size, std::move(color), parent) {}

// ---- logo ----

namespace {
const QImage& logoImage() {
    static const QImage image(QDir(QCoreApplication::applicationDirPath()).filePath(AssistantLogo::kAsset));
    return image;
}
}  // namespace

AssistantLogo::AssistantLogo(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
}

bool AssistantLogo::hasImage() const { return !logoImage().isNull(); }

void AssistantLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (hasImage()) {
        painter.drawImage(QRectF(rect()), logoImage());
        return;
    }
    // The brand's initial on a small bronze tile.
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelpalette::bronze);
    painter.drawRoundedRect(QRectF(rect()), _size * 0.28, _size * 0.28);
    painter.setPen(panelpalette::cream);
    painter.setFont(panelFont(_size * 0.62, QFont::DemiBold));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("T"));
}

}  // namespace tamvo
