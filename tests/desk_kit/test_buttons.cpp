#include "kit_test_support.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_buttons {

using test::describe;
using test::near;
using test::rendered;

// A pixel inside the pill, left of any label.
QColor fillPixel(PillButton& button) {
    button.resize(220, button.sizeHint().height());
    const QImage image = rendered(button);
    return image.pixelColor(30, image.height() / 2);
}

TEST(PrimaryButton, FillAndTextForEachState) {
    struct Case {
        const char* name;
        bool muted;
        bool enabled;
        QRgb fill;
        QRgb text;
    };
    const Case cases[] = {
        {"normal", false, true, Canvas::accent, Canvas::card},
        {"muted", true, true, Canvas::line, Canvas::ink},
        // Without an action the button is quiet whether or not it is muted.
        {"disabled", false, false, Canvas::line, Canvas::muted},
        {"disabled muted", true, false, Canvas::line, Canvas::muted},
    };
    for (const Case& c : cases) {
        PrimaryButton button(QStringLiteral("Continue"), c.muted);
        button.setEnabled(c.enabled);
        const PillButton::Look look = button.look();
        EXPECT_EQ(look.fill, QColor::fromRgba(c.fill)) << c.name;
        EXPECT_EQ(look.text, QColor::fromRgba(c.text)) << c.name;
        const QColor pixel = fillPixel(button);
        EXPECT_TRUE(near(pixel, QColor::fromRgba(c.fill))) << c.name << " " << describe(pixel).toStdString();
    }
}

TEST(PrimaryButton, AtLeast44HighAndClickable) {
    PrimaryButton button(QStringLiteral("Go"));
    button.resize(button.sizeHint());
    // The pill itself, not only the widget with its shadow room, is at least 44 high, muted or not.
    EXPECT_GE(button.pillRect().height(), 44);
    button.setMuted(true);
    EXPECT_GE(button.pillRect().height(), 44);
    EXPECT_EQ(button.size(), button.sizeHint());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy clicked(&button, &PrimaryButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
}

TEST(PrimaryButton, IconWidensTheContent) {
    PrimaryButton plain(QStringLiteral("Save"));
    QPixmap glyph(16, 16);
    glyph.fill(Qt::black);
    PrimaryButton withIcon(QStringLiteral("Save"), false, QIcon(glyph));
    EXPECT_GT(withIcon.sizeHint().width(), plain.sizeHint().width());
}

TEST(QuietButton, NormalSubtleAndDisabledLooks) {
    QuietButton normal(QStringLiteral("Cancel"));
    EXPECT_EQ(normal.look().fill, QColor::fromRgba(Canvas::line));
    EXPECT_EQ(normal.look().text, QColor::fromRgba(Canvas::ink));
    EXPECT_FALSE(normal.look().shadow);
    EXPECT_TRUE(near(fillPixel(normal), QColor::fromRgba(Canvas::line)));

    QuietButton subtle(QStringLiteral("Skip"), QIcon(), true);
    EXPECT_FALSE(subtle.look().fill.isValid());
    EXPECT_EQ(subtle.look().text, QColor::fromRgba(Canvas::muted));
    EXPECT_EQ(fillPixel(subtle).alpha(), 0);

    // Disabled shows the quiet fill with muted text, subtle or not.
    for (QuietButton* button : {&normal, &subtle}) {
        button->setEnabled(false);
        EXPECT_EQ(button->look().fill, QColor::fromRgba(Canvas::line));
        EXPECT_EQ(button->look().text, QColor::fromRgba(Canvas::muted));
        EXPECT_TRUE(near(fillPixel(*button), QColor::fromRgba(Canvas::line)));
        QSignalSpy clicked(button, &QuietButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 0);
    }
    EXPECT_GE(normal.sizeHint().height(), 36);
    EXPECT_EQ(normal.look().font.weight(), QFont::DemiBold);
}

TEST(DeskChoice, WithoutAnActionItIsFadedAndIgnoresClicks) {
    DeskChoice choice(QStringLiteral("Weekly"), false);
    choice.setEnabled(false);
    EXPECT_DOUBLE_EQ(choice.look().opacity, 0.6);
    EXPECT_EQ(choice.cursor().shape(), Qt::ArrowCursor);
    // The quiet fill drawn at 60 %.
    const QColor pixel = fillPixel(choice);
    EXPECT_NEAR(pixel.alpha(), qRound(0.6 * 255), 3) << describe(pixel).toStdString();
    EXPECT_TRUE(near(QColor(pixel.rgb()), QColor::fromRgba(Canvas::line)));
    QSignalSpy clicked(&choice, &DeskChoice::clicked);
    QTest::mouseClick(&choice, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);

    choice.setEnabled(true);
    EXPECT_DOUBLE_EQ(choice.look().opacity, 1.0);
    EXPECT_EQ(choice.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(fillPixel(choice).alpha(), 255);
    QTest::mouseClick(&choice, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(DeskChoice, SelectionAnimatesOver160ms) {
    DeskChoice choice(QStringLiteral("Daily"), false);
    EXPECT_EQ(choice.look().fill, QColor::fromRgba(Canvas::line));
    EXPECT_EQ(choice.look().text, QColor::fromRgba(Canvas::ink));
    choice.setSelected(true);
    test::runAnimation(choice, QStringLiteral("choiceSelection"), 80);
    const QColor midway = choice.look().fill;
    EXPECT_FALSE(near(midway, QColor::fromRgba(Canvas::line)));
    EXPECT_FALSE(near(midway, QColor::fromRgba(Canvas::accent)));
    test::runAnimation(choice, QStringLiteral("choiceSelection"));
    EXPECT_EQ(choice.look().fill, QColor::fromRgba(Canvas::accent));
    EXPECT_EQ(choice.look().text, QColor::fromRgba(Canvas::card));
    EXPECT_EQ(choice.look().font.weight(), QFont::DemiBold);
    // Created selected, it is drawn selected at once.
    DeskChoice preselected(QStringLiteral("Daily"), true);
    EXPECT_EQ(preselected.look().fill, QColor::fromRgba(Canvas::accent));
}

}  // namespace
}  // namespace tamvo
