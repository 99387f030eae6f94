#include "widgets/desk/desk_message.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr qreal kMessageRadius = 12;
constexpr qreal kDangerTint = 0.08;
constexpr int kPad = 12;
}  // namespace

DeskMessage::DeskMessage(const QString& text, bool error, QWidget* parent)
    : QWidget(parent), _label(new QLabel(text, this)), _error(error) {
    setObjectName(QStringLiteral("deskMessage"));
    _label->setObjectName(QStringLiteral("deskMessageText"));
    _label->setWordWrap(true);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    // The box is the widget less the gap below it.
    layout->setContentsMargins(kPad + 2, kPad, kPad + 2, kPad + kGapBelow);
    layout->addWidget(_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setError(error);
}

QString DeskMessage::text() const { return _label->text(); }
void DeskMessage::setText(const QString& text) { _label->setText(text); }

void DeskMessage::setError(bool error) {
    _error = error;
    Canvas::sansFont({.color = textColor(), .fontSize = 13, .height = 1.4}).applyTo(*_label);
    update();
}

QColor DeskMessage::fill() const {
    return _error ? deskpaint::faded(Canvas::danger, kDangerTint) : QColor::fromRgba(Canvas::line);
}

QColor DeskMessage::textColor() const { return QColor::fromRgba(_error ? Canvas::danger : Canvas::ink); }

void DeskMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -kGapBelow);
    deskpaint::fillRounded(painter, box, kMessageRadius, fill());
}

}  // namespace tamvo
