#pragma once

#include "widgets/desk/tap_surface.h"

#include <QMargins>

#include <optional>

class QVBoxLayout;

namespace tamvo {

class Transition;

// The desk's base card: card colour, rounded corners, hairline border, the card shadow pair. When
// tappable the whole card is a click area (tapped()); with the hover highlight a faint accent tint
// shows while the pointer is over it. Surface changes animate over 200 ms.
class AppCard : public TapSurface {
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
    bool hoverHighlight() const { return _hoverHighlight; }
    void setHoverHighlight(bool on);
    // Whether the child is cut to the rounded shape (on unless turned off).
    bool clipsContent() const { return _clip; }
    void setClipsContent(bool clip);
    // The rounded surface, in the card's coordinates.
    QRectF surfaceRect() const;
    // The surface colour drawn now (the card colour, tinted while hovered with the highlight on).
    QColor surfaceColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;
    void tappableChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMargins();
    void updateHoverTarget();
    void applyClip();

    QVBoxLayout* _layout;
    QWidget* _child = nullptr;
    std::optional<QMargins> _padding;
    bool _hoverHighlight = false;
    bool _clip = true;
    Transition* _hover;
};

}  // namespace tamvo
