#include "selection_fixture.h"

#include "capture/accessibility_probes.h"

namespace tamvo::test {
namespace test_accessibility_probes {

using os::AxElement;
using os::AxRange;
using os::AxStatus;

const QString kSelectedText = QStringLiteral("AXSelectedText");
const QString kStringForRange = QStringLiteral("AXStringForRange");

class ProbesTest : public SelectionFixture {
protected:
    ProbesTest() {
        app = accessibility.tree.addApplication(editor.pid);
        workspace.addApplication(editor);
        window = accessibility.tree.addElement(app, QStringLiteral("AXWindow"));
    }
    AccessibilityProbes probes() { return AccessibilityProbes(accessibility); }
    // An element whose only selection route is the one the test sets up.
    AxElement bare(AxElement parent, const QString& role = QStringLiteral("AXGroup")) {
        return accessibility.tree.addElement(parent, role);
    }
    // A chain of `length` groups below `top`; answers the deepest.
    std::vector<AxElement> chain(AxElement top, int length) {
        std::vector<AxElement> elements{top};
        for (int i = 0; i < length; ++i) elements.push_back(bare(elements.back()));
        return elements;
    }

    AxElement app = 0;
    AxElement window = 0;
};

TEST_F(ProbesTest, AxStringAnswersOnlyStringValuesEmptyOnesIncluded) {
    const AxElement element = bare(window);
    accessibility.tree.put(element, QStringLiteral("AXTitle"), QString());
    accessibility.tree.put(element, QStringLiteral("AXDescription"), 42.0);
    EXPECT_EQ(probes().axString(element, QStringLiteral("AXTitle")), QString());
    EXPECT_EQ(probes().axString(element, QStringLiteral("AXDescription")), std::nullopt);
    EXPECT_EQ(probes().axString(element, QStringLiteral("AXHelp")), std::nullopt);
    accessibility.tree.put(element, QStringLiteral("AXValue"), QStringLiteral("v"));
    EXPECT_EQ(probes().readableValue(element), QStringLiteral("v"));
    accessibility.tree.setFailure(element, QStringLiteral("AXValue"), AxStatus::cannotComplete);
    EXPECT_EQ(probes().readableValue(element), std::nullopt);
}

// The routes in their order: the selected-text attribute, the range routes, the marker route.
TEST_F(ProbesTest, SelectedTextRoutesRunInOrderAndTheElementProbeTrims) {
    // The attribute wins over a range that names other text.
    const AxElement both = accessibility.tree.addTextField(window, QStringLiteral("alpha beta"), AxRange{6, 4});
    accessibility.tree.put(both, kSelectedText, QStringLiteral("  from attribute \n"));
    EXPECT_EQ(probes().selectedTextOnElement(both), QStringLiteral("from attribute"));

    // Without the attribute, the range route answers with the parameterised read, untrimmed.
    const AxElement ranged = accessibility.tree.addTextField(window, QStringLiteral("a  padded  z"), AxRange{1, 10});
    accessibility.tree.setFailure(ranged, kSelectedText, AxStatus::attributeUnsupported);
    EXPECT_EQ(probes().selectedTextFromRange(ranged), QStringLiteral("  padded  "));
    EXPECT_EQ(probes().selectedTextOnElement(ranged), QStringLiteral("padded"));

    // An element with only a marker range answers through the marker reads, trimmed; the first
    // non-blank answer wins.
    const AxElement marked = bare(window, QStringLiteral("AXTextArea"));
    accessibility.tree.put(marked, QStringLiteral("AXSelectedTextMarkerRange"), QStringLiteral("opaque-marker"));
    accessibility.answer(marked, QStringLiteral("AXStringForTextMarkerRangeParameterized"), QStringLiteral("  \n "));
    accessibility.answer(marked, QStringLiteral("AXStringForTextMarkerRange"), QStringLiteral(" marked text "));
    EXPECT_EQ(probes().selectedTextOnElement(marked), QStringLiteral("marked text"));
    EXPECT_EQ(accessibility.count(ScriptedAccessibility::CallKind::parameterized, marked,
                                  QStringLiteral("AXStringForTextMarkerRangeParameterized")),
              1);

    // The marker reads are not tried without a marker range.
    const AxElement unmarked = bare(window, QStringLiteral("AXTextArea"));
    accessibility.answer(unmarked, QStringLiteral("AXStringForTextMarkerRange"), QStringLiteral("never"));
    EXPECT_EQ(probes().selectedTextOnElement(unmarked), std::nullopt);

    // Blank selections count as none on every trimming route.
    const AxElement blank = bare(window);
    accessibility.tree.put(blank, kSelectedText, QStringLiteral(" \t\n "));
    EXPECT_EQ(probes().selectedTextOnElement(blank), std::nullopt);
}

struct RangeCase {
    const char* name;
    QString value;
    QString title;
    AxRange range;
    bool stringForRangeWorks;
    std::optional<QString> attributed;
    std::optional<QString> expected;
};

TEST_F(ProbesTest, RangeRouteCutsInUtf16UnitsAndFallsThroughTheAttributes) {
    const QString emoji = QStringLiteral("\U0001F600");  // two UTF-16 units
    const std::vector<RangeCase> cases{
        {"parameterised read answers untrimmed", QStringLiteral("one two"), {}, {3, 4}, true, std::nullopt, QStringLiteral(" two")},
        {"a caret gives nothing", QStringLiteral("one two"), {}, {3, 0}, true, std::nullopt, std::nullopt},
        {"attributed read answers untrimmed", QStringLiteral("one two"), {}, {0, 3}, false, QStringLiteral(" rich "),
         QStringLiteral(" rich ")},
        {"blank attributed read falls to the value cut", QStringLiteral("one two"), {}, {3, 4}, false, QString(),
         QStringLiteral("two")},
        {"value cut counts UTF-16 units", emoji + emoji + QStringLiteral("ab"), {}, {4, 2}, false, std::nullopt,
         QStringLiteral("ab")},
        {"value cut can take a surrogate pair", QStringLiteral("x") + emoji + QStringLiteral("y"), {}, {1, 2}, false,
         std::nullopt, emoji},
        {"range past the value's end tries the title", QStringLiteral("abc"), QStringLiteral("the title text"), {4, 5}, false,
         std::nullopt, QStringLiteral("title")},
        {"negative location is skipped", QStringLiteral("abc"), {}, {-1, 2}, false, std::nullopt, std::nullopt},
        {"blank cut is skipped", QStringLiteral("a   b"), {}, {1, 3}, false, std::nullopt, std::nullopt},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AxElement element = accessibility.tree.addTextField(window, c.value, c.range);
        if (!c.title.isEmpty()) accessibility.tree.put(element, QStringLiteral("AXTitle"), c.title);
        if (!c.stringForRangeWorks)
            accessibility.tree.setFailure(element, kStringForRange, AxStatus::parameterizedAttributeUnsupported);
        if (c.attributed) accessibility.answer(element, QStringLiteral("AXAttributedStringForRange"), *c.attributed);
        EXPECT_EQ(probes().selectedTextFromRange(element), c.expected);
    }
}

TEST_F(ProbesTest, RangeRouteNeedsARangeValue) {
    const AxElement element = bare(window);
    accessibility.tree.put(element, QStringLiteral("AXValue"), QStringLiteral("abc"));
    accessibility.tree.put(element, QStringLiteral("AXSelectedTextRange"), QStringLiteral("0,2"));
    EXPECT_EQ(probes().selectedTextFromRange(element), std::nullopt);
    EXPECT_EQ(accessibility.count(ScriptedAccessibility::CallKind::parameterized, element, kStringForRange), 0);
}

TEST_F(ProbesTest, AncestorWalkStopsAfterThirtyFiveAncestors) {
    for (const int distance : {35, 36}) {
        SCOPED_TRACE(distance);
        const std::vector<AxElement> elements = chain(window, distance);
        accessibility.tree.put(elements.front(), kSelectedText, QStringLiteral("found above"));
        const std::optional<QString> expected =
            distance <= AccessibilityProbes::maxAncestors ? std::optional<QString>(QStringLiteral("found above")) : std::nullopt;
        EXPECT_EQ(probes().extractSelectedTextFromElementOrAncestors(elements.back()), expected);
        accessibility.tree.unset(elements.front(), kSelectedText);
    }
    // The element itself comes first.
    const AxElement own = bare(window);
    accessibility.tree.put(window, kSelectedText, QStringLiteral("parent"));
    accessibility.tree.put(own, kSelectedText, QStringLiteral("self"));
    EXPECT_EQ(probes().extractSelectedTextFromElementOrAncestors(own), QStringLiteral("self"));
}

TEST_F(ProbesTest, RolePrioritiesFollowTheTable) {
    const std::vector<std::pair<std::optional<QString>, int>> cases{
        {QStringLiteral("AXWebArea"), 5},    {QStringLiteral("AXHTMLContent"), 5}, {QStringLiteral("AXTextArea"), 5},
        {QStringLiteral("AXTextField"), 5},  {QStringLiteral("AXPage"), 4},        {QStringLiteral("AXDocument"), 4},
        {QStringLiteral("AXScrollArea"), 4}, {QStringLiteral("AXStaticText"), 3},  {QStringLiteral("AXParagraph"), 3},
        {QStringLiteral("AXHeading"), 3},    {QStringLiteral("AXGenericElement"), 3}, {QStringLiteral("AXGroup"), 2},
        {QStringLiteral("AXSplitGroup"), 2}, {QStringLiteral("AXTabGroup"), 2},    {QStringLiteral("AXButton"), 0},
        {QStringLiteral("axtextfield"), 0},  {std::nullopt, 0},
    };
    for (const auto& [role, priority] : cases) {
        SCOPED_TRACE(role.value_or(QStringLiteral("<no role>")).toStdString());
        const AxElement element = bare(window);
        if (role) {
            accessibility.tree.put(element, QStringLiteral("AXRole"), *role);
        } else {
            accessibility.tree.setFailure(element, QStringLiteral("AXRole"), AxStatus::noValue);
        }
        EXPECT_EQ(probes().axRolePriority(element), priority);
    }
}

struct ChildrenCase {
    const char* name;
    int children;
    int selectedAt;  // 1-based, in the application's order
    QString selectedRole;
    bool found;
};

TEST_F(ProbesTest, SubtreeSearchTakesThirtyTwoChildrenAfterAStablePrioritySort) {
    const std::vector<ChildrenCase> cases{
        {"32nd of equal priority is searched", 33, 32, QStringLiteral("AXButton"), true},
        {"33rd of equal priority is not", 33, 33, QStringLiteral("AXButton"), false},
        {"a text field far down moves to the front", 40, 40, QStringLiteral("AXTextField"), true},
        {"a group outranks unknown roles", 34, 34, QStringLiteral("AXGroup"), true},
    };
    for (const ChildrenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AxElement root = bare(window, QStringLiteral("AXWindow"));
        for (int i = 1; i <= c.children; ++i) {
            const AxElement child = bare(root, i == c.selectedAt ? c.selectedRole : QStringLiteral("AXButton"));
            if (i == c.selectedAt) accessibility.tree.put(child, kSelectedText, QStringLiteral("deep pick"));
        }
        EXPECT_EQ(probes().findSelectedTextShallow(root, 0, AccessibilityProbes::maxSearchDepth),
                  c.found ? std::optional<QString>(QStringLiteral("deep pick")) : std::nullopt);
    }

    // Equal priorities keep the application's order.
    const AxElement root = bare(window, QStringLiteral("AXWindow"));
    const AxElement unknown = bare(root, QStringLiteral("AXButton"));
    const AxElement first = bare(root, QStringLiteral("AXTextArea"));
    const AxElement second = bare(root, QStringLiteral("AXTextField"));
    accessibility.tree.put(unknown, kSelectedText, QStringLiteral("unknown"));
    accessibility.tree.put(first, kSelectedText, QStringLiteral("first"));
    accessibility.tree.put(second, kSelectedText, QStringLiteral("second"));
    EXPECT_EQ(probes().findSelectedTextShallow(root, 0, AccessibilityProbes::maxSearchDepth), QStringLiteral("first"));
}

TEST_F(ProbesTest, SubtreeSearchProbesTheTwelfthLevelButNotItsChildren) {
    for (const int depth : {12, 13}) {
        SCOPED_TRACE(depth);
        const AxElement root = bare(window, QStringLiteral("AXWindow"));
        const std::vector<AxElement> elements = chain(root, depth);
        accessibility.tree.put(elements.back(), kSelectedText, QStringLiteral("bottom"));
        EXPECT_EQ(probes().findSelectedTextShallow(root, 0, 12),
                  depth <= 12 ? std::optional<QString>(QStringLiteral("bottom")) : std::nullopt);
        EXPECT_EQ(accessibility.touched(elements.back()), depth <= 12);
    }
}

TEST_F(ProbesTest, WebLikeLooksAtTheElementAndNineAncestors) {
    for (const int distance : {0, 9, 10}) {
        SCOPED_TRACE(distance);
        const AxElement web = bare(window, QStringLiteral("AXWebArea"));
        const std::vector<AxElement> elements = chain(web, distance);
        EXPECT_EQ(probes().isWebLike(elements.back()), distance <= 9);
    }
    const AxElement html = bare(window, QStringLiteral("AXHTMLContent"));
    EXPECT_TRUE(probes().isWebLike(bare(html, QStringLiteral("AXTextField"))));
    EXPECT_FALSE(probes().isWebLike(bare(window, QStringLiteral("AXTextField"))));
}

TEST_F(ProbesTest, FrameNeedsBothPositionAndSize) {
    const AxElement element = bare(window);
    accessibility.tree.put(element, QStringLiteral("AXPosition"), QPointF(10, 20));
    EXPECT_EQ(probes().axFrame(element), std::nullopt);
    accessibility.tree.put(element, QStringLiteral("AXSize"), QSizeF(30, 40));
    EXPECT_EQ(probes().axFrame(element), QRectF(10, 20, 30, 40));
    accessibility.tree.put(element, QStringLiteral("AXSize"), QStringLiteral("30x40"));
    EXPECT_EQ(probes().axFrame(element), std::nullopt);
}

TEST_F(ProbesTest, ApplicationSearchGoesPointerThenFocusThenWindowsAndSetsTheSwitchesEveryTime) {
    screens.setScreens({{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 780)}});
    const AxElement pointed = accessibility.tree.addTextField(window, QStringLiteral("under pointer"), AxRange{0, 5});
    accessibility.tree.setFrame(pointed, QRectF(100, 100, 200, 50));
    const AxElement focused = accessibility.tree.addTextField(window, QStringLiteral("in focus"), AxRange{3, 5});
    accessibility.tree.setFocused(focused);
    const AxElement deep = chain(window, 3).back();
    accessibility.tree.put(deep, kSelectedText, QStringLiteral("in window"));
    accessibility.tree.put(app, QStringLiteral("AXFocusedWindow"), window);
    accessibility.tree.put(app, QStringLiteral("AXMainWindow"), window);

    // The pointer at (150, 680) in screen coordinates is (150, 120) for accessibility.
    screens.setMouseLocation(QPointF(150, 680));
    EXPECT_EQ(probes().axSelectedText(editor, AccessibilityProbes::pointerPosition(screens)), QStringLiteral("under"));
    screens.setMouseLocation(QPointF(150, 10));
    EXPECT_EQ(probes().axSelectedText(editor, AccessibilityProbes::pointerPosition(screens)), QStringLiteral("focus"));
    accessibility.tree.setFocused(0);
    // With no selection in either field, the window search finds the one deep in the window.
    accessibility.tree.put(pointed, QStringLiteral("AXSelectedTextRange"), AxRange{0, 0});
    accessibility.tree.put(focused, QStringLiteral("AXSelectedTextRange"), AxRange{0, 0});
    accessibility.calls.clear();
    EXPECT_EQ(probes().axSelectedText(editor, AccessibilityProbes::pointerPosition(screens)), QStringLiteral("in window"));
    // A window that is both focused and main is searched once.
    EXPECT_EQ(accessibility.count(ScriptedAccessibility::CallKind::read, window, QStringLiteral("AXChildren")), 1);

    accessibility.calls.clear();
    accessibility.tree.unset(deep, kSelectedText);
    EXPECT_EQ(probes().axSelectedText(editor, AccessibilityProbes::pointerPosition(screens)), std::nullopt);
    std::vector<QString> switches;
    for (const auto& call : accessibility.calls) {
        if (call.kind == ScriptedAccessibility::CallKind::write) {
            EXPECT_EQ(call.element, app);
            EXPECT_EQ(call.value, os::AxValue(true));
            switches.push_back(call.name);
        }
    }
    EXPECT_EQ(switches, (std::vector<QString>{QStringLiteral("AXEnhancedUserInterface"), QStringLiteral("AXManualAccessibility")}));
}

TEST_F(ProbesTest, PointerFlipsAboutTheFirstScreensHeight) {
    EXPECT_EQ(AccessibilityProbes::flipHeight(screens), 0.0);
    screens.setScreens({{QRectF(0, 0, 1440, 900), QRectF()}, {QRectF(1440, -300, 1920, 1200), QRectF()}}, 1);
    screens.setMouseLocation(QPointF(2000.3, 100.7));
    EXPECT_EQ(AccessibilityProbes::flipHeight(screens), 900.0);
    const QPointF pointer = AccessibilityProbes::pointerPosition(screens);
    EXPECT_DOUBLE_EQ(pointer.x(), 2000.3);
    EXPECT_DOUBLE_EQ(pointer.y(), 900 - 100.7);
}

}  // namespace test_accessibility_probes
}  // namespace tamvo::test
