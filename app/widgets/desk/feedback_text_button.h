#pragma once

#include <QAbstractButton>

namespace tamvo {

// A text link: muted, turning accent and underlined while the pointer is over it. clicked().
class FeedbackTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FeedbackTextButton(const QString& label, QWidget* parent = nullptr);

    bool hovered() const { return _hovered; }
    QColor textColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hovered = false;
};

}  // namespace tamvo
