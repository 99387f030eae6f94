#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tamvo {

// A small spinning ring (22 px) in the accent colour, centred, with room above and below.
class LoadingBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRing = 22;
    static constexpr int kRoom = 24;

    explicit LoadingBlock(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The start angle of the arc now, in degrees.
    qreal angle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* _spin;
};

}  // namespace tamvo
