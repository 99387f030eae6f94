#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tamvo {

// A text on a small fully rounded fill, sized to its text. The chips and pills of the kit set its
// colours and font.
class PillLabel : public QWidget {
    Q_OBJECT
public:
    explicit PillLabel(const QString& text, QWidget* parent = nullptr);

    // The text as drawn.
    QString text() const { return _text; }
    QColor fill() const { return _fill; }
    QColor textColor() const { return _textColor; }
    QColor border() const { return _border; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void setText(const QString& text);
    void setColours(const QColor& fill, const QColor& textColor, const QColor& border = QColor());
    void setTextFont(const QFont& font);
    void setPadding(int horizontal, int vertical);
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _fill;
    QColor _textColor;
    QColor _border;
    int _padX = 8;
    int _padY = 3;
};

}  // namespace tamvo
