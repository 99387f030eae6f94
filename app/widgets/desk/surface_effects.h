#pragma once

#include <QGraphicsEffect>

namespace tamvo {

// Draws its widget scaled about the centre (press feedback).
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleEffect(QObject* parent = nullptr);
    qreal scale() const { return _scale; }
    void setScale(qreal scale);

protected:
    void draw(QPainter* painter) override;

private:
    qreal _scale = 1;
};

// Draws its widget with an opacity and moved down by a number of pixels (entrance motion).
class FadeShiftEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit FadeShiftEffect(QObject* parent = nullptr);
    qreal opacity() const { return _opacity; }
    qreal shift() const { return _shift; }
    void set(qreal opacity, qreal shift);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    qreal _opacity = 1;
    qreal _shift = 0;
};

}  // namespace tamvo
