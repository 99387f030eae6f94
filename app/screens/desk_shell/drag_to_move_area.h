#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace tamvo {

// The surface of the desk's top bars: a press-and-drag on it moves the window and a double click
// zooms or unzooms it. Its children sit on top; clicks they take (buttons, links) never reach
// it, while presses on labels and empty stretches do.
class DragToMoveArea : public QWidget {
    Q_OBJECT
public:
    explicit DragToMoveArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> _pressAt;
    bool _dragging = false;
};

}  // namespace tamvo
