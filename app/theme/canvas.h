#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tamvo {

struct DeskTheme;

enum class TextDecoration { none, underline, lineThrough, overline };

// A text style of the desk: the font to draw with, its colour, and the values it was built from.
struct TextStyle {
    QFont font;
    QColor color;
    qreal fontSize = 14;
    int fontWeight = 400;
    std::optional<qreal> height;         // line height as a multiple of the font size
    std::optional<qreal> letterSpacing;  // in pixels
    TextDecoration decoration = TextDecoration::none;

    // Gives `widget` the font and the colour (both its window text and its text role).
    void applyTo(QWidget& widget) const;
};

struct SansOptions {
    std::optional<QColor> color;  // ink when absent
    TextDecoration decoration = TextDecoration::none;
    qreal fontSize = 14;
    int fontWeight = 400;
    std::optional<qreal> height;
    std::optional<qreal> letterSpacing;
};

struct DisplayOptions {
    int fontWeight = 700;
    std::optional<qreal> height;
    qreal letterSpacing = -0.5;
};

// The desk's palette, its two text styles, its motion curves and its application theme.
class Canvas {
public:
    static constexpr QRgb ink = 0xFF1A1815;
    static constexpr QRgb muted = 0xFF6A655D;
    static constexpr QRgb accent = 0xFF8B6B3D;
    static constexpr QRgb paper = 0xFFF5F2EB;
    static constexpr QRgb card = 0xFFFFFEF8;
    static constexpr QRgb line = 0xFFEEEAE2;
    static constexpr QRgb hairline = 0x141A1815;
    static constexpr QRgb danger = 0xFF9A2436;
    // Positive states (a granted permission, a finished step); a deep green that sits with the accent.
    static constexpr QRgb success = 0xFF3D6B45;

    // The system font family that stands in for a typeface the provider cannot give.
    static QString systemUiFamily();

    // Body text in Inter: ink, 14 px, regular unless told otherwise.
    static TextStyle sansFont(const SansOptions& options = {});
    // Display text in Syne: ink, bold, letter spacing -0.5 unless told otherwise.
    static TextStyle displayFont(qreal size, const DisplayOptions& options = {});

    // Answers the family to use for a wanted typeface, or nothing when it cannot be had.
    using FontProvider = std::function<std::optional<QString>(const QString& family)>;
    // Replaces the font provider (tests); an empty one restores the installed-fonts lookup.
    static void setFontProvider(FontProvider provider);
    // Looks up, on any thread, what the first text in the theme's typefaces needs of the
    // process-wide font database (the installed families, the typefaces' fallback lists), so the
    // first screens drawn find it ready. Uses none of the state above.
    static void prepareFonts();
    // Loads, on the calling thread (the main one), the fonts of the styles the first screens draw
    // their text in (the sign-in card, the setup bar): each thread keeps its own, and loading one
    // (its file, its shaping tables, its rendering settings) takes a few milliseconds.
    static void loadFirstScreenFonts();

    // Cubic (0.32, 0.72, 0, 1): most of the kit's transitions.
    static QEasingCurve motionCurve();
    // Cubic (0.215, 0.61, 0.355, 1): the sliding tab pill.
    static QEasingCurve easeOutCubic();
    // Cubic (0.16, 1, 0.3, 1): the fade-and-rise entrance.
    static QEasingCurve entranceCurve();

    static constexpr int kSurfaceMs = 200;
    static constexpr int kPillSlideMs = 280;
    static constexpr int kFadeSlideMs = 250;
    static constexpr int kStyleMs = 150;
    static constexpr int kChoiceMs = 160;

    // The application theme built from the palette.
    static DeskTheme theme();
};

// A cubic Bezier easing through (0,0), (x1,y1), (x2,y2), (1,1).
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2);

}  // namespace tamvo
