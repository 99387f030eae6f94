#pragma once

#include "widgets/desk/app_card.h"

class QLabel;

namespace tamvo {

// A titled card without hover: the title (taking the free width) and the trailing element on one
// row, then the body 16 px below at full width; 16 px insets.
class AppPanel : public AppCard {
    Q_OBJECT
public:
    static constexpr int kInset = 16;

    // `title`, `trailing` and `body` may each be null.
    AppPanel(QWidget* title, QWidget* trailing, QWidget* body, QWidget* parent = nullptr);

    // A title text in the panel's style: 20 px semibold ink.
    static QLabel* titleLabel(const QString& text, QWidget* parent = nullptr);

    QWidget* titleWidget() const { return _title; }
    QWidget* trailingWidget() const { return _trailing; }
    QWidget* body() const { return _body; }

private:
    QWidget* _title;
    QWidget* _trailing;
    QWidget* _body;
};

}  // namespace tamvo
