#include "capture_panel_views/capture_views_fixture.h"

#include "panels/capture_chrome.h"
#include "panels/capture_refine.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_refine {

using test::visibleState;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

EncodableList allModes() {
    EncodableList modes;
    const std::vector<std::pair<const char*, const char*>> table{
        {"refine", "Refine"}, {"email", "Email"}, {"reply", "Reply"}, {"bullets", "Bullet points"}, {"formal", "Formal"},
        {"casual", "Casual"}, {"shorten", "Shorten"}, {"expand", "Expand"}, {"summarize", "Summarize"}};
    for (const auto& [id, label] : table) modes.emplace_back(EncodableMap{{"id", id}, {"label", label}, {"shortLabel", id}});
    return modes;
}

class RefinePanelTest : public test::CaptureViewsTest {
protected:
    RefinePanelTest() { window = open(QStringLiteral("refine")); }

    RefineChrome* show(const EncodableMap& extra) {
        push(visibleState(QStringLiteral("refine"), ++revision, extra));
        frames();
        return window->chrome() ? window->chrome()->refine() : nullptr;
    }
    static QString linkText(SmallButton* link) { return captureLinkTextOf(link)->text(); }
    static bool dimmedOrDisabled(SmallButton* link) {
        return captureLinkTextOf(link)->dimmed() || !link->hasOnTap();
    }

    int64_t revision = 0;
    CapturePanelWindow* window = nullptr;
};

TEST_F(RefinePanelTest, AVisibleStateAloneShowsAnIdlePanel) {
    RefineChrome* panel = show({});
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->headerMenu()->label(), QStringLiteral("Refine"));
    EXPECT_EQ(panel->statusWord()->text(), QStringLiteral("IDLE"));
    EXPECT_EQ(panel->statusDot()->color(), panelpalette::successGreen);
    EXPECT_TRUE(panel->placeholder()->isVisibleTo(panel));
    EXPECT_EQ(panel->placeholderLine()->text(), QStringLiteral("The rewrite will set here."));
    EXPECT_FALSE(panel->textLabel()->isVisibleTo(panel));
    EXPECT_FALSE(panel->errorLabel()->isVisibleTo(panel));
    EXPECT_FALSE(panel->progress()->isVisibleTo(panel));
    EXPECT_FALSE(panel->replaceButton()->hasOnTap());
    EXPECT_FALSE(panel->copyButton()->hasOnTap());
    EXPECT_EQ(panel->copyButton()->label(), QStringLiteral("Copy"));
    EXPECT_EQ(linkText(panel->stopOrCloseLink()), QStringLiteral("Close"));
    EXPECT_EQ(linkText(panel->instructionLink()), QStringLiteral("Instruction"));
    EXPECT_FALSE(panel->instructionBox()->isVisibleTo(panel));
    click(panel->stopOrCloseLink());
    EXPECT_EQ(actions(), QStringList{"close"});
}

TEST_F(RefinePanelTest, WhileWritingEverythingButStopIsOffAndEveryLinkIsDimmed) {
    RefineChrome* panel = show({{"working", true}, {"modes", allModes()}, {"action", "email"}});
    EXPECT_EQ(panel->statusWord()->text(), QStringLiteral("WRITING"));
    EXPECT_EQ(panel->statusDot()->color(), panelpalette::bronze);
    EXPECT_EQ(panel->placeholderLine()->text(), QStringLiteral("Setting type…"));
    EXPECT_TRUE(panel->progress()->isVisibleTo(panel));
    for (const QString& id : refineQuickModes()) {
        EXPECT_FALSE(panel->quickLink(id)->hasOnTap()) << id.toStdString();
        EXPECT_TRUE(captureLinkTextOf(panel->quickLink(id))->dimmed());
    }
    EXPECT_TRUE(captureLinkTextOf(panel->quickLink(QStringLiteral("email")))->selected());
    EXPECT_FALSE(panel->instructionLink()->hasOnTap());
    EXPECT_FALSE(panel->headerMenu()->isEnabled());
    EXPECT_FALSE(panel->allMenu()->isEnabled());
    EXPECT_FALSE(panel->allMenu()->choose(QStringLiteral("formal")));
    EXPECT_FALSE(panel->replaceButton()->hasOnTap());

    SmallButton* stop = panel->stopOrCloseLink();
    EXPECT_EQ(linkText(stop), QStringLiteral("Stop"));
    EXPECT_TRUE(stop->hasOnTap());
    EXPECT_TRUE(captureLinkTextOf(stop)->dimmed()) << "drawn dimmed though enabled";
    click(panel->quickLink(QStringLiteral("reply")));
    click(stop);
    EXPECT_EQ(actions(), QStringList{"stop"});
}

TEST_F(RefinePanelTest, AnErrorBesideATextIsShownAndOnlyCopyStaysOn) {
    RefineChrome* panel = show({{"error", "The rewrite failed."}, {"text", "Earlier result"}});
    EXPECT_EQ(panel->statusWord()->text(), QStringLiteral("FAILED"));
    EXPECT_EQ(panel->statusDot()->color(), capturepalette::red);
    EXPECT_TRUE(panel->errorLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->errorLabel()->text(), QStringLiteral("The rewrite failed."));
    EXPECT_FALSE(panel->textLabel()->isVisibleTo(panel));
    EXPECT_FALSE(panel->replaceButton()->hasOnTap());
    ASSERT_TRUE(panel->copyButton()->hasOnTap());
    click(panel->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Earlier result"));
    EXPECT_TRUE(actions().isEmpty()) << "Copy sends nothing";
}

TEST_F(RefinePanelTest, QuickLinksAndBothMenusSendTheModeId) {
    RefineChrome* panel = show({{"text", "Draft"}, {"modes", allModes()}, {"action", "email"}, {"mode", "Email"}});
    EXPECT_EQ(panel->statusWord()->text(), QStringLiteral("READY"));
    EXPECT_EQ(panel->headerMenu()->label(), QStringLiteral("Email"));
    EXPECT_TRUE(captureLinkTextOf(panel->quickLink(QStringLiteral("email")))->selected());
    EXPECT_FALSE(captureLinkTextOf(panel->quickLink(QStringLiteral("refine")))->selected());
    EXPECT_EQ(linkText(panel->quickLink(QStringLiteral("reply"))), QStringLiteral("Reply"));

    click(panel->quickLink(QStringLiteral("email")));
    ASSERT_EQ(panel->allMenu()->entries().size(), 9u);
    EXPECT_EQ(panel->allMenu()->entries()[3].label, QStringLiteral("Bullet points"));
    EXPECT_TRUE(panel->allMenu()->choose(QStringLiteral("bullets")));
    EXPECT_TRUE(panel->headerMenu()->choose(QStringLiteral("summarize")));
    test::settle();
    const auto sent = callsOf(QStringLiteral("action"));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (EncodableMap{{"kind", "refine"}, {"revision", revision}, {"action", "rerun"}, {"mode", "email"}}));
    EXPECT_EQ(sent[1].getString(QStringLiteral("mode")), QStringLiteral("bullets")) << "the id, not the label";
    EXPECT_EQ(sent[2].getString(QStringLiteral("mode")), QStringLiteral("summarize"));

    click(panel->replaceButton());
    EXPECT_EQ(actions().last(), QStringLiteral("replace"));
}

TEST_F(RefinePanelTest, TheMenuButtonTogglesItsMenu) {
    RefineChrome* panel = show({{"modes", allModes()}});
    CaptureMenuButton* menu = panel->allMenu();
    EXPECT_FALSE(menu->isOpen());
    click(menu->button());
    EXPECT_TRUE(menu->isOpen());
    menu->toggle();
    EXPECT_FALSE(menu->isOpen());

    // The header's menu is opened from the drag area, but moving in it is no drag.
    CaptureMenuButton* header = panel->headerMenu();
    header->toggle();
    ASSERT_TRUE(header->isOpen());
    QMenu* popup = header->menu();
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), popup->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &down);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), popup->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &move);
    test::settle();
    EXPECT_FALSE(actions().contains(QStringLiteral("dragStart"))) << actions().join(u',').toStdString();
    header->toggle();

    show({{"modes", allModes()}, {"working", true}});
    click(menu->button());
    EXPECT_FALSE(menu->isOpen()) << "disabled while working";
}

TEST_F(RefinePanelTest, TheInstructionIsSentTrimmedAndNeverEmptyWhileComposingOrWorking) {
    RefineChrome* panel = show({{"text", "Draft"}});
    click(panel->instructionLink());
    ASSERT_TRUE(panel->instructionOpen());
    EXPECT_TRUE(panel->instructionBox()->isVisibleTo(panel));
    EXPECT_EQ(linkText(panel->instructionLink()), QStringLiteral("Hide instruction"));
    EXPECT_TRUE(captureLinkTextOf(panel->instructionLink())->selected());
    QPlainTextEdit* field = panel->instructionField();
    EXPECT_EQ(field->objectName(), QStringLiteral("refine-instruction"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("e.g. Shape this into a measured follow-up…"));

    field->setPlainText(QStringLiteral("    "));
    EXPECT_FALSE(panel->setButton()->hasOnTap());
    panel->submit();
    EXPECT_TRUE(actions().isEmpty());

    field->setPlainText(QStringLiteral("  Make it warmer \n"));
    ASSERT_TRUE(panel->setButton()->hasOnTap()) << "every edit re-evaluates Set";
    click(panel->setButton());
    EXPECT_EQ(lastAction(), (EncodableMap{{"kind", "refine"}, {"revision", revision}, {"action", "instruction"}, {"text", "Make it warmer"}}));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("  Make it warmer \n")) << "the field keeps its text";
    EXPECT_TRUE(panel->instructionOpen());

    // Ctrl+Enter is the field's submit action.
    clearCalls();
    QKeyEvent submit(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(field, &submit);
    test::settle();
    EXPECT_EQ(actions(), QStringList{"instruction"});

    // An input method still composing: nothing goes out.
    clearCalls();
    field->setFocus();
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(field, &composing);
    panel->submit();
    test::settle();
    EXPECT_TRUE(actions().isEmpty());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(field, &committed);
    panel->submit();
    test::settle();
    EXPECT_EQ(actions(), QStringList{"instruction"});

    // While working the field and Set are off; the text and the open field stay.
    clearCalls();
    show({{"working", true}});
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(panel->setButton()->hasOnTap());
    panel->submit();
    EXPECT_TRUE(actions().isEmpty());
    EXPECT_TRUE(panel->instructionOpen());
    EXPECT_FALSE(field->toPlainText().isEmpty());
}

TEST_F(RefinePanelTest, ATapIntoTheFieldAsksForFocus) {
    RefineChrome* panel = show({});
    panel->toggleInstruction();
    click(panel->instructionField()->viewport());
    EXPECT_EQ(actions(), QStringList{"focus"});
    show({{"working", true}});
    click(panel->instructionField()->viewport());
    EXPECT_EQ(actions(), QStringList{"focus"}) << "not while the field is disabled";
}

TEST_F(RefinePanelTest, CopiedHoldsUntilAStateOfAnotherSession) {
    RefineChrome* panel = show({{"session", 1}, {"text", "First"}});
    click(panel->copyButton());
    EXPECT_TRUE(panel->copied());
    EXPECT_EQ(panel->copyButton()->label(), QStringLiteral("Copied"));
    EXPECT_EQ(capturePillOf(panel->copyButton())->label(), QStringLiteral("Copied"));
    advance(Millis(60000));
    show({{"session", 1}, {"text", "First, improved"}});
    EXPECT_TRUE(panel->copied()) << "same session, no time-out";
    show({{"session", 2}, {"working", true}});
    EXPECT_FALSE(panel->copied());
    EXPECT_EQ(panel->copyButton()->label(), QStringLiteral("Copy"));
}

TEST_F(RefinePanelTest, TheRewriteFollowsItsDirection) {
    struct Case {
        QString text;
        Qt::LayoutDirection direction;
    };
    for (const Case& c : {Case{QStringLiteral("مرحبا، كيف حالك؟"), Qt::RightToLeft}, Case{QStringLiteral("3 items left"), Qt::LeftToRight},
                          Case{QStringLiteral("12, «שלום»"), Qt::RightToLeft}}) {
        RefineChrome* panel = show({{"text", c.text}});
        EXPECT_TRUE(panel->textLabel()->isVisibleTo(panel));
        EXPECT_EQ(panel->textLabel()->layoutDirection(), c.direction) << c.text.toStdString();
        EXPECT_TRUE(panel->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

}  // namespace test_capture_refine
}  // namespace tamvo
