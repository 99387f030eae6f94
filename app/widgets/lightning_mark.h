#pragma once

#include <QColor>
#include <QWidget>

namespace tamvo {

// The letter badge of the product: the name's initial on a light rounded square.
class LightningMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 40;
    static constexpr qreal kRadius = 10;
    static constexpr qreal kBorderWidth = 1;
    static constexpr int kFontPixelSize = 20;
    static constexpr QRgb kBackground = 0xFFF5F2EB;
    static constexpr QRgb kInk = 0xFF1A1815;

    // `size` is what the caller asks for (the sign-in screen passes 20); the mark keeps its own
    // fixed drawing whatever it is.
    explicit LightningMark(qreal size = kFontPixelSize, QWidget* parent = nullptr);

    qreal markSize() const { return _size; }
    // The letter drawn: the product name's initial, upper case.
    static QString initial();
    // "Georgia", 20 pixels, weight 600.
    static QFont letterFont();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _size;
};

}  // namespace tamvo
