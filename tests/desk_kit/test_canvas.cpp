#include "theme/canvas.h"
#include "theme/desk_theme.h"

#include <QFontInfo>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_canvas {

struct Role {
    const char* name;
    QRgb value;
    QRgb expected;
};

TEST(Canvas, PaletteRoles) {
    const Role roles[] = {
        {"ink", Canvas::ink, 0xFF1A1815},    {"muted", Canvas::muted, 0xFF6A655D},
        {"accent", Canvas::accent, 0xFF8B6B3D}, {"paper", Canvas::paper, 0xFFF5F2EB},
        {"card", Canvas::card, 0xFFFFFEF8},   {"line", Canvas::line, 0xFFEEEAE2},
        {"hairline", Canvas::hairline, 0x141A1815}, {"danger", Canvas::danger, 0xFF9A2436},
    };
    for (const Role& role : roles) EXPECT_EQ(role.value, role.expected) << role.name;
    // The hairline is ink at about 8 % alpha.
    EXPECT_EQ(qAlpha(Canvas::hairline), 0x14);
}

class CanvasFonts : public ::testing::Test {
protected:
    void TearDown() override { Canvas::setFontProvider({}); }
};

TEST_F(CanvasFonts, SansDefaultsAndGivenValues) {
    const TextStyle plain = Canvas::sansFont();
    EXPECT_EQ(plain.color, QColor::fromRgba(Canvas::ink));
    EXPECT_EQ(plain.fontSize, 14);
    EXPECT_EQ(plain.fontWeight, 400);
    EXPECT_EQ(plain.font.weight(), QFont::Normal);
    EXPECT_FALSE(plain.height.has_value());
    EXPECT_FALSE(plain.letterSpacing.has_value());
    EXPECT_EQ(plain.font.family(), QStringLiteral("Inter"));

    const TextStyle given = Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted),
                                              .decoration = TextDecoration::lineThrough,
                                              .fontSize = 13.5,
                                              .fontWeight = 600,
                                              .height = 1.45,
                                              .letterSpacing = 0.4});
    EXPECT_EQ(given.color, QColor::fromRgba(Canvas::muted));
    EXPECT_TRUE(given.font.strikeOut());
    EXPECT_EQ(given.font.weight(), QFont::DemiBold);
    EXPECT_NEAR(given.font.letterSpacing(), 0.4, 0.02);
    EXPECT_EQ(given.height, 1.45);
    EXPECT_NEAR(QFontInfo(given.font).pixelSize(), 13.5, 0.6);
}

TEST_F(CanvasFonts, DisplayDefaults) {
    const TextStyle display = Canvas::displayFont(22);
    EXPECT_EQ(display.fontSize, 22);
    EXPECT_EQ(display.font.weight(), QFont::Bold);
    EXPECT_NEAR(display.font.letterSpacing(), -0.5, 0.02);
    EXPECT_EQ(display.color, QColor::fromRgba(Canvas::ink));
}

TEST_F(CanvasFonts, FallsBackToTheSystemFamilyKeepingEveryValue) {
    const TextStyle before = Canvas::sansFont({.fontSize = 12, .fontWeight = 700, .letterSpacing = 0.3});
    for (const auto& provider : std::vector<Canvas::FontProvider>{
             [](const QString&) -> std::optional<QString> { return std::nullopt; },
             [](const QString&) -> std::optional<QString> { throw std::runtime_error("offline"); }}) {
        Canvas::setFontProvider(provider);
        const TextStyle sans = Canvas::sansFont({.fontSize = 12, .fontWeight = 700, .letterSpacing = 0.3});
        EXPECT_EQ(sans.font.family(), Canvas::systemUiFamily());
        EXPECT_EQ(sans.font.pointSizeF(), before.font.pointSizeF());
        EXPECT_EQ(sans.font.weight(), before.font.weight());
        EXPECT_EQ(sans.font.letterSpacing(), before.font.letterSpacing());
        const TextStyle display = Canvas::displayFont(13, {.letterSpacing = -0.3});
        EXPECT_EQ(display.font.family(), Canvas::systemUiFamily());
        EXPECT_NEAR(display.font.letterSpacing(), -0.3, 0.02);
        EXPECT_EQ(display.font.weight(), QFont::Bold);
    }
}

TEST(Canvas, CurvesFollowTheirControlPoints) {
    // A cubic Bezier with these points at x = 0.5, solved numerically.
    const auto bezierAt = [](qreal x1, qreal y1, qreal x2, qreal y2, qreal x) {
        qreal lo = 0, hi = 1;
        const auto at = [](qreal a, qreal b, qreal t) { return 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t; };
        for (int i = 0; i < 60; ++i) {
            const qreal mid = (lo + hi) / 2;
            (at(x1, x2, mid) < x ? lo : hi) = mid;
        }
        return at(y1, y2, (lo + hi) / 2);
    };
    struct Case {
        QEasingCurve curve;
        qreal x1, y1, x2, y2;
    };
    const Case cases[] = {{Canvas::motionCurve(), 0.32, 0.72, 0.0, 1.0},
                          {Canvas::easeOutCubic(), 0.215, 0.61, 0.355, 1.0},
                          {Canvas::entranceCurve(), 0.16, 1.0, 0.3, 1.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(c.curve.valueForProgress(1), 1, 1e-6);
        for (const qreal x : {0.1, 0.3, 0.5}) {
            EXPECT_NEAR(c.curve.valueForProgress(x), bezierAt(c.x1, c.y1, c.x2, c.y2, x), 0.01) << c.x1 << " at " << x;
        }
    }
    EXPECT_EQ(Canvas::kSurfaceMs, 200);
    EXPECT_EQ(Canvas::kPillSlideMs, 280);
    EXPECT_EQ(Canvas::kFadeSlideMs, 250);
}

TEST(Canvas, ThemeFromThePalette) {
    const DeskTheme theme = Canvas::theme();
    EXPECT_EQ(theme.primary, QColor::fromRgba(Canvas::accent));
    EXPECT_EQ(theme.onPrimary, QColor::fromRgba(Canvas::card));
    EXPECT_EQ(theme.error, QColor::fromRgba(Canvas::danger));
    EXPECT_EQ(theme.onError, QColor(Qt::white));
    EXPECT_EQ(theme.secondary, QColor::fromRgba(0xFF03DAC6));
    EXPECT_EQ(theme.onSecondary, QColor(Qt::black));
    EXPECT_EQ(theme.surface, QColor::fromRgba(Canvas::paper));
    EXPECT_EQ(theme.onSurface, QColor::fromRgba(Canvas::ink));
    EXPECT_EQ(theme.background, QColor::fromRgba(Canvas::paper));
    EXPECT_EQ(theme.divider, QColor::fromRgba(Canvas::hairline));
    EXPECT_EQ(theme.bodyText.color, QColor::fromRgba(Canvas::ink));
    EXPECT_EQ(theme.displayText.color, QColor::fromRgba(Canvas::ink));
    EXPECT_EQ(theme.switchThumbOn, QColor::fromRgba(Canvas::accent));
    EXPECT_EQ(theme.switchThumbOff, QColor::fromRgba(Canvas::card));
    EXPECT_NEAR(theme.switchTrackOn.alphaF(), 0.35, 0.01);
    EXPECT_EQ(theme.switchTrackOn.rgb(), QColor::fromRgba(Canvas::accent).rgb());
    EXPECT_EQ(theme.switchTrackOff, QColor::fromRgba(Canvas::line));

    const QPalette palette = theme.palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor::fromRgba(Canvas::paper));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor::fromRgba(Canvas::ink));
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor::fromRgba(Canvas::accent));
}

}  // namespace
}  // namespace tamvo
