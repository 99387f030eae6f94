#include "desk_fixture.h"
#include "routes/desk_scope.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamvo {
namespace test_desk_scope {

using test::run;

class DeskScopeTest : public test::DeskControllerTest {};

TEST_F(DeskScopeTest, ScreensBelowTheScopeFindItsController) {
    auto* page = new QWidget;
    auto* label = new QLabel(page);
    DeskScope scope(desk.get(), page);
    EXPECT_EQ(DeskScope::of(label), desk.get());
    EXPECT_EQ(DeskScope::maybeOf(page), desk.get());
    EXPECT_EQ(DeskScope::of(&scope), desk.get());

    // The nearest scope wins.
    DeskController other(coordinator, *session, bootstrap);
    auto* inner = new QWidget;
    auto* innerLabel = new QLabel(inner);
    auto* nested = new DeskScope(&other, inner, page);
    EXPECT_EQ(DeskScope::of(innerLabel), &other);
    EXPECT_EQ(DeskScope::of(nested), &other);
}

TEST_F(DeskScopeTest, OutsideAScopeMaybeOfIsNullAndOfFails) {
    QWidget lone;
    QLabel label(&lone);
    EXPECT_EQ(DeskScope::maybeOf(&label), nullptr);
    EXPECT_EQ(DeskScope::maybeOf(nullptr), nullptr);
    EXPECT_THROW(DeskScope::of(&label), std::logic_error);

    // A scope whose controller is gone counts as none.
    auto gone = std::make_unique<DeskController>(coordinator, *session, bootstrap);
    auto* page = new QWidget;
    DeskScope scope(gone.get(), page);
    gone.reset();
    EXPECT_EQ(DeskScope::maybeOf(page), nullptr);
    EXPECT_THROW(DeskScope::of(page), std::logic_error);
}

class LeaveDialogTest : public ::testing::Test {
protected:
    QMessageBox* box() const { return window.findChild<QMessageBox*>(QStringLiteral("leaveNoteDialog")); }
    // Starts the question and waits for its box.
    std::shared_ptr<test::Outcome<std::optional<bool>>> ask() {
        auto outcome = test::launch(dialog());
        test::processEventsUntil([this] { return box() != nullptr && box()->isVisible(); });
        return outcome;
    }
    static void waitDone(const std::shared_ptr<test::Outcome<std::optional<bool>>>& outcome) {
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome->done; })) << "the question never ended";
    }

    QWidget window;
    DeskController::LeaveDialog dialog = makeLeaveDialog(&window);
};

TEST_F(LeaveDialogTest, TheQuestionReadsAsTheDeskAsksIt) {
    window.show();
    auto outcome = ask();
    QMessageBox* b = box();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Leave this note?"));
    EXPECT_EQ(b->text(), QStringLiteral("Leave this note?"));
    EXPECT_EQ(b->informativeText(), QStringLiteral("This note still has unsaved changes. Leave anyway?"));
    const auto buttons = b->buttons();
    QStringList labels;
    for (QAbstractButton* button : buttons) labels.append(button->text());
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Leave", "Stay"}));
    EXPECT_TRUE(b->isModal());
    b->reject();
    waitDone(outcome);
}

TEST_F(LeaveDialogTest, EveryWayOutGivesItsAnswer) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        std::optional<bool> answer;
    };
    const std::vector<Case> cases{
        {"Leave", [](QMessageBox* b) { QTest::mouseClick(b->findChild<QPushButton*>(QStringLiteral("leaveNoteLeave")), Qt::LeftButton); }, true},
        {"Stay", [](QMessageBox* b) { QTest::mouseClick(b->findChild<QPushButton*>(QStringLiteral("leaveNoteStay")), Qt::LeftButton); }, false},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"Enter keeps the edits", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, false},
        {"closed: dismissed", [](QMessageBox* b) { b->close(); }, std::nullopt},
        {"destroyed", [](QMessageBox* b) { delete b; }, std::nullopt},
    };
    window.show();
    for (const Case& c : cases) {
        auto outcome = ask();
        ASSERT_NE(box(), nullptr) << c.name;
        c.act(box());
        waitDone(outcome);
        EXPECT_FALSE(outcome->error) << c.name;
        ASSERT_TRUE(outcome->value.has_value()) << c.name;
        EXPECT_EQ(*outcome->value, c.answer) << c.name;
        // deleteLater runs in the real loop; here the deferred deletion is delivered by hand.
        EXPECT_TRUE(test::processEventsUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return box() == nullptr;
        })) << c.name << ": the box is gone";
    }
}

TEST_F(LeaveDialogTest, WithoutItsWindowNobodyIsAskedAndLeavingIsAllowed) {
    auto gone = std::make_unique<QWidget>();
    const DeskController::LeaveDialog orphan = makeLeaveDialog(gone.get());
    gone.reset();
    EXPECT_EQ(test::run(orphan()), std::optional<bool>(true));
}

TEST_F(DeskScopeTest, TheInstalledQuestionGuardsADirtyNote) {
    QWidget window;
    window.show();
    desk->setLeaveDialog(makeLeaveDialog(&window));
    startDesk();
    showDirtyNote(QStringLiteral("n1"));
    auto outcome = test::launch(desk->go(QStringLiteral("tasks")));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (box = window.findChild<QMessageBox*>()) != nullptr; }));
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("leaveNoteLeave")), Qt::LeftButton);
    waitFor([&] { return outcome->done; }, "the navigation");
    EXPECT_EQ(uri(), QStringLiteral("/tasks"));
}

}  // namespace
}  // namespace tamvo
