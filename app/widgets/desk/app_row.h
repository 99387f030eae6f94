#pragma once

#include <QMargins>
#include <QWidget>

namespace tamvo {

class Transition;

// A hoverable list row on the quiet fill: while hovered the fill is tinted toward the card colour
// (150 ms, motion curve). When tappable a click emits tapped() and the pointer is a hand.
class AppRow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 10;

    AppRow(QWidget* child, const QMargins& padding, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    bool tappable() const { return _tappable; }
    void setTappable(bool tappable);
    bool hovered() const { return _hovered; }
    QColor fillColour() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* _child;
    bool _tappable = false;
    bool _hovered = false;
    Transition* _hover;
};

}  // namespace tamvo
