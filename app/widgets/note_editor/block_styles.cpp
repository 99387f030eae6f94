#include "widgets/note_editor/block_styles.h"

#include "theme/canvas.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace tamvo::note_editor {

using editor::BlockType;

namespace {

// Qt's points are 1/72 inch at 96 logical dots per inch.
constexpr qreal kStylePointsPerPixel = 72.0 / 96.0;

QColor styleColour(QRgb rgb, qreal alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(alpha));
    return c;
}

// The family the font configuration draws a wanted face with.
QString drawnFamily(const QString& wanted, QFont::StyleHint hint) {
    QFont font(wanted);
    font.setStyleHint(hint);
    return QFontInfo(font).family();
}

}  // namespace

QFont BlockTextStyle::font() const {
    QFont f(family);
    f.setPointSizeF(fontSize * kStylePointsPerPixel);
    f.setWeight(QFont::Weight(fontWeight));
    if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    f.setItalic(italic);
    f.setStrikeOut(lineThrough);
    return f;
}

qreal BlockTextStyle::lineHeight() const { return (fontSize > 0 ? fontSize : 15) * height.value_or(1.5); }

QString headingFamily() {
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("Georgia"))
                                      ? QStringLiteral("Georgia")
                                      : drawnFamily(QStringLiteral("Georgia"), QFont::Serif);
    return family;
}

QString bodyFamily() { return Canvas::sansFont().font.family(); }

QString codeFamily() {
    static const QString family = drawnFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QFont::Monospace);
    return family;
}

BlockTextStyle textStyleForBlock(BlockType type, bool checked) {
    BlockTextStyle s;
    s.family = bodyFamily();
    s.height = 1.55;
    s.color = QColor::fromRgba(Canvas::ink);
    switch (type) {
    case BlockType::h1:
        s = {headingFamily(), 28, 800, -0.6, 1.25, false, false, QColor::fromRgba(Canvas::ink)};
        break;
    case BlockType::h2:
        s = {headingFamily(), 22, 700, -0.4, 1.3, false, false, QColor::fromRgba(Canvas::ink)};
        break;
    case BlockType::h3:
        s = {headingFamily(), 17, 700, std::nullopt, 1.35, false, false, QColor::fromRgba(Canvas::ink)};
        break;
    case BlockType::quote:
        s.italic = true;
        s.color = styleColour(Canvas::ink, 0.78);
        break;
    case BlockType::todo:
        if (checked) {
            s.lineThrough = true;
            s.color = QColor::fromRgba(Canvas::muted);
        }
        break;
    case BlockType::code:
        s.family = codeFamily();
        s.fontSize = 12.5;
        s.color = styleColour(0xFFFFFFFF, 0.92);
        break;
    default: break;
    }
    return s;
}

BlockTextStyle styleForBlockType(BlockType type) {
    BlockTextStyle s = textStyleForBlock(type);
    s.italic = false;
    s.lineThrough = false;
    s.color.reset();
    return s;
}

}  // namespace tamvo::note_editor
