#pragma once

#include "clock/clock.h"
#include "widgets/assistant_mode.h"

#include <QAbstractButton>
#include <QImage>

#include <memory>

namespace tamvo {

class KitClock;

// The round mascot button in the lower right corner of its parent. A tap (`clicked`) runs the tap
// handler its owner connects; while recording or thinking a ring pulses around it. Its
// animations run on the process clock and only while something moves.
class AssistantFab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 62;
    static constexpr int kMargin = 24;
    static constexpr Millis kPulseMs{1200};
    static constexpr Millis kHoverMs{180};
    static constexpr qreal kHoverScale = 1.06;
    static inline const QString kTooltip = QStringLiteral("Tamvo Assistant (Ctrl+J)");
    static inline const QString kLogoAsset = QStringLiteral("assets/logo.png");

    explicit AssistantFab(AssistantMode mode, QWidget* parent = nullptr);
    ~AssistantFab() override;

    AssistantMode mode() const { return _mode; }
    void setMode(AssistantMode mode);
    bool hovered() const { return _hovered; }
    // Whether the pulse runs (recording or thinking); it ticks only while the button is shown.
    bool pulsing() const;
    // The pulse value t (0..1) and the hover scale drawn now.
    qreal pulseValue() const;
    qreal scale() const { return _scale; }
    // Where the tooltip's top left goes: above the button, never below.
    QPoint tooltipPosition() const;
    // Puts the button kMargin from the right and bottom edges of its parent.
    void place();

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _updateAnimation();
    void _animateScale(qreal to);
    void _scaleTick();

    AssistantMode _mode;
    bool _hovered = false;
    qreal _scale = 1.0;
    qreal _scaleFrom = 1.0;
    qreal _scaleTo = 1.0;
    std::chrono::nanoseconds _scaleStart{0};
    std::unique_ptr<Timer> _scaleTimer;
    QImage _logo;
    KitClock* _pulse = nullptr;
};

}  // namespace tamvo
