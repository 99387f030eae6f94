#include "scroll_area_accessible.h"

#include <QAbstractScrollArea>

namespace tamvo {

namespace {

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QWidget* scrollArea) : QAccessibleWidget(scrollArea, QAccessible::Client) {}

void ScrollAreaAccessible::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(scrollAreaFactory);
}

}  // namespace tamvo
