#include "kit_test_support.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tamvo::test {

QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void runAnimation(QWidget& owner, const QString& name, int ms) {
    auto* animation = owner.findChild<QVariantAnimation*>(name);
    ASSERT_NE(animation, nullptr) << name.toStdString();
    animation->setCurrentTime(ms < 0 ? animation->duration() : ms);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString describe(const QColor& colour) { return colour.name(QColor::HexArgb); }

void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

}  // namespace tamvo::test
