#include "screens/desk_pages/unavailable_page.h"

#include "screens/desk_pages/desk_pages.h"
#include "theme/canvas.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

UnavailablePage::UnavailablePage(const QString& screen, QWidget* parent) : QWidget(parent), _screen(screen) {
    setObjectName(QStringLiteral("unavailablePage"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(DeskPages::unavailableText(screen), this);
    text->setObjectName(QStringLiteral("unavailableText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted)}).applyTo(*text);
    layout->addWidget(text);
}

}  // namespace tamvo
