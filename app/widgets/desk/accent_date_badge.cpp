#include "widgets/desk/accent_date_badge.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr qreal kBadgeRadius = 14;
constexpr qreal kBottomOpacity = 0.72;

QLabel* line(const QString& text, const TextStyle& style, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    style.applyTo(*label);
    return label;
}
}  // namespace

AccentDateBadge::AccentDateBadge(const QString& top, const QString& middle, const QString& bottom, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("accentDateBadge"));
    const QColor card = QColor::fromRgba(Canvas::card);
    _top = line(top, Canvas::sansFont({.color = card, .fontSize = 20, .fontWeight = 700, .height = 1.0}), "dateBadgeTop",
                this);
    _middle = line(middle, Canvas::sansFont({.color = card, .fontSize = 11, .fontWeight = 600}), "dateBadgeMiddle", this);
    _bottom = line(bottom, Canvas::sansFont({.color = deskpaint::faded(Canvas::card, kBottomOpacity), .fontSize = 10}),
                   "dateBadgeBottom", this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 4, 2, 4);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(_top);
    column->addWidget(_middle);
    column->addWidget(_bottom);
    column->addStretch();
    setFixedSize(kSide, kSide);
}

void AccentDateBadge::setTexts(const QString& top, const QString& middle, const QString& bottom) {
    _top->setText(top);
    _middle->setText(middle);
    _bottom->setText(bottom);
}

QString AccentDateBadge::top() const { return _top->text(); }
QString AccentDateBadge::middle() const { return _middle->text(); }
QString AccentDateBadge::bottom() const { return _bottom->text(); }

void AccentDateBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    deskpaint::fillRounded(painter, QRectF(rect()), kBadgeRadius, QColor::fromRgba(Canvas::accent));
}

}  // namespace tamvo
