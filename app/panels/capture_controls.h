#pragma once

#include "engine/encodable_value.h"
#include "panels/capture_state.h"
#include "panels/panel_kit.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include <QMenu>

// Pieces the three capture panels share: the action sender's type, the pill button, the drag
// wrapper, text links, the menu button and the few glyphs the kit does not draw.

namespace tamvo {

// Sends one action with its payload (the sender adds "kind" and "revision").
using CaptureActionSender = std::function<void(const QString& action, const uiengine::EncodableMap& payload)>;
// Reports the measured size in logical pixels.
using CaptureSizeReporter = std::function<void(double width, double height)>;

// Colours of the capture panels beyond the kit's palette.
namespace capturepalette {
inline const QColor red = QColor::fromRgba(0xFFD64545u);
inline const QColor amber = QColor::fromRgba(0xFFE3A33Bu);
inline const QColor capsule = QColor::fromRgba(0xF21C1A18u);   // the dictation pill, nearly opaque
inline const QColor paper = QColor::fromRgba(0xFFF6F2EAu);     // the rewrite panel's background
inline const QColor rule = QColor::fromRgba(0x33403D38u);
}  // namespace capturepalette

QColor captureDotColor(CaptureStatusDot dot);

// ---- glyphs the kit does not have: "pause", "play", "bookmark", "chevronDown"; any other name
// goes to the kit's glyph painter.
void paintCaptureGlyph(QPainter& painter, const QRectF& target, const QString& name, const QColor& color);

// A square showing one of these glyphs; it lets clicks through to the control it sits in.
class CaptureGlyph : public NativeGlyph {
    Q_OBJECT
public:
    CaptureGlyph(QString name, int size, QColor color, QWidget* parent = nullptr);
};

// ---- `_captureButton`: a rounded pill with its label in `foreground`; compact is smaller. A
// transparent pill has a faint outline, a filled one none. Without onTap the kit button draws it
// faded and takes no taps; it is the accessibility label either way.
struct CapturePillStyle {
    bool compact = false;
    QColor fill = Qt::transparent;
    QColor foreground = panelpalette::ink;
};

class CapturePill : public QWidget {
    Q_OBJECT
public:
    CapturePill(QString label, CapturePillStyle style, QWidget* parent = nullptr);
    QString label() const { return _label; }
    void setLabel(const QString& label);
    const CapturePillStyle& style() const { return _style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font() const;

    QString _label;
    CapturePillStyle _style;
};

SmallButton* captureButton(const QString& label, std::function<void()> onTap, CapturePillStyle style = {},
                           QWidget* parent = nullptr);
// The pill drawn inside a button made by captureButton.
CapturePill* capturePillOf(SmallButton* button);

// ---- `_captureDrag`: maps a press-and-move on `area` (or anything inside it) to "dragStart",
// one "dragUpdate" per move, and "dragEnd" when the button is released or the drag is cancelled
// (the area hides or goes away, another button is pressed, the window loses the mouse). Events
// still reach the controls inside; a tap that does not move starts nothing, and the release that
// ends a drag does not count as a tap on the control under it.
class CaptureDrag : public QObject {
    Q_OBJECT
public:
    CaptureDrag(QWidget* area, CaptureActionSender send);
    ~CaptureDrag() override;

    bool dragging() const { return _dragging; }
    // Ends a running drag as cancelled.
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watch(QObject* object);
    void _end();

    QPointer<QWidget> _area;
    CaptureActionSender _send;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressAt;
    struct MoveKey {
        quint64 timestamp = 0;
        QPointF at;
        bool operator==(const MoveKey& other) const { return timestamp == other.timestamp && at == other.at; }
    };
    std::optional<MoveKey> _lastMove;
};

// ---- a text link: grey, or underlined in the accent colour when selected; `dimmed` draws an
// enabled link faded too (a disabled one is faded by the kit button already).
class CaptureLinkText : public QWidget {
    Q_OBJECT
public:
    explicit CaptureLinkText(QString text, QWidget* parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString& text);
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    bool dimmed() const { return _dimmed; }
    void setDimmed(bool dimmed);
    // A separator "·" is drawn like a link that is never selected.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    bool _selected = false;
    bool _dimmed = false;
};

SmallButton* captureLink(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);
CaptureLinkText* captureLinkTextOf(SmallButton* button);

// ---- a menu anchored on a small button made of a label and a down chevron. A tap opens the
// menu, or closes it when open. Choosing an entry calls `onChoose` with its id. The button and
// the entries follow `setEnabled`.
class CaptureMenuButton : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString id;
        QString label;
    };
    using OnChoose = std::function<void(const QString& id)>;

    CaptureMenuButton(QString label, std::vector<Entry> entries, OnChoose onChoose, QWidget* parent,
                      QFont font = panelFont(12, QFont::Medium), QColor color = panelpalette::ink);
    ~CaptureMenuButton() override;

    SmallButton* button() const { return _button; }
    QMenu* menu() const { return _menu; }
    QString label() const;
    void setLabel(const QString& label);
    void setEntries(std::vector<Entry> entries);
    const std::vector<Entry>& entries() const { return _entries; }
    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    bool isOpen() const;
    void toggle();
    // Chooses the entry with `id` as a click in the menu would (nothing while disabled).
    bool choose(const QString& id);

private:
    void _rebuildMenu();

    QPointer<SmallButton> _button;
    QPointer<QMenu> _menu;
    class CaptureMenuLabel* _face = nullptr;
    std::vector<Entry> _entries;
    OnChoose _onChoose;
    bool _enabled = true;
};

// A thin horizontal rule; `doubled` draws two lines.
class CaptureRule : public QWidget {
    Q_OBJECT
public:
    explicit CaptureRule(bool doubled = false, QColor color = capturepalette::rule, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _doubled;
    QColor _color;
};

// A status dot of `diameter`.
class CaptureDot : public QWidget {
    Q_OBJECT
public:
    explicit CaptureDot(QColor color, int diameter = 7, QWidget* parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    int _diameter;
};

// One line of text drawn with a font and colour, elided at `maxWidth` (0: no limit).
class CaptureText : public QWidget {
    Q_OBJECT
public:
    CaptureText(QString text, QFont font, QColor color, int maxWidth = 0, QWidget* parent = nullptr);
    QString text() const { return _text; }
    const QFont& textFont() const { return _font; }
    void setText(const QString& text);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    // 0: as wide as the text.
    void setMaxWidth(int maxWidth);
    // Wrapped onto as many lines as it takes within the maximum width, at most `maxLines` of
    // them (0: all), instead of cut on one line.
    void setWrapped(bool wrapped, int maxLines = 0);
    // What is drawn, after eliding to the width it has (or would get).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QFont _font;
    QColor _color;
    int _maxWidth;
    bool _wrapped = false;
    int _maxLines = 0;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace tamvo
