#include "widgets/desk/desk_top_bar.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/elided_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace tamvo {

namespace {
constexpr qreal kSlashOpacity = 0.45;
}

DeskTopBar::DeskTopBar(const QString& label, QWidget* brand, QWidget* parent)
    : QWidget(parent),
      _row(new QHBoxLayout(this)),
      _brand(brand),
      _slash(new QLabel(QStringLiteral("/"), this)),
      _label(new ElidedLabel(label, this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _brand->setParent(this);
    _brand->setObjectName(QStringLiteral("brandWord"));
    _brand->setFont(brandFont());
    _slash->setObjectName(QStringLiteral("barSlash"));
    _label->setObjectName(QStringLiteral("barLabel"));
    Canvas::sansFont({.color = deskpaint::faded(Canvas::muted, kSlashOpacity), .fontSize = 12}).applyTo(*_slash);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 12, .fontWeight = 500}).applyTo(*_label);

    _row->setContentsMargins(kButtonGap, 0, kEndMargin, 1);
    _row->setSpacing(8);
    _row->addWidget(_brand, 0, Qt::AlignVCenter);
    _row->addWidget(_slash, 0, Qt::AlignVCenter);
    _row->addWidget(_label, 1, Qt::AlignVCenter);
}

QFont DeskTopBar::brandFont() { return Canvas::displayFont(13, {.fontWeight = 700, .letterSpacing = -0.3}).font; }

QString DeskTopBar::label() const { return _label->fullText(); }
void DeskTopBar::setLabel(const QString& label) { _label->setFullText(label); }
QString DeskTopBar::shownLabel() const { return _label->shownText(); }

void DeskTopBar::setTrailing(QWidget* widget) {
    if (_trailing) {
        _row->removeWidget(_trailing);
        delete _trailing;
    }
    _trailing = widget;
    if (_trailing) _row->addWidget(_trailing, 0, Qt::AlignVCenter);
}

void DeskTopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(Canvas::paper));
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(Canvas::hairline));
}

void DeskTopBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressAt = event->globalPosition().toPoint();
    _dragSent = false;
    event->accept();
}

void DeskTopBar::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressAt || _dragSent || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint now = event->globalPosition().toPoint();
    if ((now - *_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    // One window move per gesture; the window takes over the pointer from here.
    _dragSent = true;
    emit dragRequested(*_pressAt);
}

void DeskTopBar::mouseReleaseEvent(QMouseEvent* event) {
    _pressAt.reset();
    _dragSent = false;
    event->accept();
}

void DeskTopBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit zoomRequested();
    event->accept();
}

}  // namespace tamvo
