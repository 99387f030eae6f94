// Settings panes used from the keyboard and heard through their accessible faces, in a window with
// a control above the page (where the toolkit would send the keyboard when its control goes) and
// the keyboard kept on the page as the desk keeps it: a choice saved keeps the keyboard, every
// row's buttons say whose they are, fields are named by their labels, and what ends something at
// once (signing out, deleting a term) asks first.

#include "account_settings_fixture.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/settings/dictionary_page.h"
#include "screens/settings/dictionary_state.h"
#include "screens/settings/you_page.h"
#include "support/test_env.h"
#include "updater/updater_bootstrap.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/focus_hold.h"
#include "widgets/desk/quiet_button.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace test_settings_keyboard {

using tamvo::DeskController;
using tamvo::DeskScope;
using tamvo::Millis;
using tamvo::SessionController;
using tamvo::SettingsStatusSetter;
using tamvo::test::RecordedRequest;
using tamvo::test::ScriptedResponse;

QString accessible(QObject* object, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(what) : QString();
}

class SettingsKeyboardTest : public tamvo::test::AccountSettingsTest {
protected:
    SettingsKeyboardTest() : AccountSettingsTest(R"("displayName":"Ann","spokenLanguageHint":"")") {
        server.route("GET", api("/dictionary"), [this](const RecordedRequest&) { return ScriptedResponse::json(terms); });
        server.route("DELETE", api("/dictionary/d1"), [this](const RecordedRequest&) {
            terms = R"([{"id":"d2","term":"Anna Smith","hint":"my manager"}])";
            return ScriptedResponse::json("{}");
        });
    }
    ~SettingsKeyboardTest() override {
        scope.reset();
        desk.reset();
    }

    // The page under a control of the window's own, as the desk shows it, with the keyboard kept
    // on it across its rebuilds; the window is the active one.
    QWidget* open(const std::function<QWidget*(SessionController*, SettingsStatusSetter)>& make) {
        auto* frame = new QWidget;
        auto* column = new QVBoxLayout(frame);
        top = new QPushButton(QStringLiteral("Tamvo"));
        column->addWidget(top);
        QWidget* page = make(session.get(), [this](QString text) { statuses.append(text); });
        column->addWidget(page, 1);
        new tamvo::FocusHold(page);
        scope = std::make_unique<DeskScope>(desk.get(), frame);
        scope->resize(1000, 900);
        scope->show();
        scope->activateWindow();
        QApplication::setActiveWindow(scope.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
        // Whatever happens, the keyboard never lands on the control above the page.
        QObject::connect(qApp, &QApplication::focusChanged, scope.get(), [this](QWidget*, QWidget* now) {
            if (now && now == top) ++landedOnTop;
        });
        return page;
    }

    template <typename T>
    T* shownNamed(const QString& text) const {
        for (T* w : scope->findChildren<T*>())
            if (w->isVisible() && accessible(w, QAccessible::Name) == text) return w;
        return nullptr;
    }
    QDialog* question(const QString& name) const {
        for (QDialog* dialog : scope->findChildren<QDialog*>(name))
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }

    QByteArray terms = R"([{"id":"d1","term":"Kubernetes","hint":"the container tool"},
                            {"id":"d2","term":"Anna Smith","hint":"my manager"}])";
    QPushButton* top = nullptr;
    int landedOnTop = 0;
    tamvo::AppCoordinator coordinator;
    tamvo::UpdaterBootstrap bootstrap{[](Millis period, std::function<void()> callback) {
        return tamvo::clock().periodic(period, std::move(callback));
    }};
    std::unique_ptr<DeskController> desk = std::make_unique<DeskController>(coordinator, *session, bootstrap);
    std::unique_ptr<DeskScope> scope;
};

// The fault this guards: the pane built anew as it saved, and the keyboard went to the top of the
// window, where the user's next key acted.
TEST_F(SettingsKeyboardTest, ALanguageChosenByKeyIsSavedAndKeepsTheKeyboard) {
    // The backend keeps what it is sent: the session reads it back after the save.
    keepsPatches = true;
    startSession();
    open([](SessionController* s, SettingsStatusSetter st) { return new tamvo::YouPage(s, st); });
    waitFor([&] { return shownNamed<tamvo::DeskChoice>(QStringLiteral("English")) &&
                         shownNamed<tamvo::DeskChoice>(QStringLiteral("English"))->isEnabled(); },
            "the language choices");
    // Tab comes to the chosen one (Detect); Left goes to English, Space chooses it.
    shownNamed<tamvo::DeskChoice>(QStringLiteral("Detect"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus(), Qt::Key_Left);
    ASSERT_EQ(focus(), shownNamed<tamvo::DeskChoice>(QStringLiteral("English")));
    QTest::keyClick(focus(), Qt::Key_Space);
    waitFor([&] { return patches().size() == 1; }, "the save");
    EXPECT_EQ(patches().first(), (QJsonObject{{"spokenLanguageHint", "en"}}));
    waitFor([&] {
        auto* english = shownNamed<tamvo::DeskChoice>(QStringLiteral("English"));
        return english && english->isEnabled() && english->isChecked();
    }, "the pane saved");
    waitFor([&] { return focus() == shownNamed<tamvo::DeskChoice>(QStringLiteral("English")); }, "the keyboard back on English");
    EXPECT_EQ(landedOnTop, 0) << "the keyboard was at the top of the window meanwhile";
}

TEST_F(SettingsKeyboardTest, SignOutAsksFirst) {
    startSession();
    open([](SessionController* s, SettingsStatusSetter st) { return new tamvo::YouPage(s, st); });
    waitFor([&] { return shownNamed<tamvo::QuietButton>(QStringLiteral("Sign out")); }, "Sign out");
    shownNamed<tamvo::QuietButton>(QStringLiteral("Sign out"))->click();
    waitFor([&] { return question(QStringLiteral("signOutQuestion")); }, "the question");
    EXPECT_FALSE(journal.contains(QStringLiteral("auth:signOut")));
    question(QStringLiteral("signOutQuestion"))->findChild<QAbstractButton*>(QStringLiteral("signOutCancel"))->click();
    waitFor([&] { return !question(QStringLiteral("signOutQuestion")); }, "the question's end");
    QCoreApplication::processEvents();
    EXPECT_FALSE(journal.contains(QStringLiteral("auth:signOut"))) << "Cancel keeps the user signed in";

    shownNamed<tamvo::QuietButton>(QStringLiteral("Sign out"))->click();
    waitFor([&] { return question(QStringLiteral("signOutQuestion")); }, "the question again");
    question(QStringLiteral("signOutQuestion"))->findChild<QAbstractButton*>(QStringLiteral("signOutConfirm"))->click();
    waitFor([&] { return journal.contains(QStringLiteral("auth:signOut")); }, "the sign-out");
}

TEST_F(SettingsKeyboardTest, TheDictionarysFieldsAndRowsSayWhatTheyAre) {
    startSession();
    open([](SessionController* s, SettingsStatusSetter st) { return new tamvo::DictionaryPage(s, st); });
    waitFor([&] { return shownNamed<tamvo::QuietButton>(QStringLiteral("Edit")); }, "the terms");
    // Named by their labels; the example in the placeholder is only their description.
    auto* term = shownNamed<QLineEdit>(QStringLiteral("Term"));
    auto* hint = shownNamed<QLineEdit>(QStringLiteral("Hint"));
    ASSERT_TRUE(term && hint);
    EXPECT_EQ(accessible(term, QAccessible::Description), QStringLiteral("Kubernetes"));
    EXPECT_EQ(accessible(hint, QAccessible::Description), QStringLiteral("Optional. Product name, partner, …"));
    // Every row's Edit and Delete say whose they are.
    QStringList told;
    for (auto* button : scope->findChildren<tamvo::QuietButton*>())
        if (button->isVisible() && (button->text() == QStringLiteral("Edit") || button->text() == QStringLiteral("Delete")))
            told << button->text() + QStringLiteral(" | ") + accessible(button, QAccessible::Description);
    told.sort();
    EXPECT_EQ(told, (QStringList{"Delete | Anna Smith", "Delete | Kubernetes", "Edit | Anna Smith", "Edit | Kubernetes"}));
}

// Edit rebuilds the list: the keyboard stays on that term's Edit. Delete asks, and deletes only once
// the user said so (the question had never come back with the answer, and nothing was deleted).
TEST_F(SettingsKeyboardTest, ADictionaryRowKeepsTheKeyboardAndDeletesOnlyWhenConfirmed) {
    startSession();
    open([](SessionController* s, SettingsStatusSetter st) { return new tamvo::DictionaryPage(s, st); });
    const auto rowButton = [this](const QString& text, const QString& termName) -> tamvo::QuietButton* {
        for (auto* button : scope->findChildren<tamvo::QuietButton*>())
            if (button->isVisible() && button->text() == text && accessible(button, QAccessible::Description) == termName)
                return button;
        return nullptr;
    };
    waitFor([&] { return rowButton(QStringLiteral("Edit"), QStringLiteral("Anna Smith")); }, "the terms");
    rowButton(QStringLiteral("Edit"), QStringLiteral("Anna Smith"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus(), Qt::Key_Space);
    waitFor([&] { return shownNamed<QLineEdit>(QStringLiteral("Term")) &&
                         shownNamed<QLineEdit>(QStringLiteral("Term"))->text() == QStringLiteral("Anna Smith"); },
            "the term in the editor");
    waitFor([&] { return focus() == rowButton(QStringLiteral("Edit"), QStringLiteral("Anna Smith")); },
            "the keyboard on that term's Edit");

    rowButton(QStringLiteral("Delete"), QStringLiteral("Kubernetes"))->click();
    waitFor([&] { return question(QStringLiteral("confirmDeleteDialog")); }, "the question");
    EXPECT_EQ(question(QStringLiteral("confirmDeleteDialog"))->windowTitle(), QStringLiteral("Delete “Kubernetes”?"));
    question(QStringLiteral("confirmDeleteDialog"))->findChild<QAbstractButton*>(QStringLiteral("confirmCancel"))->click();
    waitFor([&] { return !question(QStringLiteral("confirmDeleteDialog")); }, "the question's end");
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requestsTo("DELETE", api("/dictionary/d1")).isEmpty()) << "Cancel deletes nothing";

    rowButton(QStringLiteral("Delete"), QStringLiteral("Kubernetes"))->click();
    waitFor([&] { return question(QStringLiteral("confirmDeleteDialog")); }, "the question again");
    question(QStringLiteral("confirmDeleteDialog"))->findChild<QAbstractButton*>(QStringLiteral("confirmDelete"))->click();
    waitFor([&] { return server.requestsTo("DELETE", api("/dictionary/d1")).size() == 1; }, "the term deleted");
    waitFor([&] { return !rowButton(QStringLiteral("Edit"), QStringLiteral("Kubernetes")); }, "its row gone");
}

}  // namespace test_settings_keyboard
