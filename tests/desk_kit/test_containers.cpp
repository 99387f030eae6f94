#include "kit_test_support.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/app_panel.h"
#include "widgets/desk/app_row.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_page_frame.h"
#include "widgets/desk/desk_zone.h"
#include "widgets/desk/fade_slide_in.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/pressable.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_containers {

using test::hover;
using test::near;
using test::runAnimation;

TEST(DeskCard, HoverTintOnlyWhenTappable) {
    for (const bool tappable : {false, true}) {
        DeskCard card(new QLabel(QStringLiteral("Note")), QMargins(12, 12, 12, 12), tappable);
        EXPECT_EQ(card.hoverHighlight(), tappable);
        hover(card, true);
        runAnimation(card, QStringLiteral("cardSurface"));
        EXPECT_EQ(near(card.surfaceColour(), QColor::fromRgba(Canvas::card)), !tappable) << tappable;
        hover(card, false);
        runAnimation(card, QStringLiteral("cardSurface"));
        EXPECT_TRUE(near(card.surfaceColour(), QColor::fromRgba(Canvas::card)));
    }
}

TEST(AppCard, TappableCardRunsItsActionOnAClick) {
    AppCard card(new QLabel(QStringLiteral("Body")));
    card.resize(200, 80);
    QSignalSpy tapped(&card, &AppCard::tapped);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_EQ(tapped.count(), 0);
    card.setTappable(true);
    EXPECT_EQ(card.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_EQ(tapped.count(), 1);
    // The surface is the card colour with a hairline edge.
    const QImage image = test::rendered(card);
    EXPECT_TRUE(near(image.pixelColor(100, 40), QColor::fromRgba(Canvas::card)));
}

TEST(AppCard, CutsItsContentToTheRoundedShape) {
    for (const bool clip : {true, false}) {
        auto* child = new QWidget;
        child->setAutoFillBackground(true);
        QPalette red = child->palette();
        red.setColor(QPalette::Window, Qt::red);
        child->setPalette(red);
        AppCard card(child);
        card.setClipsContent(clip);
        card.resize(200, 100);
        card.show();
        QCoreApplication::processEvents();
        const QImage image = test::rendered(card);
        const QPoint corner = card.surfaceRect().topLeft().toPoint() + QPoint(1, 1);
        const QPoint middle = card.surfaceRect().center().toPoint();
        EXPECT_EQ(image.pixelColor(middle), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(corner) != QColor(Qt::red), clip) << clip;
    }
}

TEST(DeskZone, RoomAroundItsChildAndNoAction) {
    auto* child = new QLabel(QStringLiteral("List"));
    DeskZone zone(child);
    EXPECT_FALSE(zone.tappable());
    EXPECT_FALSE(zone.hoverHighlight());
    ASSERT_TRUE(zone.padding().has_value());
    EXPECT_EQ(*zone.padding(), QMargins(20, 20, 20, 20));
}

TEST(AppPanel, TitleRowThenBodyAtFullWidth) {
    auto* trailing = new QLabel(QStringLiteral("3"));
    auto* body = new QLabel(QStringLiteral("Body"));
    AppPanel panel(AppPanel::titleLabel(QStringLiteral("Today")), trailing, body);
    panel.resize(400, 200);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.hoverHighlight());
    const auto* title = panel.findChild<QLabel*>(QStringLiteral("appPanelTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_LT(title->geometry().top(), body->geometry().top());
    EXPECT_GE(body->geometry().top() - title->geometry().bottom(), 16);
    EXPECT_GT(trailing->geometry().left(), title->geometry().left());
    EXPECT_EQ(body->width(), title->width() + 12 + trailing->width());
}

TEST(Pressable, ShrinksWhilePressedAndCancelsWhenReleasedElsewhere) {
    Pressable pressable(new QLabel(QStringLiteral("Tab")), 0.98);
    pressable.resize(100, 32);
    QSignalSpy tapped(&pressable, &Pressable::tapped);
    QTest::mousePress(&pressable, Qt::LeftButton, {}, QPoint(50, 16));
    EXPECT_TRUE(pressable.pressed());
    runAnimation(pressable, QStringLiteral("pressScale"));
    EXPECT_DOUBLE_EQ(pressable.currentScale(), 0.98);
    QTest::mouseRelease(&pressable, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(pressable.pressed());
    runAnimation(pressable, QStringLiteral("pressScale"));
    EXPECT_DOUBLE_EQ(pressable.currentScale(), 1.0);
    EXPECT_EQ(tapped.count(), 0);

    QTest::mouseClick(&pressable, Qt::LeftButton, {}, QPoint(50, 16));
    EXPECT_EQ(tapped.count(), 1);
}

TEST(Pressable, WithoutAnActionNothingReacts) {
    Pressable pressable(new QLabel(QStringLiteral("Tab")), 0.84);
    pressable.setTappable(false);
    pressable.resize(100, 32);
    EXPECT_EQ(pressable.cursor().shape(), Qt::ArrowCursor);
    QSignalSpy tapped(&pressable, &Pressable::tapped);
    QTest::mousePress(&pressable, Qt::LeftButton, {}, QPoint(50, 16));
    EXPECT_FALSE(pressable.pressed());
    EXPECT_DOUBLE_EQ(pressable.currentScale(), 1.0);
    QTest::mouseRelease(&pressable, Qt::LeftButton, {}, QPoint(50, 16));
    EXPECT_EQ(tapped.count(), 0);
}

TEST(FadeSlideIn, RisesIntoPlaceOncePerAppearance) {
    FadeSlideIn entrance(new QLabel(QStringLiteral("Summary")), 8);
    entrance.show();
    EXPECT_DOUBLE_EQ(entrance.currentOpacity(), 0);
    EXPECT_DOUBLE_EQ(entrance.currentShift(), 8);
    runAnimation(entrance, QStringLiteral("fadeSlide"), 125);
    const qreal t = Canvas::entranceCurve().valueForProgress(0.5);
    EXPECT_NEAR(entrance.progress(), t, 1e-6);
    EXPECT_NEAR(entrance.currentShift(), (1 - t) * 8, 1e-6);
    EXPECT_TRUE(entrance.effectActive());
    EXPECT_NE(entrance.child()->graphicsEffect(), nullptr);
    runAnimation(entrance, QStringLiteral("fadeSlide"));
    EXPECT_DOUBLE_EQ(entrance.currentOpacity(), 1);
    EXPECT_DOUBLE_EQ(entrance.currentShift(), 0);
    // In place, the child draws as itself.
    EXPECT_FALSE(entrance.effectActive());
    EXPECT_EQ(entrance.child()->graphicsEffect(), nullptr);

    // A second show while still on screen does not replay; a new appearance does.
    entrance.show();
    EXPECT_DOUBLE_EQ(entrance.progress(), 1);
    EXPECT_EQ(entrance.child()->graphicsEffect(), nullptr);
    entrance.hide();
    entrance.show();
    EXPECT_DOUBLE_EQ(entrance.progress(), 0);
    EXPECT_TRUE(entrance.effectActive());
}

TEST(FadeSlideIn, AChildThatIsAScrollAreaIsOnScreenOnceInPlace) {
    // A text view under a lingering effect showed a stale picture; once in place it draws itself.
    auto* text = new QTextBrowser;
    text->setPlainText(QStringLiteral("Shipped the beta"));
    FadeSlideIn entrance(text, 8);
    entrance.resize(300, 120);
    entrance.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&entrance));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entrance.effectActive(); }, 10'000));
    text->setPlainText(QStringLiteral("Second text"));
    entrance.repaint();
    QCoreApplication::processEvents();
    const QImage shot = entrance.screen()->grabWindow(entrance.winId()).toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 110) ++dark;
    EXPECT_GT(dark, 20);
}

TEST(DeskField, OneLineIsAPillAndSeveralLinesAcceptBreaks) {
    DeskField single(QStringLiteral("Title"), QStringLiteral("Name"), 1);
    ASSERT_NE(single.lineEdit(), nullptr);
    EXPECT_EQ(single.textEdit(), nullptr);
    EXPECT_EQ(single.hint(), QStringLiteral("Title"));
    EXPECT_EQ(single.label(), QStringLiteral("Name"));
    EXPECT_TRUE(single.lineEdit()->styleSheet().contains(QStringLiteral("border-radius: 22px")));

    DeskField multi(QStringLiteral("Notes"), QStringLiteral("Body"), 3);
    ASSERT_NE(multi.textEdit(), nullptr);
    EXPECT_EQ(multi.lineEdit(), nullptr);
    EXPECT_TRUE(multi.textEdit()->styleSheet().contains(QStringLiteral("border-radius: 14px")));
    QSignalSpy changed(&multi, &DeskField::textChanged);
    multi.show();
    multi.textEdit()->setFocus();
    QTest::keyClicks(multi.textEdit(), QStringLiteral("one"));
    QTest::keyClick(multi.textEdit(), Qt::Key_Return);
    QTest::keyClicks(multi.textEdit(), QStringLiteral("two"));
    EXPECT_EQ(multi.text(), QStringLiteral("one\ntwo"));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().first().toString(), QStringLiteral("one\ntwo"));
}

TEST(DeskField, AccentBorderOnlyWhileFocused) {
    DeskField field(QStringLiteral("Search"), QString(), 1);
    const QString accent = QStringLiteral("rgba(139, 107, 61, 255)");
    EXPECT_FALSE(field.focusedLook());
    EXPECT_FALSE(field.lineEdit()->styleSheet().contains(accent));
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(field.lineEdit(), &in);
    EXPECT_TRUE(field.focusedLook());
    EXPECT_TRUE(field.lineEdit()->styleSheet().contains(accent));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(field.lineEdit(), &out);
    EXPECT_FALSE(field.lineEdit()->styleSheet().contains(accent));
}

TEST(DeskPageFrame, HoldsTheChildToItsMaximumWidthTopLeft) {
    auto* child = new QLabel(QStringLiteral("Board"));
    DeskPageFrame frame(child, 600);
    frame.resize(1000, 500);
    frame.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.insets(), QMargins(8, 8, 16, 24));
    EXPECT_EQ(child->width(), 600);
    EXPECT_EQ(child->geometry().topLeft(), QPoint(8, 8));
    EXPECT_EQ(frame.viewport()->palette().color(QPalette::Window), QColor::fromRgba(Canvas::paper));

    frame.setMaxWidth(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(child->width(), frame.viewport()->width() - 8 - 16);
}

TEST(AppRow, HoverTintsTowardTheCardColourAndTaps) {
    AppRow row(new QLabel(QStringLiteral("Row")), QMargins(10, 8, 10, 8));
    row.resize(200, 40);
    EXPECT_EQ(row.fillColour(), QColor::fromRgba(Canvas::line));
    hover(row, true);
    runAnimation(row, QStringLiteral("rowHover"));
    EXPECT_FALSE(near(row.fillColour(), QColor::fromRgba(Canvas::line)));
    QSignalSpy tapped(&row, &AppRow::tapped);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tapped.count(), 0);
    row.setTappable(true);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tapped.count(), 1);
}

TEST(LoadingBlock, AccentRingCentredWithRoom) {
    LoadingBlock block;
    block.resize(200, block.sizeHint().height());
    EXPECT_EQ(block.sizeHint().height(), 22 + 2 * 24);
    const QImage image = test::rendered(block);
    // The arc's far right point (angle 0) at the ring's edge, the corners empty.
    bool accentSeen = false;
    for (int x = 85; x < 115 && !accentSeen; ++x)
        for (int y = 20; y < 50 && !accentSeen; ++y)
            accentSeen = near(QColor(image.pixelColor(x, y).rgb()), QColor::fromRgba(Canvas::accent), 6) &&
                         image.pixelColor(x, y).alpha() > 200;
    EXPECT_TRUE(accentSeen);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

}  // namespace
}  // namespace tamvo
