#pragma once

#include "widgets/assistant_mode.h"

#include <QAbstractButton>
#include <QImage>

class QVariantAnimation;

namespace tamvo {

// The round mascot button in the desk's lower right corner. A tap (`clicked`) starts the
// assistant; while recording or thinking a ring pulses around it.
class AssistantFab : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 62;
    static constexpr int kMargin = 24;
    static constexpr int kPulseMs = 1200;
    static constexpr int kHoverMs = 180;
    static constexpr qreal kHoverScale = 1.06;
    static inline const QString kTooltip = QStringLiteral("Tamvo Assistant (⌘J)");
    static inline const QString kLogoAsset = QStringLiteral("assets/logo.png");

    explicit AssistantFab(AssistantMode mode, QWidget* parent = nullptr);
    ~AssistantFab() override;

    AssistantMode mode() const { return _mode; }
    void setMode(AssistantMode mode);
    bool hovered() const { return _hovered; }
    bool pulsing() const;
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

    AssistantMode _mode;
    bool _hovered = false;
    qreal _scale = 1.0;
    QImage _logo;
    QVariantAnimation* _pulse = nullptr;
    QVariantAnimation* _hover = nullptr;
};

}  // namespace tamvo
