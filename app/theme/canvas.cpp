#include "theme/canvas.h"

#include "theme/desk_theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QWidget>

namespace tamvo {
namespace {

const QString kSansTypeface = QStringLiteral("Inter");
const QString kDisplayTypeface = QStringLiteral("Syne");

Canvas::FontProvider& providerSlot() {
    static Canvas::FontProvider provider;
    return provider;
}

// Families already resolved, by wanted typeface; emptied when the provider changes.
QHash<QString, QString>& resolvedFamilies() {
    static QHash<QString, QString> resolved;
    return resolved;
}

std::optional<QString> installedFamily(const QString& family) {
    if (QFontDatabase::hasFamily(family)) return family;
    return std::nullopt;
}

// The family for `wanted`, or the system UI family when the provider cannot give it (for any
// reason, a throwing provider included), so a screen always has a font to draw with.
QString lookUpFamily(const QString& wanted) {
    const Canvas::FontProvider& provider = providerSlot();
    try {
        const std::optional<QString> family = provider ? provider(wanted) : installedFamily(wanted);
        if (family && !family->isEmpty()) return *family;
    } catch (...) {
    }
    return Canvas::systemUiFamily();
}

QString resolveFamily(const QString& wanted) {
    QHash<QString, QString>& resolved = resolvedFamilies();
    auto found = resolved.constFind(wanted);
    if (found == resolved.constEnd()) found = resolved.insert(wanted, lookUpFamily(wanted));
    return *found;
}

// Sizes are logical pixels; Qt's points are 1/72 inch at 96 logical dots per inch.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

QFont buildFont(const QString& family, qreal size, int weight, std::optional<qreal> letterSpacing,
                TextDecoration decoration) {
    QFont font(family);
    font.setPointSizeF(size * kPointsPerPixel);
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    font.setUnderline(decoration == TextDecoration::underline);
    font.setStrikeOut(decoration == TextDecoration::lineThrough);
    font.setOverline(decoration == TextDecoration::overline);
    return font;
}

}  // namespace

void TextStyle::applyTo(QWidget& widget) const {
    widget.setFont(font);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QString Canvas::systemUiFamily() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void Canvas::prepareFonts() {
    for (const QString& typeface : {kSansTypeface, kDisplayTypeface}) {
        // A typeface that is not installed is drawn in the system font, the application's font
        // until the theme applies; the application's font is safe to read on any thread, where
        // the platform theme's fonts are not.
        const QFont font = QFontDatabase::hasFamily(typeface) ? QFont(typeface) : QGuiApplication::font();
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Tamvo Assistant"));
    }
}

void Canvas::loadFirstScreenFonts() {
    const QFont fonts[] = {displayFont(22).font,
                           sansFont({.fontSize = 13}).font,
                           sansFont({.fontSize = 13, .fontWeight = 600}).font,
                           sansFont({.fontSize = 14}).font,
                           sansFont({.fontSize = 14, .fontWeight = 600}).font,
                           QGuiApplication::font()};
    for (const QFont& font : fonts) QFontMetrics(font).horizontalAdvance(QStringLiteral("Sign in to Tamvo"));
}

TextStyle Canvas::sansFont(const SansOptions& options) {
    TextStyle style;
    style.color = options.color.value_or(QColor::fromRgba(ink));
    style.fontSize = options.fontSize;
    style.fontWeight = options.fontWeight;
    style.height = options.height;
    style.letterSpacing = options.letterSpacing;
    style.decoration = options.decoration;
    style.font = buildFont(resolveFamily(kSansTypeface), options.fontSize, options.fontWeight,
                           options.letterSpacing, options.decoration);
    return style;
}

TextStyle Canvas::displayFont(qreal size, const DisplayOptions& options) {
    TextStyle style;
    style.color = QColor::fromRgba(ink);
    style.fontSize = size;
    style.fontWeight = options.fontWeight;
    style.height = options.height;
    style.letterSpacing = options.letterSpacing;
    style.font = buildFont(resolveFamily(kDisplayTypeface), size, options.fontWeight,
                           options.letterSpacing, TextDecoration::none);
    return style;
}

void Canvas::setFontProvider(FontProvider provider) {
    providerSlot() = std::move(provider);
    resolvedFamilies().clear();
}

QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve Canvas::motionCurve() { return cubicCurve(0.32, 0.72, 0.0, 1.0); }
QEasingCurve Canvas::easeOutCubic() { return cubicCurve(0.215, 0.61, 0.355, 1.0); }
QEasingCurve Canvas::entranceCurve() { return cubicCurve(0.16, 1.0, 0.3, 1.0); }

DeskTheme Canvas::theme() {
    DeskTheme theme;
    theme.primary = QColor::fromRgba(accent);
    theme.onPrimary = QColor::fromRgba(card);
    theme.secondary = QColor::fromRgba(0xFF03DAC6);
    theme.onSecondary = QColor::fromRgba(0xFF000000);
    theme.error = QColor::fromRgba(danger);
    theme.onError = QColor::fromRgba(0xFFFFFFFF);
    theme.surface = QColor::fromRgba(paper);
    theme.onSurface = QColor::fromRgba(ink);
    theme.background = QColor::fromRgba(paper);
    theme.divider = QColor::fromRgba(hairline);
    theme.bodyText = sansFont();
    theme.displayText = sansFont({.fontSize = 32});
    theme.switchThumbOn = QColor::fromRgba(accent);
    theme.switchThumbOff = QColor::fromRgba(card);
    QColor trackOn = QColor::fromRgba(accent);
    trackOn.setAlphaF(0.35f);
    theme.switchTrackOn = trackOn;
    theme.switchTrackOff = QColor::fromRgba(line);
    return theme;
}

}  // namespace tamvo
