#pragma once

#include <QWidget>

namespace tamvo {

// A surface that takes clicks over its whole rectangle when tappable (tapped(), hand pointer) and
// knows whether the pointer is over it. Cards, rows and badges build on it.
class TapSurface : public QWidget {
    Q_OBJECT
public:
    bool tappable() const { return _tappable; }
    void setTappable(bool tappable);
    bool hovered() const { return _hovered; }

signals:
    void tapped();

protected:
    explicit TapSurface(QWidget* parent = nullptr);
    // Hooks for the look: the pointer came or went; the tappable flag changed.
    virtual void hoverChanged() {}
    virtual void tappableChanged() {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _tappable = false;
    bool _hovered = false;
};

}  // namespace tamvo
