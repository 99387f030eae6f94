#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_pasteboard.h"

#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_text_fakes {

TEST(FakePasteboard, EveryChangeBumpsTheCountOnceAndFailedWritesChangeNothing) {
    FakePasteboard board;
    int changedSignals = 0;
    QObject::connect(&board, &Pasteboard::changed, [&] { ++changedSignals; });

    const qint64 start = board.changeCount();
    EXPECT_EQ(board.clearContents(), start + 1);
    EXPECT_TRUE(board.setString("nq.sel.marker"));
    board.simulateExternalCopy(QStringLiteral("copied elsewhere"));
    EXPECT_EQ(board.changeCount(), start + 3);
    EXPECT_EQ(board.string(), "copied elsewhere");

    board.failWrites(1);
    EXPECT_FALSE(board.setString("refused"));
    EXPECT_EQ(board.changeCount(), start + 3);
    EXPECT_EQ(board.string(), "copied elsewhere");
    EXPECT_TRUE(board.setString("accepted"));
    EXPECT_EQ(changedSignals, 4);
    ASSERT_EQ(board.writes().size(), 2);
    EXPECT_EQ(board.writes().back().changeCount, start + 4);
}

TEST(FakePasteboard, ItemsRoundTripAndPlainTextIsFoundInAnyItem) {
    FakePasteboard board;
    const QList<PasteboardItem> items{
        PasteboardItem{{PasteboardEntry{"image/png", QByteArray("\x89PNG", 4)}}},
        PasteboardItem{},
        PasteboardItem{{PasteboardEntry{"text/html", "<b>hi</b>"}, PasteboardEntry{Pasteboard::plainTextType, "hi"}}},
    };
    ASSERT_TRUE(board.writeItems(items));
    EXPECT_EQ(board.items(), items);
    EXPECT_EQ(board.string(), "hi");
    board.clearContents();
    EXPECT_TRUE(board.items().isEmpty());
    EXPECT_FALSE(board.string());
}

TEST(FakePasteboard, WriteHookSeesTheContentsAfterTheWrite) {
    FakePasteboard board;
    std::optional<QString> seenByHook;
    board.setWriteHook([&](const FakePasteboard::Write&) { seenByHook = board.string(); });
    board.setString("pasted text");
    EXPECT_EQ(seenByHook, "pasted text");
}

class FakeAccessibilityTest : public ::testing::Test {
protected:
    FakeAccessibility ax;
    AxElement app = ax.addApplication(501, "Editor");
};

TEST_F(FakeAccessibilityTest, WritingSelectedTextEditsTheFieldLikeARealTextField) {
    struct Case {
        const char* name;
        QString value;
        AxRange selection;
        QString inserted;
        QString expectedValue;
        AxRange expectedSelection;
    };
    const Case cases[] = {
        {"insert at caret", "Hello world", {5, 0}, ",", "Hello, world", {6, 0}},
        {"replace selection", "Hello world", {6, 5}, "there", "Hello there", {11, 0}},
        {"replace everything", "abc", {0, 3}, "xyz!", "xyz!", {4, 0}},
        {"append at end", "abc", {3, 0}, "d", "abcd", {4, 0}},
        {"delete selection", "abcdef", {1, 2}, "", "adef", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AxElement field = ax.addTextField(app, c.value, c.selection);
        EXPECT_FALSE(ax.setAttribute(field, "AXSelectedText", c.inserted));
        EXPECT_EQ(ax.attribute(field, "AXValue").as<QString>(), c.expectedValue);
        EXPECT_EQ(ax.attribute(field, "AXSelectedTextRange").as<AxRange>(), c.expectedSelection);
        EXPECT_EQ(ax.attribute(field, "AXSelectedText").as<QString>(), QString());
    }
}

TEST_F(FakeAccessibilityTest, SelectedTextAndStringForRangeFollowTheValue) {
    const AxElement field = ax.addTextField(app, "one two three", {4, 3});
    EXPECT_EQ(ax.attribute(field, "AXSelectedText").as<QString>(), "two");
    EXPECT_FALSE(ax.setAttribute(field, "AXSelectedTextRange", AxRange{8, 5}));
    EXPECT_EQ(ax.attribute(field, "AXSelectedText").as<QString>(), "three");
    EXPECT_EQ(ax.parameterizedAttribute(field, "AXStringForRange", AxRange{0, 3}).as<QString>(), "one");

    const AxResult outside = ax.parameterizedAttribute(field, "AXStringForRange", AxRange{10, 9});
    ASSERT_TRUE(outside.error);
    EXPECT_EQ(outside.error->status, AxStatus::illegalArgument);
    const AxResult marker = ax.parameterizedAttribute(field, "AXStringForTextMarkerRange", AxRange{0, 1});
    ASSERT_TRUE(marker.error);
    EXPECT_EQ(marker.error->status, AxStatus::parameterizedAttributeUnsupported);
}

TEST_F(FakeAccessibilityTest, FailuresTrustAndStaleHandles) {
    const AxElement field = ax.addTextField(app, "text", {0, 4});
    ax.setFailure(field, "AXSelectedText", AxStatus::cannotComplete);
    EXPECT_EQ(ax.attribute(field, "AXSelectedText").error->status, AxStatus::cannotComplete);
    EXPECT_EQ(ax.setAttribute(field, "AXSelectedText", QString("x"))->status, AxStatus::cannotComplete);
    EXPECT_TRUE(ax.attribute(field, "AXValue").ok());
    ax.clearFailure(field, "AXSelectedText");
    EXPECT_EQ(ax.attribute(field, "AXSelectedText").as<QString>(), "text");

    ax.setWritable(field, "AXValue", false);
    EXPECT_EQ(ax.setAttribute(field, "AXValue", QString("new"))->status, AxStatus::attributeUnsupported);
    EXPECT_EQ(ax.setAttribute(field, "AXEnhancedUserInterface", true)->status, AxStatus::attributeUnsupported);
    EXPECT_TRUE(ax.writes().empty());

    ax.setTrusted(false);
    EXPECT_EQ(ax.attribute(field, "AXValue").error->status, AxStatus::notTrusted);
    ax.setTrusted(true);

    ax.remove(app);
    EXPECT_EQ(ax.attribute(field, "AXValue").error->status, AxStatus::invalidElement);
    EXPECT_EQ(ax.applicationElement(501), 0u);
    EXPECT_FALSE(ax.processId(field));
}

TEST_F(FakeAccessibilityTest, FocusIsSeenFromTheDesktopAndTheApplication) {
    const AxElement window = ax.addElement(app, "AXWindow");
    const AxElement field = ax.addTextField(window, "abc", {0, 0});
    EXPECT_EQ(ax.attribute(ax.systemWideElement(), "AXFocusedUIElement").error->status, AxStatus::noValue);
    ax.setFocused(field);
    EXPECT_EQ(ax.attribute(ax.systemWideElement(), "AXFocusedUIElement").as<AxElement>(), field);
    EXPECT_EQ(ax.attribute(app, "AXFocusedUIElement").as<AxElement>(), field);
    EXPECT_EQ(ax.processId(field), 501);
    EXPECT_EQ(ax.attribute(field, "AXParent").as<AxElement>(), window);
    EXPECT_EQ(ax.attribute(window, "AXChildren").as<QList<AxElement>>(), QList<AxElement>{field});

    ax.remove(field);
    EXPECT_EQ(ax.attribute(ax.systemWideElement(), "AXFocusedUIElement").error->status, AxStatus::noValue);
    EXPECT_TRUE(ax.attribute(window, "AXChildren").as<QList<AxElement>>()->isEmpty());
}

TEST_F(FakeAccessibilityTest, HitTestFindsTheDeepestTopmostElement) {
    const AxElement window = ax.addElement(app, "AXWindow");
    ax.setFrame(window, QRectF(0, 0, 400, 300));
    const AxElement lower = ax.addElement(window, "AXTextArea");
    ax.setFrame(lower, QRectF(10, 10, 200, 100));
    const AxElement upper = ax.addElement(window, "AXTextField");
    ax.setFrame(upper, QRectF(100, 50, 200, 100));

    struct Case {
        QPointF point;
        std::optional<AxElement> expected;
    };
    const Case cases[] = {
        {{20, 20}, lower},
        {{150, 80}, upper},
        {{350, 250}, window},
        {{500, 500}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(ax.elementAtPosition(ax.systemWideElement(), c.point).as<AxElement>(), c.expected);
    }
}

TEST_F(FakeAccessibilityTest, WriteHookLetsTheApplicationReact) {
    const AxElement field = ax.addTextField(app, "", {0, 0});
    ax.setWriteHook([&](const FakeAccessibility::Write& write) {
        if (write.name == "AXSelectedText") ax.put(field, "AXValue", QStringLiteral("reformatted"));
    });
    ASSERT_FALSE(ax.setAttribute(field, "AXSelectedText", QString("typed")));
    EXPECT_EQ(ax.attribute(field, "AXValue").as<QString>(), "reformatted");
    ASSERT_EQ(ax.writes().size(), 1u);
    EXPECT_EQ(std::get<QString>(ax.writes().front().value), "typed");
}

}  // namespace
}  // namespace tamvo::os
