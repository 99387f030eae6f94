// Cards, rows, badges and pressables that take taps: the keyboard and a screen reader tap them as
// the pointer does, Tab reaches them with the focus ring shown, and a screen reader names them.

#include "widgets/desk/app_card.h"
#include "widgets/desk/app_row.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/focus_ring.h"
#include "widgets/desk/metric_badge.h"
#include "widgets/desk/pressable.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_tap_surface {

// A two-label body, as cards hold: a title and a line under it.
QWidget* cardBody(const QString& title, const QString& line) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addWidget(new QLabel(title));
    column->addWidget(new QLabel(line));
    return box;
}

struct SurfaceKind {
    const char* what;
    std::function<TapSurface*()> make;
    // What a screen reader says of it when it has no name of its own.
    QString shownName;
};

const SurfaceKind kSurfaceKinds[] = {
    {"card", [] { return new AppCard(cardBody(QStringLiteral("Weekly sync"), QStringLiteral("Monday"))); },
     QStringLiteral("Weekly sync Monday")},
    {"desk card", [] { return new DeskCard(cardBody(QStringLiteral("Acme"), QStringLiteral("<b>Pricing</b> talk")), QMargins(8, 8, 8, 8)); },
     QStringLiteral("Acme Pricing talk")},
    {"row", [] { return new AppRow(cardBody(QStringLiteral("Draft"), QStringLiteral("2 min ago")), QMargins(4, 4, 4, 4)); },
     QStringLiteral("Draft 2 min ago")},
    {"badge", [] { return new MetricBadge(QIcon(), QStringLiteral("12"), QStringLiteral("notes")); }, QStringLiteral("12 notes")},
    {"pressable", [] { return new Pressable(new QLabel(QStringLiteral("Transcript")), 0.98); }, QStringLiteral("Transcript")},
};

// The surface between two buttons in a shown, active window.
struct SurfaceWindow {
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("Before"));
    TapSurface* surface;
    QPushButton* after = new QPushButton(QStringLiteral("After"));

    explicit SurfaceWindow(TapSurface* s) : surface(s) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(surface);
        layout->addWidget(after);
        surface->setMinimumSize(160, 60);
        window.resize(300, 260);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

QAccessibleActionInterface* surfaceActions(QWidget* w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->actionInterface() : nullptr;
}

}  // namespace test_tap_surface
using namespace test_tap_surface;

// Each way of tapping, on each kind of surface: one tap, as one click makes.
TEST(TapSurface, KeysAndTheScreenReadersPressTapAsAClickDoes) {
    const struct {
        const char* how;
        std::function<void(TapSurface&)> tap;
    } ways[] = {
        {"a click", [](TapSurface& s) { QTest::mouseClick(&s, Qt::LeftButton, {}, s.rect().center()); }},
        {"Return", [](TapSurface& s) { QTest::keyClick(&s, Qt::Key_Return); }},
        {"Enter of the keypad", [](TapSurface& s) { QTest::keyClick(&s, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"Space", [](TapSurface& s) { QTest::keyClick(&s, Qt::Key_Space); }},
        {"the press action",
         [](TapSurface& s) {
             QAccessibleActionInterface* a = surfaceActions(&s);
             ASSERT_NE(a, nullptr);
             a->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const SurfaceKind& kind : kSurfaceKinds) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(kind.what) + " by " + way.how);
            SurfaceWindow w(kind.make());
            w.surface->setTappable(true);
            w.surface->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(w.surface->hasFocus());
            QSignalSpy tapped(w.surface, &TapSurface::tapped);
            way.tap(*w.surface);
            EXPECT_EQ(tapped.count(), 1);
        }
    }
}

TEST(TapSurface, NotTappableItIsNoControl) {
    for (const SurfaceKind& kind : kSurfaceKinds) {
        SCOPED_TRACE(kind.what);
        SurfaceWindow w(kind.make());
        w.surface->setTappable(false);
        EXPECT_EQ(w.surface->focusPolicy(), Qt::NoFocus);
        w.surface->setFocus(Qt::OtherFocusReason);
        QSignalSpy tapped(w.surface, &TapSurface::tapped);
        QTest::keyClick(w.surface, Qt::Key_Return);
        QTest::keyClick(w.surface, Qt::Key_Space);
        QTest::mouseClick(w.surface, Qt::LeftButton, {}, w.surface->rect().center());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w.surface);
        ASSERT_NE(face, nullptr);
        EXPECT_NE(face->role(), QAccessible::Button);
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_FALSE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        w.surface->tap();
        EXPECT_EQ(tapped.count(), 0);
        EXPECT_TRUE(face->text(QAccessible::Name).isEmpty()) << "a card that only holds things is not named by them";
    }
}

TEST(TapSurface, OtherKeysAndADisabledSurfaceDoNotTap) {
    SurfaceWindow w(kSurfaceKinds[0].make());
    w.surface->setTappable(true);
    w.surface->setFocus(Qt::TabFocusReason);
    QSignalSpy tapped(w.surface, &TapSurface::tapped);
    QTest::keyClick(w.surface, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(w.surface, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(w.surface, Qt::Key_A);
    QTest::keyClick(w.surface, Qt::Key_Escape);
    EXPECT_EQ(tapped.count(), 0);

    // Space held down repeats its press, not its tap; one release, one tap.
    QTest::keyPress(w.surface, Qt::Key_Space);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(w.surface, &repeat);
    QTest::keyRelease(w.surface, Qt::Key_Space);
    EXPECT_EQ(tapped.count(), 1);

    // The keyboard leaves with Space down: no tap when it comes up elsewhere.
    QTest::keyPress(w.surface, Qt::Key_Space);
    w.after->setFocus(Qt::TabFocusReason);
    QTest::keyRelease(w.surface, Qt::Key_Space);
    EXPECT_EQ(tapped.count(), 1);

    w.surface->setFocus(Qt::TabFocusReason);
    w.surface->setEnabled(false);
    QAccessibleActionInterface* a = surfaceActions(w.surface);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tapped.count(), 1) << "a disabled surface is not pressed by a screen reader";
}

// A key a child of the card leaves unused (a field's Return) is the child's, not a tap of the card.
TEST(TapSurface, AKeyAChildLeavesIsNoTap) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    auto* field = new QLineEdit;
    auto* button = new QPushButton(QStringLiteral("Use"));
    row->addWidget(field);
    row->addWidget(button);
    SurfaceWindow w(new AppCard(box));
    w.surface->setTappable(true);
    QSignalSpy tapped(w.surface, &TapSurface::tapped);
    int used = 0;
    QObject::connect(button, &QPushButton::clicked, [&used] { ++used; });
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(tapped.count(), 0);
    EXPECT_EQ(used, 1) << "Space on the button inside is the button's";
}

TEST(TapSurface, TabReachesItAndTheRingShowsAroundIt) {
    FocusRing::installForApplication();
    for (const SurfaceKind& kind : kSurfaceKinds) {
        SCOPED_TRACE(kind.what);
        SurfaceWindow w(kind.make());
        w.surface->setTappable(true);
        w.before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.before, Qt::Key_Tab);
        ASSERT_TRUE(w.surface->hasFocus()) << "Tab went to " << qPrintable(QApplication::focusWidget()->objectName());
        QWidget* layer = FocusRing::layerOf(&w.window);
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->isVisible()) << "the ring shows where the keyboard is";
        QTest::keyClick(w.surface, Qt::Key_Tab);
        EXPECT_TRUE(w.after->hasFocus());
        QTest::keyClick(w.after, Qt::Key_Backtab);
        EXPECT_TRUE(w.surface->hasFocus());
        // A click gives it the focus too, without the ring.
        w.after->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(w.surface, Qt::LeftButton, {}, w.surface->rect().center());
        EXPECT_TRUE(w.surface->hasFocus());
        EXPECT_FALSE(layer->isVisible());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w.surface);
        EXPECT_TRUE(face->state().focusable);
        EXPECT_TRUE(face->state().focused);
    }
}

TEST(TapSurface, AScreenReaderSeesAButtonNamedByItsTitle) {
    for (const SurfaceKind& kind : kSurfaceKinds) {
        SCOPED_TRACE(kind.what);
        std::unique_ptr<TapSurface> surface(kind.make());
        surface->setTappable(true);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(surface.get());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        ASSERT_NE(face->actionInterface(), nullptr);
        const QStringList names = face->actionInterface()->actionNames();
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names.first(), QAccessibleActionInterface::pressAction()) << "a screen reader's default action presses";
        EXPECT_EQ(face->text(QAccessible::Name), kind.shownName) << "named by what it shows";
        surface->setToolTip(QStringLiteral("Open the meeting"));
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Open the meeting"));
        surface->setAccessibleName(QStringLiteral("Weekly sync"));
        surface->setAccessibleDescription(QStringLiteral("Standup, 10 min"));
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Weekly sync")) << "its own name comes first";
        EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Standup, 10 min"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(surface.get()), face) << "asked again, the same face";
    }
}

// A card that opens and closes what it holds says whether it is open, and its expand and collapse
// actions tap it; one that is no disclosure has neither.
TEST(TapSurface, ADisclosureSaysWhetherItIsOpenAndOpensAndClosesLikeATap) {
    AppCard card(cardBody(QStringLiteral("Built-in modes"), QStringLiteral("Modes of the panel")));
    card.setTappable(true);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->state().expandable);
    EXPECT_FALSE(face->actionInterface()->actionNames().contains(QStringLiteral("expand")));
    int taps = 0;
    QObject::connect(&card, &TapSurface::tapped, [&] { card.setExpanded(!card.expanded().value_or(false)); ++taps; });
    card.setExpanded(false);
    EXPECT_TRUE(face->state().expandable);
    EXPECT_TRUE(face->state().collapsed);
    EXPECT_FALSE(face->state().expanded);
    EXPECT_EQ(face->role(), QAccessible::Button);
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("expand")));
    face->actionInterface()->doAction(QStringLiteral("expand"));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(face->state().expanded);
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("collapse")));
    face->actionInterface()->doAction(QStringLiteral("collapse"));
    EXPECT_EQ(taps, 2);
    EXPECT_TRUE(face->state().collapsed);
}

// The press feedback of a pressable follows Space as it follows the pointer.
TEST(Pressable, SpaceShowsThePressUntilItsRelease) {
    auto* pressable = new Pressable(new QLabel(QStringLiteral("Summary")), 0.98);
    SurfaceWindow w(pressable);
    pressable->setFocus(Qt::TabFocusReason);
    QSignalSpy tapped(pressable, &Pressable::tapped);
    QTest::keyPress(pressable, Qt::Key_Space);
    EXPECT_TRUE(pressable->pressed());
    EXPECT_EQ(tapped.count(), 0);
    QTest::keyRelease(pressable, Qt::Key_Space);
    EXPECT_FALSE(pressable->pressed());
    EXPECT_EQ(tapped.count(), 1);
    QTest::keyPress(pressable, Qt::Key_Space);
    pressable->setTappable(false);
    EXPECT_FALSE(pressable->pressed()) << "no longer tappable, the press ends";
    QTest::keyRelease(pressable, Qt::Key_Space);
    EXPECT_EQ(tapped.count(), 1);
}

}  // namespace tamvo
