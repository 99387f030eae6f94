#include "panels/capture_controls.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace tamvo {

QColor captureDotColor(CaptureStatusDot dot) {
    switch (dot) {
    case CaptureStatusDot::red: return capturepalette::red;
    case CaptureStatusDot::accent: return panelpalette::bronze;
    case CaptureStatusDot::green: return panelpalette::successGreen;
    }
    return capturepalette::red;
}

// ---- glyphs ----

void paintCaptureGlyph(QPainter& painter, const QRectF& target, const QString& name, const QColor& color) {
    const bool own = name == QLatin1String("pause") || name == QLatin1String("play") ||
                     name == QLatin1String("bookmark") || name == QLatin1String("chevronDown") ||
                     name == QLatin1String("retry");
    if (!own) {
        paintGlyph(painter, target, name, color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / 16.0, target.height() / 16.0);
    QPen pen(color, 1.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (name == QLatin1String("pause")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(4, 3, 2.8, 10), 0.9, 0.9);
        painter.drawRoundedRect(QRectF(9.2, 3, 2.8, 10), 0.9, 0.9);
    } else if (name == QLatin1String("play")) {
        QPainterPath path;
        path.moveTo(5, 3);
        path.lineTo(13, 8);
        path.lineTo(5, 13);
        path.closeSubpath();
        painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(path);
    } else if (name == QLatin1String("bookmark")) {
        QPainterPath path;
        path.moveTo(4.5, 2.5);
        path.lineTo(11.5, 2.5);
        path.lineTo(11.5, 13.5);
        path.lineTo(8, 10.5);
        path.lineTo(4.5, 13.5);
        path.closeSubpath();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else if (name == QLatin1String("retry")) {
        // A circle not quite closed, its end an arrow head: send again.
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(3, 3, 10, 10), 100 * 16, 290 * 16);
        painter.drawPolyline(QPolygonF{QPointF(7.2, 0.9), QPointF(9.6, 3), QPointF(7.2, 5.1)});
    } else {
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{QPointF(4, 6), QPointF(8, 10), QPointF(12, 6)});
    }
    painter.restore();
}

CaptureGlyph::CaptureGlyph(QString name, int size, QColor color, QWidget* parent)
    : NativeGlyph(paintCaptureGlyph, std::move(name), size, std::move(color), parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// ---- pill ----

CapturePill::CapturePill(QString label, CapturePillStyle style, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _style(std::move(style)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CapturePill::setLabel(const QString& label) {
    if (label == _label) return;
    _label = label;
    updateGeometry();
    update();
}

QFont CapturePill::_font() const { return panelFont(_style.compact ? 11.5 : 12.5, QFont::DemiBold); }

QSize CapturePill::sizeHint() const {
    const QFontMetricsF metrics(_font());
    const qreal padding = _style.compact ? 10 : 14;
    const int height = _style.compact ? 24 : 30;
    return QSize(int(std::ceil(metrics.horizontalAdvance(_label) + 2 * padding)), height);
}

void CapturePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    if (_style.fill.alpha() == 0) {
        painter.setPen(QPen(withOpacity(_style.foreground, 0.28), 1));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_style.fill);
    }
    painter.drawRoundedRect(pill, radius, radius);
    painter.setPen(_style.foreground);
    painter.setFont(_font());
    painter.drawText(rect(), Qt::AlignCenter, _label);
}

SmallButton* captureButton(const QString& label, std::function<void()> onTap, CapturePillStyle style, QWidget* parent) {
    auto* pill = new CapturePill(label, std::move(style));
    auto* button = new SmallButton(label, pill, std::move(onTap), parent);
    button->setObjectName(QStringLiteral("capturePill-") + label);
    return button;
}

CapturePill* capturePillOf(SmallButton* button) { return button ? qobject_cast<CapturePill*>(button->child()) : nullptr; }

// ---- drag ----

CaptureDrag::CaptureDrag(QWidget* area, CaptureActionSender send) : QObject(area), _area(area), _send(std::move(send)) {
    _watch(area);
}

CaptureDrag::~CaptureDrag() {
    // Going away mid-drag is a cancel.
    if (_dragging) _end();
}

void CaptureDrag::_watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) _watch(child);
}

void CaptureDrag::cancel() {
    _pressed = false;
    if (_dragging) _end();
}

void CaptureDrag::_end() {
    _dragging = false;
    _pressed = false;
    if (_send) _send(QStringLiteral("dragEnd"), {});
}

bool CaptureDrag::eventFilter(QObject* watched, QEvent* event) {
    // Popups opened from inside the area (a menu) are windows of their own: not part of the drag.
    if (const auto* widget = qobject_cast<QWidget*>(watched); widget && _area && widget->window() != _area->window())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ChildAdded: {
        auto* added = static_cast<QChildEvent*>(event)->child();
        if (added && added->isWidgetType()) _watch(added);
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (_dragging) {
            // A second button while dragging: the drag is over.
            cancel();
            break;
        }
        if (mouse->button() == Qt::LeftButton) {
            _pressed = true;
            _pressAt = mouse->globalPosition();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!_pressed) break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) {
            cancel();
            break;
        }
        if (!_dragging) {
            if ((mouse->globalPosition() - _pressAt).manhattanLength() < QApplication::startDragDistance()) break;
            _dragging = true;
            _lastMove = {};
            if (_send) _send(QStringLiteral("dragStart"), {});
        }
        // A move that nobody takes is offered to the parents too; it counts once.
        const MoveKey key{mouse->timestamp(), mouse->globalPosition()};
        if (_lastMove && *_lastMove == key) return true;
        _lastMove = key;
        if (_send) _send(QStringLiteral("dragUpdate"), {});
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        if (_dragging) {
            _end();
            // The release that ends a drag is not a tap on the control under it.
            return true;
        }
        _pressed = false;
        break;
    }
    case QEvent::Hide:
        if (watched == _area) cancel();
        break;
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        cancel();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- links ----

CaptureLinkText::CaptureLinkText(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CaptureLinkText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void CaptureLinkText::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    update();
}

void CaptureLinkText::setDimmed(bool dimmed) {
    if (dimmed == _dimmed) return;
    _dimmed = dimmed;
    update();
}

namespace {
QFont captureLinkFont(bool selected) { return panelFont(12, selected ? QFont::DemiBold : QFont::Medium); }
}  // namespace

QSize CaptureLinkText::sizeHint() const {
    // Measured in the heavier weight so that selecting a link does not move its neighbours.
    const QFontMetricsF metrics(captureLinkFont(true));
    return QSize(int(std::ceil(metrics.horizontalAdvance(_text))) + 2, int(std::ceil(metrics.height())) + 3);
}

void CaptureLinkText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = _selected ? panelpalette::bronze : panelpalette::grey;
    // A disabled link is faded by its button already.
    const bool enabled = parentWidget() ? parentWidget()->isEnabled() : true;
    if (_dimmed && enabled) color = withOpacity(color, SmallButton::kDisabledOpacity);
    QFont font = captureLinkFont(_selected);
    font.setUnderline(_selected);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect().adjusted(1, 0, -1, -3), Qt::AlignCenter, _text);
}

SmallButton* captureLink(const QString& text, std::function<void()> onTap, QWidget* parent) {
    auto* face = new CaptureLinkText(text);
    auto* button = new SmallButton(text, face, std::move(onTap), parent);
    button->setObjectName(QStringLiteral("captureLink-") + text);
    return button;
}

CaptureLinkText* captureLinkTextOf(SmallButton* button) {
    return button ? qobject_cast<CaptureLinkText*>(button->child()) : nullptr;
}

// ---- menu button ----

// The button's face: the label and a down-pointing chevron.
class CaptureMenuLabel : public QWidget {
public:
    CaptureMenuLabel(QString label, QFont font, QColor color)
        : _label(std::move(label)), _font(std::move(font)), _color(std::move(color)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString label() const { return _label; }
    void setLabel(const QString& label) {
        if (label == _label) return;
        _label = label;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(_font);
        // As tall as a text link, so the two share a baseline in a row.
        return QSize(int(std::ceil(metrics.horizontalAdvance(_label))) + kGap + kChevron + 2,
                     std::max(int(std::ceil(metrics.height())) + 3, kChevron));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(_font);
        painter.setPen(_color);
        const QRect text = rect().adjusted(0, 0, -(kGap + kChevron), -3);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(_font).elidedText(_label, Qt::ElideRight, text.width()));
        const QRectF chevron(width() - kChevron - 1, (height() - 3 - kChevron) / 2.0 + 0.5, kChevron, kChevron);
        paintCaptureGlyph(painter, chevron, QStringLiteral("chevronDown"), withOpacity(_color, 0.7));
    }

private:
    static constexpr int kGap = 3;
    static constexpr int kChevron = 10;
    QString _label;
    QFont _font;
    QColor _color;
};

namespace {
// Closing the menu by clicking its own button must not open it again with the same click.
class CaptureMenuReplayGuard : public QObject {
public:
    CaptureMenuReplayGuard(QMenu* menu, QWidget* button) : QObject(menu), _button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && _button) {
            auto* menu = static_cast<QMenu*>(watched);
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (!menu->rect().contains(menu->mapFromGlobal(at)) &&
                QRect(_button->mapToGlobal(QPoint()), _button->size()).contains(at))
                menu->setAttribute(Qt::WA_NoMouseReplay);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> _button;
};
}  // namespace

CaptureMenuButton::CaptureMenuButton(QString label, std::vector<Entry> entries, OnChoose onChoose, QWidget* parent,
                                     QFont font, QColor color)
    : QObject(parent), _entries(std::move(entries)), _onChoose(std::move(onChoose)) {
    _face = new CaptureMenuLabel(std::move(label), std::move(font), std::move(color));
    _button = new SmallButton(_face->label(), _face, [this] { toggle(); }, parent);
    _button->setObjectName(QStringLiteral("captureMenu-") + _face->label());
    _menu = new QMenu(_button);
    _menu->setObjectName(QStringLiteral("captureMenuPopup"));
    _menu->setFont(panelFont(12.5));
    // The panels' paper and ink rather than the desktop's colours.
    QPalette palette = _menu->palette();
    palette.setColor(QPalette::Window, panelpalette::cream);
    palette.setColor(QPalette::Base, panelpalette::cream);
    palette.setColor(QPalette::WindowText, panelpalette::ink);
    palette.setColor(QPalette::Text, panelpalette::ink);
    palette.setColor(QPalette::ButtonText, panelpalette::ink);
    palette.setColor(QPalette::Highlight, withOpacity(panelpalette::bronze, 0.16));
    palette.setColor(QPalette::HighlightedText, panelpalette::ink);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, panelpalette::lightGrey);
    palette.setColor(QPalette::Disabled, QPalette::Text, panelpalette::lightGrey);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, panelpalette::lightGrey);
    _menu->setPalette(palette);
    _menu->installEventFilter(new CaptureMenuReplayGuard(_menu, _button));
    _rebuildMenu();
}

CaptureMenuButton::~CaptureMenuButton() = default;

QString CaptureMenuButton::label() const { return _face ? _face->label() : QString(); }

void CaptureMenuButton::setLabel(const QString& label) {
    if (!_face || !_button) return;
    _face->setLabel(label);
    _button->setLabel(label);
    _button->updateGeometry();
}

void CaptureMenuButton::setEntries(std::vector<Entry> entries) {
    const bool same = entries.size() == _entries.size() &&
                      std::equal(entries.begin(), entries.end(), _entries.begin(), [](const Entry& a, const Entry& b) {
                          return a.id == b.id && a.label == b.label;
                      });
    if (same) return;
    _entries = std::move(entries);
    _rebuildMenu();
}

void CaptureMenuButton::setEnabled(bool enabled) {
    _enabled = enabled;
    if (_button) _button->setOnTap(enabled ? std::function<void()>([this] { toggle(); }) : std::function<void()>());
    if (_menu) {
        for (QAction* action : _menu->actions()) action->setEnabled(enabled);
        if (!enabled) _menu->close();
    }
}

bool CaptureMenuButton::isOpen() const { return _menu && _menu->isVisible(); }

void CaptureMenuButton::toggle() {
    if (!_menu || !_button) return;
    if (_menu->isVisible()) {
        _menu->close();
        return;
    }
    if (!_enabled) return;
    _menu->popup(_button->mapToGlobal(QPoint(0, _button->height() + 2)));
}

bool CaptureMenuButton::choose(const QString& id) {
    if (!_menu) return false;
    for (QAction* action : _menu->actions()) {
        if (action->data().toString() != id) continue;
        if (!action->isEnabled()) return false;
        action->trigger();
        return true;
    }
    return false;
}

void CaptureMenuButton::_rebuildMenu() {
    if (!_menu) return;
    _menu->clear();
    for (const Entry& entry : _entries) {
        QAction* action = _menu->addAction(entry.label);
        action->setData(entry.id);
        action->setEnabled(_enabled);
        const QString id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (_enabled && _onChoose) _onChoose(id);
        });
    }
}

// ---- rule, dot, text ----

CaptureRule::CaptureRule(bool doubled, QColor color, QWidget* parent)
    : QWidget(parent), _doubled(doubled), _color(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(sizeHint().height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CaptureRule::sizeHint() const { return QSize(20, _doubled ? 4 : 1); }

void CaptureRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), _color);
    if (_doubled) painter.fillRect(QRect(0, 3, width(), 1), withOpacity(_color, 0.6));
}

CaptureDot::CaptureDot(QColor color, int diameter, QWidget* parent)
    : QWidget(parent), _color(std::move(color)), _diameter(diameter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(_diameter, _diameter);
}

void CaptureDot::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

void CaptureDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawEllipse(QRectF(rect()));
}

CaptureText::CaptureText(QString text, QFont font, QColor color, int maxWidth, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _font(std::move(font)), _color(std::move(color)), _maxWidth(maxWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CaptureText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void CaptureText::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

void CaptureText::setMaxWidth(int maxWidth) {
    if (maxWidth == _maxWidth) return;
    _maxWidth = maxWidth;
    updateGeometry();
    update();
}

void CaptureText::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

void CaptureText::setWrapped(bool wrapped, int maxLines) {
    if (wrapped == _wrapped && maxLines == _maxLines) return;
    _wrapped = wrapped;
    _maxLines = maxLines;
    updateGeometry();
    update();
}

QSize CaptureText::sizeHint() const {
    const QFontMetricsF metrics(_font);
    int width = int(std::ceil(metrics.horizontalAdvance(_text)));
    if (_maxWidth > 0) width = std::min(width, _maxWidth);
    if (!_wrapped || width <= 0) return QSize(width, int(std::ceil(metrics.height())));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, shownText());
    return QSize(int(std::ceil(std::max<qreal>(bounds.width(), 0))), int(std::ceil(std::max(bounds.height(), metrics.height()))));
}

QSize CaptureText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

QString CaptureText::shownText() const {
    if (_wrapped) {
        if (_maxLines <= 0 || _maxWidth <= 0) return _text;
        // Laid out as it is drawn; cut only in the last line it may take.
        QTextLayout layout(_text, _font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lastStart = -1;
        bool more = false;
        for (int lines = 0;; ++lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(_maxWidth);
            if (lines == _maxLines - 1) lastStart = line.textStart();
            if (lines == _maxLines) {
                more = true;
                break;
            }
        }
        layout.endLayout();
        if (!more || lastStart < 0) return _text;
        return _text.left(lastStart) + QFontMetrics(_font).elidedText(_text.mid(lastStart), Qt::ElideRight, _maxWidth);
    }
    int width = isVisible() || testAttribute(Qt::WA_Resized) ? this->width() : sizeHint().width();
    if (_maxWidth > 0) width = std::min(width, _maxWidth);
    return QFontMetrics(_font).elidedText(_text, Qt::ElideRight, width);
}

void CaptureText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(_font);
    painter.setPen(_color);
    const int flags = int(_alignment) | (_wrapped ? int(Qt::TextWordWrap) : 0);
    painter.drawText(rect(), flags, shownText());
}

}  // namespace tamvo
