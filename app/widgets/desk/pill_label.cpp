#include "widgets/desk/pill_label.h"

#include "widgets/desk/desk_paint.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tamvo {

namespace {

// What a pill says, a screen reader says: a label whose name is the pill's text (a status, a tag,
// the chord a shortcut holds), unless the pill was given a name of its own.
class PillLabelAccessible final : public QAccessibleWidget {
public:
    explicit PillLabelAccessible(PillLabel* pill) : QAccessibleWidget(pill, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString own = widget()->accessibleName();
        return own.isEmpty() ? static_cast<PillLabel*>(widget())->text() : own;
    }
};

QAccessibleInterface* pillLabelFactory(const QString&, QObject* object) {
    auto* pill = qobject_cast<PillLabel*>(object);
    return pill ? new PillLabelAccessible(pill) : nullptr;
}

}  // namespace

PillLabel::PillLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    static const bool faceInstalled = [] {
        QAccessible::installFactory(pillLabelFactory);
        return true;
    }();
    Q_UNUSED(faceInstalled);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))) + 2 * _padX,
                 static_cast<int>(std::ceil(metrics.height())) + 2 * _padY);
}

void PillLabel::setText(const QString& text) {
    if (_text == text) return;
    _text = text;
    updateGeometry();
    update();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void PillLabel::setColours(const QColor& fill, const QColor& textColor, const QColor& border) {
    _fill = fill;
    _textColor = textColor;
    _border = border;
    update();
}

void PillLabel::setTextFont(const QFont& font) {
    setFont(font);
    updateGeometry();
    update();
}

void PillLabel::setPadding(int horizontal, int vertical) {
    _padX = horizontal;
    _padY = vertical;
    updateGeometry();
}

void PillLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    deskpaint::fillRounded(painter, box, box.height() / 2, _fill, _border);
    painter.setFont(font());
    painter.setPen(_textColor);
    painter.drawText(box, Qt::AlignCenter, _text);
}

}  // namespace tamvo
