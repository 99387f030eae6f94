#pragma once

#include "widgets/assistant_mode.h"

#include <QPainterPath>
#include <QColor>
#include <QSizeF>

#include <array>

class QPainter;

namespace tamvo {

// The assistant glyph, drawn where the mascot's logo image cannot be loaded: two round-capped
// strokes in a 54-unit box, scaled to the width it is given and centred.
class BrandTamvoPainter {
public:
    static constexpr qreal kBox = 54;
    static constexpr qreal kStrokeWidth = 3.2;
    static constexpr QRgb kInk = 0xFF1A1815;

    BrandTamvoPainter(AssistantMode mode, bool hovered);

    AssistantMode mode() const { return _mode; }
    bool hovered() const { return _hovered; }

    // The drawing does not depend on the mode or the hover, but a new one of either repaints.
    bool shouldRepaint(const BrandTamvoPainter& old) const;
    void paint(QPainter& painter, QSizeF size) const;

    // The two strokes in box units, the origin at the centre of the box.
    static std::array<QPainterPath, 2> strokes();

private:
    AssistantMode _mode;
    bool _hovered;
};

}  // namespace tamvo
