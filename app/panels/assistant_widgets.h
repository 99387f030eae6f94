#pragma once

// Small pieces the assistant panel's views share beyond the panel kit: a clock-driven tween, text
// clamped to a number of lines, and the icons the kit's glyph set does not draw.

#include "clock/clock.h"
#include "panels/panel_kit.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

namespace tamvo {

// A value easing from where it is to a target over `duration` on the process clock. It ticks only
// while it moves, and jumps straight to the target when the platform asks for reduced motion or the
// owner is hidden.
class AssistantTween : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kTick{16};

    AssistantTween(QWidget* owner, Millis duration, qreal initial = 0);
    ~AssistantTween() override;

    qreal value() const { return _value; }
    qreal target() const { return _to; }
    bool running() const { return static_cast<bool>(_timer); }
    void animateTo(qreal target);
    // Sets the value at once (stops a running animation).
    void jumpTo(qreal value);

signals:
    void changed();

private:
    void _tick();

    QPointer<QWidget> _owner;
    Millis _duration;
    qreal _value;
    qreal _from = 0;
    qreal _to;
    std::chrono::nanoseconds _start{0};
    std::unique_ptr<Timer> _timer;
};

// Text wrapped to the width, at most `maxLines` lines, the last cut with an ellipsis. Height for width.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(QString text, QFont font, QColor color, int maxLines, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setStrikeOut(bool strike);
    void setFont(const QFont& font);
    // Each line's place across the width: leading (by the line's direction, the default) or centred.
    void setCentred(bool centred);
    // The lines drawn at `width` (the last one elided when the text is longer).
    QStringList linesAt(int width) const;
    // The width the text wants on one line.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QFont _font;
    QColor _color;
    int _maxLines;
    bool _centred = false;
};

// Icons beyond the kit's glyphs: "options", "open", "collapse", "bell", "calendar", "document".
// Any other name goes to the kit's glyph painter.
void paintAssistantIcon(QPainter& painter, const QRectF& target, const QString& name, const QColor& color);

// A square showing one icon, for the insides of buttons.
class AssistantIcon : public NativeGlyph {
    Q_OBJECT
public:
    AssistantIcon(QString name, int size, QColor color, QWidget* parent = nullptr);
};

// The brand mark "assets/logo.png" from the application's assets, decoded once; until it is there
// (and when it is missing) the initial letter T stands in.
class AssistantLogo : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAsset = QStringLiteral("assets/logo.png");
    explicit AssistantLogo(int size, QWidget* parent = nullptr);
    bool hasImage() const;
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
};

}  // namespace tamvo
