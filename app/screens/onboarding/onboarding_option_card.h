#pragma once

#include <QAbstractButton>

namespace tamvo {

class Transition;

// A quick option of the conversation: a round mark and the option's text. Chosen, the mark fills
// with the accent colour and shows a check and the card takes an accent highlight; the change
// eases over 180 ms. Actions: clicked().
class OnboardingOptionCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSelectMs = 180;

    OnboardingOptionCard(const QString& option, bool selected, QWidget* parent = nullptr);

    bool selected() const { return _selected; }
    // `animate` false jumps straight to the new look (reduced motion).
    void setSelected(bool selected, bool animate);
    // 0 (not chosen) to 1 (chosen), eased.
    qreal selection() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect(int width) const;

    bool _selected;
    Transition* _selection;
};

}  // namespace tamvo
