#include "kit_test_support.h"
#include "theme/canvas.h"
#include "widgets/desk/accent_date_badge.h"
#include "widgets/desk/desk_chip.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/key_chip.h"
#include "widgets/desk/metric_badge.h"
#include "widgets/desk/pane_header.h"
#include "widgets/desk/status_pill.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QFontDatabase>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_labels {

using test::near;
using test::rendered;

TEST(DeskChip, ShowsItsLabelInCapitals) {
    struct Case {
        QString label;
        QString shown;
    };
    for (const Case& c : {Case{QStringLiteral("Take"), QStringLiteral("TAKE")},
                          Case{QStringLiteral("in progress"), QStringLiteral("IN PROGRESS")},
                          Case{QStringLiteral("straße"), QStringLiteral("STRASSE")}}) {
        DeskChip chip(c.label);
        EXPECT_EQ(chip.text(), c.shown);
        EXPECT_EQ(chip.label(), c.label);
    }
    DeskChip chip(QStringLiteral("draft"));
    chip.setLabel(QStringLiteral("Sent"));
    EXPECT_EQ(chip.text(), QStringLiteral("SENT"));
    EXPECT_EQ(chip.font().weight(), QFont::Bold);
    EXPECT_NEAR(chip.font().letterSpacing(), 0.4, 0.02);
}

TEST(DeskChip, HighlightedIsAccentWithCardText) {
    DeskChip chip(QStringLiteral("Take"), true);
    EXPECT_EQ(chip.fill(), QColor::fromRgba(Canvas::accent));
    EXPECT_EQ(chip.textColor(), QColor::fromRgba(Canvas::card));
    chip.setHighlighted(false);
    EXPECT_EQ(chip.fill(), QColor::fromRgba(Canvas::line));
    EXPECT_EQ(chip.textColor(), QColor::fromRgba(Canvas::muted));
    chip.resize(chip.sizeHint());
    const QImage image = rendered(chip);
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, 1), QColor::fromRgba(Canvas::line)));
}

TEST(StatusPill, KeepsItsLabelAsGivenOnTheCardColour) {
    StatusPill pill(QStringLiteral("Beta build"));
    EXPECT_EQ(pill.text(), QStringLiteral("Beta build"));
    EXPECT_EQ(pill.fill(), QColor::fromRgba(Canvas::card));
    EXPECT_EQ(pill.textColor(), QColor::fromRgba(Canvas::muted));
    pill.setLabel(QStringLiteral("Live"));
    EXPECT_EQ(pill.text(), QStringLiteral("Live"));
    EXPECT_GT(pill.sizeHint().width(), 0);
}

TEST(DeskMessage, ErrorAndNormalColours) {
    struct Case {
        bool error;
        QColor fill;
        QColor text;
    };
    QColor dangerTint = QColor::fromRgba(Canvas::danger);
    dangerTint.setAlphaF(0.08f);
    for (const Case& c : {Case{true, dangerTint, QColor::fromRgba(Canvas::danger)},
                          Case{false, QColor::fromRgba(Canvas::line), QColor::fromRgba(Canvas::ink)}}) {
        DeskMessage message(QStringLiteral("Could not save the note."), c.error);
        EXPECT_TRUE(near(message.fill(), c.fill)) << c.error;
        EXPECT_EQ(message.textColor(), c.text);
        auto* label = message.findChild<QLabel*>(QStringLiteral("deskMessageText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.text);
        EXPECT_EQ(label->text(), QStringLiteral("Could not save the note."));

        message.resize(300, message.sizeHint().height());
        const QImage image = rendered(message);
        const QColor box = image.pixelColor(6, image.height() / 3);
        EXPECT_TRUE(near(box, c.fill, 3)) << c.error << " " << test::describe(box).toStdString();
        // The 12 px gap below the box stays clear.
        EXPECT_EQ(image.pixelColor(6, image.height() - 4).alpha(), 0);
    }
    DeskMessage message(QStringLiteral("x"), false);
    message.setError(true);
    EXPECT_EQ(message.textColor(), QColor::fromRgba(Canvas::danger));
}

TEST(MetricBadge, ShowsValueAndCaptionAndTaps) {
    MetricBadge badge(QIcon(), QStringLiteral("12"), QStringLiteral("open tasks"));
    badge.resize(badge.sizeHint());
    EXPECT_EQ(badge.value(), QStringLiteral("12"));
    EXPECT_EQ(badge.caption(), QStringLiteral("open tasks"));
    EXPECT_EQ(badge.cursor().shape(), Qt::PointingHandCursor);
    const auto* caption = badge.findChild<QLabel*>(QStringLiteral("metricBadgeCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor::fromRgba(Canvas::muted));
    QSignalSpy tapped(&badge, &MetricBadge::tapped);
    QTest::mouseClick(&badge, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(tapped.count(), 1);
}

TEST(AccentDateBadge, A56SquareAccentTileWithThreeLines) {
    AccentDateBadge badge(QStringLiteral("14"), QStringLiteral("DEC"), QStringLiteral("Mon"));
    EXPECT_EQ(badge.size(), QSize(56, 56));
    EXPECT_EQ(badge.top(), QStringLiteral("14"));
    EXPECT_EQ(badge.middle(), QStringLiteral("DEC"));
    EXPECT_EQ(badge.bottom(), QStringLiteral("Mon"));
    const auto* bottom = badge.findChild<QLabel*>(QStringLiteral("dateBadgeBottom"));
    ASSERT_NE(bottom, nullptr);
    EXPECT_NEAR(bottom->palette().color(QPalette::WindowText).alphaF(), 0.72, 0.01);
    const QImage image = rendered(badge);
    EXPECT_TRUE(near(image.pixelColor(28, 2), QColor::fromRgba(Canvas::accent)));
}

TEST(PaneHeader, IconTileOnlyWithAnIcon) {
    PaneHeader plain(QStringLiteral("History"), QStringLiteral("What you dictated"));
    EXPECT_FALSE(plain.hasIcon());
    EXPECT_EQ(plain.title(), QStringLiteral("History"));
    const auto* title = plain.findChild<QLabel*>(QStringLiteral("paneHeaderTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    QPixmap glyph(16, 16);
    glyph.fill(Qt::black);
    PaneHeader withIcon(QStringLiteral("History"), QString(), QIcon(glyph));
    EXPECT_TRUE(withIcon.hasIcon());
    EXPECT_EQ(withIcon.findChild<QLabel*>(QStringLiteral("paneHeaderIcon"))->size(), QSize(32, 32));
}

TEST(EmptyHint, ShowsTheTextLiterallyInMuted) {
    EmptyHint hint(QStringLiteral("No notes <yet> & nothing"));
    EXPECT_EQ(hint.hint(), QStringLiteral("No notes <yet> & nothing"));
    EXPECT_TRUE(hint.text().contains(QStringLiteral("&lt;yet&gt; &amp; nothing")));
    EXPECT_EQ(hint.palette().color(QPalette::WindowText), QColor::fromRgba(Canvas::muted));
}

TEST(KeyChip, KeysAndLabel) {
    KeyChip chip(QStringLiteral("↑↓"), QStringLiteral("navigate"));
    EXPECT_EQ(chip.keys(), QStringLiteral("↑↓"));
    EXPECT_EQ(chip.label(), QStringLiteral("navigate"));
    const auto* label = chip.findChild<QLabel*>(QStringLiteral("keyChipLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgba(Canvas::muted));
    const auto* keys = chip.findChild<QLabel*>(QStringLiteral("keyChipKeys"));
    ASSERT_NE(keys, nullptr);
    // What the chip asks for: the system's fixed-width family, bold. Which face the machine
    // matches it with is the font database's business.
    EXPECT_EQ(keys->font().weight(), QFont::Bold);
    EXPECT_TRUE(keys->font().fixedPitch());
    EXPECT_EQ(keys->font().styleHint(), QFont::Monospace);
    EXPECT_EQ(keys->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

}  // namespace
}  // namespace tamvo
