#include "capture_panel_views/capture_views_fixture.h"

#include "panels/capture_chrome.h"
#include "windows/panel_windows.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_frame {

using test::hiddenState;
using test::visibleState;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

using CaptureFrameTest = test::CaptureViewsTest;

QStringList keysOf(const EncodableMap& map) {
    QStringList keys;
    for (const auto& [key, value] : map) keys << key.toString();
    return keys;
}

TEST_F(CaptureFrameTest, AHiddenOrEmptyStateDrawsNothingAndSendsNoPresent) {
    for (const QString& kind : {QStringLiteral("dictate"), QStringLiteral("refine"), QStringLiteral("meeting")}) {
        SCOPED_TRACE(kind.toStdString());
        clearCalls();
        CapturePanelWindow* window = open(kind);
        // Before the first push the state is an empty map.
        EXPECT_EQ(window->chrome(), nullptr);
        EXPECT_EQ(window->focusPolicy(), Qt::NoFocus);
        // A state that holds everything but a visible of exactly true.
        EncodableMap almost = visibleState(kind, 3, {{"phase", "loading"}, {"text", "x"}});
        almost.set(QStringLiteral("visible"), EncodableValue(1));
        push(almost);
        push(hiddenState(kind, 4));
        frames();
        EXPECT_EQ(window->chrome(), nullptr);
        EXPECT_TRUE(callsOf(QStringLiteral("present")).empty());
        press(window);
        EXPECT_TRUE(actions().isEmpty()) << "no key handling while hidden";
        ASSERT_EQ(callsOf(QStringLiteral("attach")).size(), 1u);
    }
    EXPECT_TRUE(reports.empty()) << reportContexts().join(u'\n').toStdString();
}

TEST_F(CaptureFrameTest, EachNewRevisionSendsOnePresentEvenWithAnUnchangedSize) {
    open(QStringLiteral("meeting"));
    push(visibleState(QStringLiteral("meeting"), 1));
    frames();
    ASSERT_EQ(callsOf(QStringLiteral("present")).size(), 1u);
    const EncodableMap first = callsOf(QStringLiteral("present"))[0];
    EXPECT_EQ(keysOf(first), (QStringList{"kind", "revision", "width", "height"}));
    EXPECT_EQ(first.getString(QStringLiteral("kind")), QStringLiteral("meeting"));
    EXPECT_EQ(*first.find(QStringLiteral("revision")), EncodableValue(1));

    // The same revision again (a clock tick the host does not count) reports nothing.
    push(visibleState(QStringLiteral("meeting"), 1, {{"seconds", 5}}));
    frames();
    EXPECT_EQ(callsOf(QStringLiteral("present")).size(), 1u);

    push(visibleState(QStringLiteral("meeting"), 2, {{"seconds", 6}}));
    frames();
    push(visibleState(QStringLiteral("meeting"), 3, {{"seconds", 7}}));
    frames(5);
    const auto presents = callsOf(QStringLiteral("present"));
    ASSERT_EQ(presents.size(), 3u);
    EXPECT_EQ(*presents[1].find(QStringLiteral("revision")), EncodableValue(2));
    EXPECT_EQ(*presents[2].find(QStringLiteral("revision")), EncodableValue(3));
    EXPECT_EQ(presents[1].getNumber(QStringLiteral("width")), first.getNumber(QStringLiteral("width")));
    EXPECT_EQ(presents[2].getNumber(QStringLiteral("height")), first.getNumber(QStringLiteral("height")));
}

TEST_F(CaptureFrameTest, PaddedPanelsReportTheirNaturalSizeAndTheRewritePanelItsWindow) {
    CapturePanelWindow* dictate = open(QStringLiteral("dictate"));
    CapturePanelWindow* meeting = open(QStringLiteral("meeting"));
    CapturePanelWindow* refine = open(QStringLiteral("refine"));
    push(visibleState(QStringLiteral("dictate"), 1));
    push(visibleState(QStringLiteral("meeting"), 1));
    // A rewrite far longer than the window: the body scrolls, the report stays the window's size.
    push(visibleState(QStringLiteral("refine"), 1, {{"text", QStringLiteral("A long line of rewritten text. ").repeated(400)}}));
    frames();
    const auto presents = callsOf(QStringLiteral("present"));
    ASSERT_EQ(presents.size(), 3u);
    std::map<QString, QSizeF> sizes;
    for (const EncodableMap& present : presents)
        sizes[present.getString(QStringLiteral("kind"))] =
            QSizeF(present.getNumber(QStringLiteral("width")), present.getNumber(QStringLiteral("height")));

    EXPECT_EQ(sizes["refine"], QSizeF(520, 360));
    // The pill is 40 high, padded by 6 on each side; the bar is 198 wide, padded likewise.
    EXPECT_EQ(sizes["dictate"].height(), 52);
    EXPECT_EQ(sizes["meeting"].width(), 210);
    EXPECT_GT(sizes["meeting"].height(), 150);
    EXPECT_LE(sizes["meeting"].height(), 600);
    const QSize pill = dictate->chrome()->dictate()->size();
    EXPECT_EQ(sizes["dictate"].width(), pill.width() + 12);
    // Whatever the window's size, the panel sits at the top-left corner at its own size.
    EXPECT_EQ(dictate->chrome()->measured()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(meeting->chrome()->measured()->size(), sizes["meeting"].toSize());
    for (const EncodableMap& present : presents) {
        EXPECT_TRUE(present.find(QStringLiteral("width"))->isDouble());
        EXPECT_TRUE(present.find(QStringLiteral("height"))->isDouble());
    }

    // The host sizes the refine window anew: the new size is reported as it is.
    clearCalls();
    refine->parentWidget()->resize(QSize(480, 300));
    frames();
    ASSERT_EQ(callsOf(QStringLiteral("present")).size(), 1u);
    EXPECT_EQ(callsOf(QStringLiteral("present"))[0].getNumber(QStringLiteral("width")), 480);
    EXPECT_EQ(callsOf(QStringLiteral("present"))[0].getNumber(QStringLiteral("height")), 300);
    EXPECT_TRUE(reports.empty()) << reportContexts().join(u'\n').toStdString();
}

TEST_F(CaptureFrameTest, EscapeClosesTheRewritePanelAndDismissesTheOthersOncePerPress) {
    struct Case {
        const char* kind;
        const char* action;
    };
    for (const Case& c : {Case{"dictate", "dismiss"}, Case{"refine", "close"}, Case{"meeting", "dismiss"}}) {
        SCOPED_TRACE(c.kind);
        clearCalls();
        const QString kind = QString::fromLatin1(c.kind);
        CapturePanelWindow* window = open(kind);
        push(visibleState(kind, 5));
        frames();
        press(window);
        press(window, Qt::Key_Escape, true);
        press(window, Qt::Key_Escape, true);
        press(window, Qt::Key_A);
        EXPECT_EQ(actions(), QStringList{QString::fromLatin1(c.action)});
        const EncodableMap sent = lastAction();
        EXPECT_EQ(keysOf(sent), (QStringList{"kind", "revision", "action"}));
        EXPECT_EQ(*sent.find(QStringLiteral("revision")), EncodableValue(5));
    }
}

TEST_F(CaptureFrameTest, EscapeInsideTheInstructionFieldReachesTheFrame) {
    CapturePanelWindow* window = open(QStringLiteral("refine"));
    push(visibleState(QStringLiteral("refine"), 2));
    frames();
    RefineChrome* refine = window->chrome()->refine();
    refine->toggleInstruction();
    refine->instructionField()->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(refine->instructionField(), &escape);
    test::settle();
    EXPECT_EQ(actions(), QStringList{"close"});
}

TEST_F(CaptureFrameTest, AControlUsedJustAfterAPushCarriesTheNewRevision) {
    CapturePanelWindow* window = open(QStringLiteral("meeting"));
    push(visibleState(QStringLiteral("meeting"), 7));
    frames();
    SmallButton* bookmark = window->chrome()->meeting()->bookmarkButton();
    // The host moves on; the button built from revision 7 is used before any frame.
    push(visibleState(QStringLiteral("meeting"), 8));
    bookmark->click();
    test::settle();
    EXPECT_EQ(*lastAction().find(QStringLiteral("revision")), EncodableValue(8));
    EXPECT_EQ(keysOf(lastAction()), (QStringList{"kind", "revision", "action"}));
}

TEST_F(CaptureFrameTest, PayloadKeysFollowKindRevisionAndAction) {
    CapturePanelWindow* window = open(QStringLiteral("meeting"));
    push(visibleState(QStringLiteral("meeting"), 4));
    frames();
    ASSERT_TRUE(window->chrome()->meeting()->languagePicker()->choose(QStringLiteral("en")));
    test::settle();
    EXPECT_EQ(lastAction(), (EncodableMap{{"kind", "meeting"}, {"revision", 4}, {"action", "settings"}, {"summaryLanguage", "en"}}));
}

TEST_F(CaptureFrameTest, ADragSendsStartUpdatesAndEndAndACancelledDragStillEnds) {
    CapturePanelWindow* window = open(QStringLiteral("meeting"));
    push(visibleState(QStringLiteral("meeting"), 1));
    frames();
    QWidget* top = window->chrome()->meeting()->findChild<QWidget*>(QStringLiteral("meetingTopRow"));
    ASSERT_NE(top, nullptr);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons, quint64 time) {
        QMouseEvent event(type, at, top->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(top, &event);
    };
    // A tap that does not move starts nothing.
    mouse(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton, 1);
    mouse(QEvent::MouseButtonRelease, {20, 8}, Qt::NoButton, 2);
    test::settle();
    EXPECT_TRUE(actions().isEmpty());

    mouse(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton, 3);
    mouse(QEvent::MouseMove, {45, 9}, Qt::LeftButton, 4);
    mouse(QEvent::MouseMove, {60, 12}, Qt::LeftButton, 5);
    mouse(QEvent::MouseMove, {61, 12}, Qt::LeftButton, 6);
    mouse(QEvent::MouseButtonRelease, {61, 12}, Qt::NoButton, 7);
    test::settle();
    EXPECT_EQ(actions(), (QStringList{"dragStart", "dragUpdate", "dragUpdate", "dragUpdate", "dragEnd"}));

    // The system takes the pointer away mid-drag.
    clearCalls();
    mouse(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton, 8);
    mouse(QEvent::MouseMove, {50, 8}, Qt::LeftButton, 9);
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(top, &ungrab);
    test::settle();
    EXPECT_EQ(actions(), (QStringList{"dragStart", "dragUpdate", "dragEnd"}));

    // The panel goes while dragging: the drag ends too.
    clearCalls();
    mouse(QEvent::MouseButtonPress, {20, 8}, Qt::LeftButton, 10);
    mouse(QEvent::MouseMove, {50, 8}, Qt::LeftButton, 11);
    push(hiddenState(QStringLiteral("meeting"), 2));
    test::settle();
    EXPECT_EQ(actions(), (QStringList{"dragStart", "dragUpdate", "dragEnd"}));
}

TEST_F(CaptureFrameTest, FailedCallsGoToTheErrorHookAndTheAttachIsReleasedAnyway) {
    const PendingAttachment pending = CaptureAttachments::begin(QStringLiteral("refine"));
    host.answer([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("attach")) result.error(QStringLiteral("missing-view"), QStringLiteral("Capture view missing"));
        else if (call.method == QLatin1String("action")) result.error(QStringLiteral("boom"), QStringLiteral("Action refused"));
        else result.success();
    });
    CapturePanelWindow* window = open(QStringLiteral("refine"));
    EXPECT_TRUE(pending.isCompleted()) << "start-up goes on with the next panel";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].context, QStringLiteral("Capture panel refine"));
    EXPECT_TRUE(reports[0].text.contains(QStringLiteral("Capture view missing")));

    push(visibleState(QStringLiteral("refine"), 3, {{"text", "Kept on screen"}}));
    frames();
    press(window);
    frames();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].context, QStringLiteral("Capture panel refine"));
    EXPECT_TRUE(reports[1].text.contains(QStringLiteral("Action refused")));
    // Nothing is shown and the panel keeps the last state.
    ASSERT_NE(window->chrome(), nullptr);
    EXPECT_EQ(window->chrome()->refine()->textLabel()->text(), QStringLiteral("Kept on screen"));
    EXPECT_EQ(window->chrome()->refine()->statusWord()->text(), QStringLiteral("READY"));
    EXPECT_EQ(actions(), QStringList{"close"}) << "not retried";
    CaptureAttachments::remove(QStringLiteral("refine"));
}

TEST_F(CaptureFrameTest, ACallWithoutAHandlerIsReportedNotThrown) {
    CapturePanelWindow* window = open(QStringLiteral("dictate"));
    push(visibleState(QStringLiteral("dictate"), 1));
    frames();
    host.remove();
    reports.clear();
    press(window);
    frames();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().context, QStringLiteral("Capture panel dictate"));
}

TEST_F(CaptureFrameTest, HidingDropsThePanelAndShowingAgainReportsEvenAnEqualSize) {
    CapturePanelWindow* window = open(QStringLiteral("dictate"));
    push(visibleState(QStringLiteral("dictate"), 1));
    frames();
    ASSERT_EQ(callsOf(QStringLiteral("present")).size(), 1u);
    QPointer<CaptureChrome> first = window->chrome();
    push(hiddenState(QStringLiteral("dictate"), 2));
    frames();
    EXPECT_EQ(window->chrome(), nullptr);
    EXPECT_TRUE(first.isNull()) << "the panel and its timers go with the hidden state";
    push(visibleState(QStringLiteral("dictate"), 3));
    frames();
    const auto presents = callsOf(QStringLiteral("present"));
    ASSERT_EQ(presents.size(), 2u);
    EXPECT_EQ(*presents[1].find(QStringLiteral("revision")), EncodableValue(3));
    EXPECT_EQ(presents[1].getNumber(QStringLiteral("width")), presents[0].getNumber(QStringLiteral("width")));
}

TEST_F(CaptureFrameTest, APanelShownBeforeItsWindowAttachedReportsAgainOnceAttached) {
    std::vector<uiengine::MethodResult> held;
    host.answer([&held](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("attach")) held.push_back(std::move(result));
        else result.success();
    });
    // The host publishes before the window exists, as it may while start-up is still opening it.
    push(visibleState(QStringLiteral("dictate"), 3));
    push(visibleState(QStringLiteral("meeting"), 9));
    open(QStringLiteral("dictate"));
    open(QStringLiteral("meeting"));
    frames();
    ASSERT_EQ(held.size(), 2u);
    ASSERT_EQ(callsOf(QStringLiteral("present")).size(), 2u) << "reported at once, which the host drops";

    held[0].success();
    held[1].error(QStringLiteral("missing-view"), QStringLiteral("Capture view missing"));
    frames();
    const auto presents = callsOf(QStringLiteral("present"));
    ASSERT_EQ(presents.size(), 3u) << "only the attached panel repeats its report";
    EXPECT_EQ(presents[2].getString(QStringLiteral("kind")), QStringLiteral("dictate"));
    EXPECT_EQ(*presents[2].find(QStringLiteral("revision")), EncodableValue(3));
    EXPECT_EQ(presents[2].getNumber(QStringLiteral("width")), presents[0].getNumber(QStringLiteral("width")));
    EXPECT_EQ(presents[2].getNumber(QStringLiteral("height")), 52);
}

TEST_F(CaptureFrameTest, AHiddenPanelDoesNotReportAfterItsAttach) {
    std::vector<uiengine::MethodResult> held;
    host.answer([&held](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("attach")) held.push_back(std::move(result));
        else result.success();
    });
    push(visibleState(QStringLiteral("meeting"), 1));
    open(QStringLiteral("meeting"));
    push(hiddenState(QStringLiteral("meeting"), 2));
    frames();
    ASSERT_EQ(held.size(), 1u);
    held[0].success();
    frames();
    EXPECT_EQ(callsOf(QStringLiteral("present")).size(), 1u);
}

}  // namespace test_capture_frame
}  // namespace tamvo
