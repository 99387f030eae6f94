#include "widgets/desk/focus_ring.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_focus_ring {

struct Window {
    QWidget window;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    QLineEdit* field = nullptr;

    Window() {
        auto* layout = new QVBoxLayout(&window);
        first = new QPushButton(QStringLiteral("First"));
        second = new QPushButton(QStringLiteral("Second"));
        field = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(field);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The ring's colour is drawn somewhere on the rectangle's edge, just outside the control.
    bool ringAround(QWidget* control) {
        QWidget* layer = FocusRing::layerOf(&window);
        if (!layer || !layer->isVisible()) return false;
        QImage image(window.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        layer->render(&image, layer->pos());
        const QRect around = QRect(control->mapTo(&window, QPoint(0, 0)), control->size())
                                 .adjusted(-FocusRing::kWidth, -FocusRing::kWidth, FocusRing::kWidth, FocusRing::kWidth);
        const int y = around.center().y();
        for (int x = around.left() - 1; x <= around.left() + 2; ++x) {
            if (image.rect().contains(x, y) && qAlpha(image.pixel(x, y)) > 0) return true;
        }
        return false;
    }
};

}  // namespace test_focus_ring
using namespace test_focus_ring;

TEST(FocusRing, DrawnAroundTheControlTheKeyboardReached) {
    FocusRing::installForApplication();
    FocusRing::installForApplication();  // once for the application
    EXPECT_EQ(qApp->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    Window w;
    w.first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(w.ringAround(w.first));
    QTest::keyClick(w.first, Qt::Key_Tab);
    ASSERT_TRUE(w.second->hasFocus());
    EXPECT_TRUE(w.ringAround(w.second)) << "the ring follows Tab";
    EXPECT_FALSE(w.ringAround(w.first));
    w.field->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(w.ringAround(w.field)) << "a focus the app moved shows too";
}

TEST(FocusRing, AClickShowsNoRingAndAHiddenControlLosesIt) {
    FocusRing::installForApplication();
    Window w;
    w.first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w.ringAround(w.first));
    w.second->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(FocusRing::layerOf(&w.window)->isVisible());
    w.first->setFocus(Qt::MouseFocusReason);
    w.second->setFocus(Qt::BacktabFocusReason);
    ASSERT_TRUE(w.ringAround(w.second));
    w.second->hide();
    EXPECT_FALSE(w.ringAround(w.second)) << "a hidden control keeps no ring";
}

TEST(FocusRing, FollowsTheControlWhenItMoves) {
    FocusRing::installForApplication();
    Window w;
    w.field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w.ringAround(w.field));
    w.window.layout()->removeWidget(w.field);
    w.field->move(40, 10);
    EXPECT_TRUE(w.ringAround(w.field));
}
}  // namespace tamvo
