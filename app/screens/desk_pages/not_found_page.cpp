#include "screens/desk_pages/not_found_page.h"

#include "routes/app_coordinator.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// The desk palette's roles this page draws with.
const QColor kPaper(0xF5, 0xF2, 0xEB);
const QColor kCard(0xFF, 0xFE, 0xF8);
const QColor kInk(0x1A, 0x18, 0x15);
const QColor kMuted(0x6A, 0x65, 0x5D);
const QColor kAccent(0x8B, 0x6B, 0x3D);

QFont pixelFont(int size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

}  // namespace

QString NotFoundPage::messageFor(const QUrl& uri) {
    return QStringLiteral("No Desk route matches ") + uri.path() + QLatin1Char('.');
}

NotFoundPage::NotFoundPage(const QUrl& uri, AppCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), _coordinator(&coordinator) {
    setObjectName(QStringLiteral("notFoundPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPaper);
    setPalette(palette);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("notFoundCard"));
    card->setMaximumWidth(kMaxWidth);
    card->setStyleSheet(QStringLiteral("#notFoundCard { background: %1; border: 1px solid rgba(26, 24, 21, 20); "
                                       "border-radius: 16px; }")
                            .arg(kCard.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(0);

    auto* title = new QLabel(kTitle, card);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    title->setFont(pixelFont(22, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(kInk.name()));
    column->addWidget(title);
    column->addSpacing(10);

    auto* message = new QLabel(messageFor(uri), card);
    message->setObjectName(QStringLiteral("notFoundMessage"));
    message->setWordWrap(true);
    message->setFont(pixelFont(14, QFont::Normal));
    message->setStyleSheet(QStringLiteral("color: %1;").arg(kMuted.name()));
    column->addWidget(message);
    column->addSpacing(20);

    auto* home = new QPushButton(kGoHome, card);
    home->setObjectName(QStringLiteral("goHome"));
    home->setMinimumHeight(44);
    home->setCursor(Qt::PointingHandCursor);
    home->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px; "
                                       "padding: 0 20px; font-weight: 600; }")
                            .arg(kAccent.name(), kCard.name()));
    column->addWidget(home, 0, Qt::AlignLeft);
    connect(home, &QPushButton::clicked, this, [this] {
        if (_coordinator) _coordinator->replace(std::make_shared<HomeRoute>());
    });

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

}  // namespace tamvo
