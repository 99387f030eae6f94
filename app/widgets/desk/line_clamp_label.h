#pragma once

#include <QLabel>

namespace tamvo {

// A plain-text preview wrapped over a few lines, the last one ending in an ellipsis when the text
// does not fit (the kit's ElidedLabel keeps to one line). text() keeps the whole text.
class LineClampLabel : public QLabel {
    Q_OBJECT

public:
    LineClampLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return _maxLines; }
    // The lines as drawn at the current width.
    QStringList visibleLines() const;

    // As tall as the lines it shows at its current width, so that no layout has to ask it for a
    // height for a width (scrolled pages do that badly).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int _maxLines;
};

}  // namespace tamvo
