#include "screens/onboarding/onboarding_option_card.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/transition.h"

#include <QPainter>

namespace tamvo {

using deskpaint::mix;

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kMark = 18;
constexpr int kGap = 12;
constexpr qreal kRadius = 12;

}  // namespace

OnboardingOptionCard::OnboardingOptionCard(const QString& option, bool selected, QWidget* parent)
    : QAbstractButton(parent), _selected(selected) {
    setObjectName(QStringLiteral("onboardingSuggestion"));
    setText(option);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFont(Canvas::sansFont({.fontSize = 14, .fontWeight = 500}).font);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _selection = new Transition(QStringLiteral("selection"), kSelectMs, Canvas::motionCurve(), selected ? 1 : 0,
                                [this] { update(); }, this);
}

void OnboardingOptionCard::setSelected(bool selected, bool animate) {
    if (selected == _selected && _selection->target() == (selected ? 1 : 0)) return;
    _selected = selected;
    if (animate) _selection->animateTo(selected ? 1 : 0);
    else _selection->jumpTo(selected ? 1 : 0);
    update();
}

qreal OnboardingOptionCard::selection() const { return _selection->value(); }

QRect OnboardingOptionCard::textRect(int width) const {
    const int left = kPadX + kMark + kGap;
    const int textWidth = std::max(width - left - kPadX, 20);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text());
    return QRect(left, kPadY, textWidth, std::max(bounds.height(), kMark));
}

int OnboardingOptionCard::heightForWidth(int width) const { return textRect(width).height() + 2 * kPadY; }

QSize OnboardingOptionCard::sizeHint() const {
    const int width = kPadX * 2 + kMark + kGap + fontMetrics().horizontalAdvance(text());
    return {width, heightForWidth(width)};
}

QSize OnboardingOptionCard::minimumSizeHint() const { return {kPadX * 2 + kMark + kGap + 40, kMark + 2 * kPadY}; }

void OnboardingOptionCard::paintEvent(QPaintEvent*) {
    const qreal t = _selection->value();
    const QColor accent(Canvas::accent);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    deskpaint::fillRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius,
                           mix(QColor(Canvas::card), mix(QColor(Canvas::card), accent, 0.08), t),
                           mix(QColor(Canvas::line), accent, t), 1 + t * 0.5);

    const QRect words = textRect(width());
    const QRectF mark(kPadX + 1, words.top() + (std::min(words.height(), kMark + 4) - kMark) / 2.0 + 1, kMark - 2, kMark - 2);
    painter.setPen(QPen(mix(QColor(Canvas::line), accent, t), 1.5));
    QColor markFill = accent;
    markFill.setAlphaF(t);
    painter.setBrush(markFill);
    painter.drawEllipse(mark);
    if (t > 0) {
        QColor check(Qt::white);
        check.setAlphaF(t);
        painter.setPen(QPen(check, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF o = mark.topLeft();
        painter.drawPolyline(QPolygonF{o + QPointF(4, 8), o + QPointF(7, 11), o + QPointF(12, 5)});
    }

    painter.setPen(QColor(Canvas::ink));
    painter.drawText(words, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace tamvo
