#include "widgets/desk/desktop_title_bar.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/feedback_text_button.h"

#include <QPushButton>

namespace tamvo {

namespace {
QPushButton* brandButton() {
    auto* brand = new QPushButton(QStringLiteral("Tamvo"));
    brand->setFlat(true);
    brand->setCursor(Qt::PointingHandCursor);
    brand->setFocusPolicy(Qt::TabFocus);
    brand->setAccessibleName(QStringLiteral("Tamvo"));
    brand->setAccessibleDescription(QStringLiteral("Home"));
    brand->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                             .arg(deskpaint::css(Canvas::ink)));
    return brand;
}
}  // namespace

DesktopTitleBar::DesktopTitleBar(const QString& breadcrumb, QWidget* parent)
    : DeskTopBar(breadcrumb, brandButton(), parent),
      _feedback(new FeedbackTextButton(QStringLiteral("Give us feedback"))) {
    setObjectName(QStringLiteral("desktopTitleBar"));
    connect(static_cast<QPushButton*>(brand()), &QPushButton::clicked, this, &DesktopTitleBar::homeRequested);
    connect(_feedback, &FeedbackTextButton::clicked, this, &DesktopTitleBar::feedbackRequested);
    setTrailing(_feedback);
}

}  // namespace tamvo
