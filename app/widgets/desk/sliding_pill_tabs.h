#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

namespace tamvo {

class Pressable;
class RovingFocus;
class Transition;

// Segmented tabs: a quiet pill-shaped track (line colour at 80 %, hairline border) with 4 px of
// inner margin; an accent pill (width (W - 8) / n, left index x width + 4) slides to the selected
// tab over 280 ms ease-out cubic; over it the labels share the width, 12 px, semibold card colour
// when selected, medium muted otherwise (150 ms). Each label is a Pressable (0.98) whose tap emits
// changed(index); the owner answers with setSelectedIndex(). The tabs are one Tab stop at the chosen
// one (Left and Right move, Space or Enter choose) and radio buttons to a screen reader.
class SlidingPillTabs : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 4;

    SlidingPillTabs(const QStringList& labels, int selectedIndex, QWidget* parent = nullptr, int height = 32);

    QStringList labels() const { return _labels; }
    int selectedIndex() const { return _selected; }
    // Moves the pill (animated) without emitting changed().
    void setSelectedIndex(int index);
    void setLabels(const QStringList& labels);
    int innerHeight() const { return _height; }

    // The pill's rectangle now, in the coordinates of the inner stack (inside the 4 px inset).
    QRectF pillRect() const;
    // The pill's rectangle for `index` once it has settled.
    QRectF pillRectFor(int index) const;
    QSize sizeHint() const override;

signals:
    void changed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeCells();
    void restyleLabels();
    void markChoices();
    QRectF stackRect() const;

    QStringList _labels;
    int _selected;
    int _height;
    Transition* _slide;
    std::vector<Transition*> _labelStyles;
    std::vector<Pressable*> _cells;
    RovingFocus* _focus = nullptr;
};

}  // namespace tamvo
