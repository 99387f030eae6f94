#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tamvo {

class Transition;

// The desk's base card: card colour, rounded corners, hairline border, the card shadow pair. When
// tappable the whole card is a click area (tapped()); with the hover highlight a faint accent tint
// shows while the pointer is over it. Surface changes animate over 200 ms.
class AppCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;

    explicit AppCard(QWidget* child = nullptr, QWidget* parent = nullptr);
    AppCard(QWidget* child, std::optional<QMargins> padding, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Replaces the child (the old one is deleted).
    void setChild(QWidget* child);
    std::optional<QMargins> padding() const { return _padding; }
    void setPadding(std::optional<QMargins> padding);
    bool tappable() const { return _tappable; }
    void setTappable(bool tappable);
    bool hoverHighlight() const { return _hoverHighlight; }
    void setHoverHighlight(bool on);
    bool hovered() const { return _hovered; }
    // The surface colour drawn now (the card colour, tinted while hovered with the highlight on).
    QColor surfaceColour() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyMargins();
    void updateHoverTarget();

    QVBoxLayout* _layout;
    QWidget* _child = nullptr;
    std::optional<QMargins> _padding;
    bool _tappable = false;
    bool _hoverHighlight = false;
    bool _hovered = false;
    Transition* _hover;
};

}  // namespace tamvo
