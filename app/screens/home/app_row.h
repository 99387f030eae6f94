#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace tamvo {

class Timer;

// The hoverable list row of the desk: a rounded line-coloured box that lightens under the pointer
// and runs its tap action on a click. The colour change follows tamvo::clock().
class AppRow : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFade{150};
    static constexpr qreal kCornerRadius = 14.0;

    AppRow(QWidget* child, std::function<void()> onTap, QMargins padding, QWidget* parent = nullptr);
    ~AppRow() override;

    bool hovered() const { return _hovered; }
    bool tappable() const { return static_cast<bool>(_onTap); }
    // The colour drawn right now, part way through a fade while one runs.
    QColor background() const { return _current; }

    static QColor restColor();
    // 30 % of the way from the line colour to the card colour.
    static QColor hoverColor();
    // The share of the fade done at time share `t` (0..1), on the desk's cubic curve.
    static qreal easedProgress(qreal t);

signals:
    void tapped();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);
    void step();

    std::function<void()> _onTap;
    bool _hovered = false;
    bool _pressed = false;
    QColor _from;
    QColor _to;
    QColor _current;
    std::chrono::nanoseconds _fadeStart{};
    std::unique_ptr<Timer> _ticker;
};

}  // namespace tamvo
