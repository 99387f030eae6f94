#include "screens/desk_pages/not_found_page.h"

#include "routes/app_coordinator.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/primary_button.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

QString NotFoundPage::messageFor(const QUrl& uri) {
    return QStringLiteral("No Desk route matches ") + uri.path() + QLatin1Char('.');
}

NotFoundPage::NotFoundPage(const QUrl& uri, AppCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), _coordinator(&coordinator) {
    setObjectName(QStringLiteral("notFoundPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(Canvas::paper));
    setPalette(palette);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new QLabel(kTitle, content);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    Canvas::displayFont(22).applyTo(*title);
    column->addWidget(title);
    column->addSpacing(10);

    auto* message = new QLabel(messageFor(uri), content);
    message->setObjectName(QStringLiteral("notFoundMessage"));
    message->setWordWrap(true);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 14, .height = 1.4}).applyTo(*message);
    column->addWidget(message);
    column->addSpacing(20);

    auto* home = new PrimaryButton(kGoHome, content);
    home->setObjectName(QStringLiteral("goHome"));
    column->addWidget(home, 0, Qt::AlignLeft);
    connect(home, &PrimaryButton::clicked, this, [this] {
        if (_coordinator) _coordinator->replace(std::make_shared<HomeRoute>());
    });

    auto* card = new DeskCard(content, QMargins(kInset, kInset, kInset, kInset), false, this);
    card->setObjectName(QStringLiteral("notFoundCard"));
    card->setMaximumWidth(kMaxWidth);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

}  // namespace tamvo
