#include "screens/boards/board_kit.h"

#include "widgets/desk/desk_board.h"
#include "widgets/desk/pill_label.h"

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

namespace tamvo::boardkit {

QLabel* label(const QString& text, const QString& name, const TextStyle& style) {
    return deskboard::plainLabel(text, name, style);
}

TextStyle muted(qreal size, int weight) {
    return Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = size, .fontWeight = weight});
}

QToolButton* iconButton(const char* themeIcon, const QString& fallback, const QString& tooltip, const QString& name,
                        std::function<void()> onTap) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    const QString iconName = QString::fromLatin1(themeIcon);
    if (QIcon::hasThemeIcon(iconName)) button->setIcon(QIcon::fromTheme(iconName));
    else button->setText(fallback);
    QObject::connect(button, &QToolButton::clicked, button, [tap = std::move(onTap)] {
        if (tap) tap();
    });
    return button;
}

namespace {

class Tag : public PillLabel {
public:
    Tag(const QString& text, const QColor& colour) : PillLabel(text) {
        QColor tint = colour;
        tint.setAlphaF(0.12);
        setColours(tint, colour);
        setPadding(8, 2);
        setTextFont(Canvas::sansFont({.fontSize = 11, .fontWeight = 600}).font);
    }
};

}  // namespace

QColor colour(QRgb value, qreal alpha) {
    QColor c = QColor::fromRgba(value);
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

QWidget* tag(const QString& text, const QColor& colour, const QString& name) {
    auto* pill = new Tag(text, colour);
    pill->setObjectName(name);
    return pill;
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

}  // namespace tamvo::boardkit
