#include "os/status_item.h"

#include <QPainter>

namespace tamvo::os {

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::separator;
    item.enabled = false;
    return item;
}

QImage tintedImage(const QImage& source, const QColor& colour) {
    QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(image.rect(), colour);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, source);
    painter.end();
    return image;
}

StatusItem::~StatusItem() = default;
ContextMenu::~ContextMenu() = default;

}  // namespace tamvo::os
