#include "widgets/desk/desktop_setup_bar.h"

#include "theme/canvas.h"
#include "widgets/desk/feedback_text_button.h"

#include <QLabel>

namespace tamvo {

namespace {
QLabel* brandLabel() {
    auto* brand = new QLabel(QStringLiteral("Tamvo"));
    QPalette palette = brand->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(Canvas::ink));
    brand->setPalette(palette);
    // Not clickable: presses fall through to the bar, which moves the window.
    brand->setAttribute(Qt::WA_TransparentForMouseEvents);
    return brand;
}
}  // namespace

DesktopSetupBar::DesktopSetupBar(const QString& label, bool offersSignOut, QWidget* parent)
    : DeskTopBar(label, brandLabel(), parent),
      _signOut(new FeedbackTextButton(QStringLiteral("Sign out"))),
      _offersSignOut(offersSignOut) {
    setObjectName(QStringLiteral("desktopSetupBar"));
    _signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(_signOut, &QAbstractButton::clicked, this, &DesktopSetupBar::signOutRequested);
    setTrailing(_signOut);
    _signOut->setVisible(offersSignOut);
}

void DesktopSetupBar::setOffersSignOut(bool offers) {
    _offersSignOut = offers;
    _signOut->setVisible(offers);
}

}  // namespace tamvo
