#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace tamvo {

class ElidedLabel;

// The 38 px strip across the top of the desk window and of the setup screens: paper with a hairline
// at the bottom; an 88 px gap for the window buttons, the brand word "Tamvo" (display font 13 px,
// bold, letter spacing -0.3), a faint "/", the label (12 px medium muted, one line with an
// ellipsis), free space, a trailing element, 20 px. The empty stretches are the window's handle: a
// press-and-drag there emits dragRequested() once per gesture, a double click zoomRequested();
// the window acts on them.
class DeskTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 38;
    static constexpr int kButtonGap = 88;
    static constexpr int kEndMargin = 20;

    QString label() const;
    void setLabel(const QString& label);
    // The label as shown (cut to fit).
    QString shownLabel() const;
    QWidget* brand() const { return _brand; }

signals:
    void dragRequested(QPoint globalPosition);
    void zoomRequested();

protected:
    DeskTopBar(const QString& label, QWidget* brand, QWidget* parent);
    // Puts `widget` at the right end, before the 20 px margin.
    void setTrailing(QWidget* widget);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    static QFont brandFont();

private:
    QHBoxLayout* _row;
    QWidget* _brand;
    QLabel* _slash;
    ElidedLabel* _label;
    QWidget* _trailing = nullptr;
    std::optional<QPoint> _pressAt;
    bool _dragSent = false;
};

}  // namespace tamvo
