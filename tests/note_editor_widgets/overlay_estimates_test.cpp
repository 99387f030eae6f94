// Where the slash and mention menus and the selection toolbar go, from the block's text laid out again
// in its measuring style: the fallbacks, the above-or-below rules, the clamps, and agreement with the
// field that actually shows the text.
#include "widgets/note_editor/block_styles.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/editor_overlays.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/overlay_estimates.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace tamvo::note_editor {
namespace overlay_estimates_test {

using editor::BlockType;
using editor::MenuKind;
using editor::TextSelection;

FieldMeasure fieldOf(BlockType type, const QString& text, TextSelection selection, QPointF inWindow = {100, 200},
                     qreal width = 600) {
    FieldMeasure m;
    m.type = type;
    m.text = text;
    m.selection = selection;
    m.size = QSizeF(width, 40);
    m.inRow = QPointF(40, 2);
    m.inWindow = inWindow;
    return m;
}

TEST(OverlayEstimates, MeasuringStylesFollowTheFieldStyles) {
    const struct {
        BlockType type;
        qreal size;
        int weight;
        qreal lineHeight;
    } cases[] = {
        {BlockType::h1, 28, 800, 35},       {BlockType::h2, 22, 700, 28.6}, {BlockType::h3, 17, 700, 22.95},
        {BlockType::code, 12.5, 400, 19.375}, {BlockType::quote, 15, 400, 23.25}, {BlockType::paragraph, 15, 400, 23.25},
    };
    for (const auto& c : cases) {
        const BlockTextStyle measuring = styleForBlockType(c.type);
        const BlockTextStyle field = textStyleForBlock(c.type, true);
        EXPECT_EQ(measuring.fontSize, c.size) << int(c.type);
        EXPECT_EQ(measuring.fontWeight, c.weight) << int(c.type);
        EXPECT_DOUBLE_EQ(measuring.lineHeight(), c.lineHeight) << int(c.type);
        EXPECT_FALSE(measuring.color || measuring.italic || measuring.lineThrough) << int(c.type);
        // The measurer lays the text out in the very face the field draws it in.
        EXPECT_EQ(QFontInfo(measuring.font()).family(), QFontInfo(field.font()).family()) << int(c.type);
        EXPECT_EQ(measuring.font().pointSizeF(), field.font().pointSizeF()) << int(c.type);
        EXPECT_EQ(measuring.letterSpacing, field.letterSpacing) << int(c.type);
    }
    EXPECT_TRUE(textStyleForBlock(BlockType::quote).italic);
    EXPECT_TRUE(textStyleForBlock(BlockType::todo, true).lineThrough);
    EXPECT_FALSE(textStyleForBlock(BlockType::todo, false).lineThrough);
    EXPECT_DOUBLE_EQ(BlockTextStyle{}.lineHeight(), 22.5) << "15 and 1.5 where the style sets none";
}

TEST(OverlayEstimates, HeadingsAreSetInAFaceTheMachineDraws) {
    const QString family = headingFamily();
    ASSERT_FALSE(family.isEmpty());
    // Either the named face or the one the font configuration draws in its place, never a name that
    // would fall back again at drawing time.
    EXPECT_EQ(QFontInfo(QFont(family)).family(), family);
    EXPECT_EQ(textStyleForBlock(BlockType::h1).family, family);
    EXPECT_EQ(styleForBlockType(BlockType::h3).family, family);
}

TEST(OverlayEstimates, MenuBesideTheCaret) {
    const qreal p = styleForBlockType(BlockType::paragraph).lineHeight();  // 23.25
    const qreal h1 = styleForBlockType(BlockType::h1).lineHeight();        // 35
    const QString rtlLine = QStringList(10, QStringLiteral("שלום")).join(u' ');
    const qreal rtlAdvance = QFontMetricsF(styleForBlockType(BlockType::paragraph).font()).horizontalAdvance(rtlLine);
    ASSERT_GT(rtlAdvance, 320) << "long enough that the menu is not clamped";
    ASSERT_LT(rtlAdvance, 580) << "short enough for one line";
    const struct {
        const char* name;
        MenuKind kind;
        std::optional<FieldMeasure> field;
        qreal windowHeight;
        QPointF expected;
    } cases[] = {
        {"noField", MenuKind::slash, std::nullopt, 800, {24, 28}},
        {"notLaidOut", MenuKind::slash, fieldOf(BlockType::paragraph, "x", TextSelection::caret(1), {100, 200}, 0), 800,
         {24, 28}},
        {"caretAtStartBelowItsLine", MenuKind::slash, fieldOf(BlockType::paragraph, "hello", TextSelection::caret(0)), 800,
         {40 + 8, 2 + p + 4}},
        {"secondLineOneLineLower", MenuKind::mention, fieldOf(BlockType::paragraph, "a\nb", TextSelection::caret(2)), 800,
         {40 + 8, 2 + p + p + 4}},
        {"headingLineHeight", MenuKind::slash, fieldOf(BlockType::h1, "a\nb", TextSelection::caret(2)), 800,
         {40 + 8, 2 + h1 + h1 + 4}},
        {"invalidSelectionMeansTheEnd", MenuKind::slash, fieldOf(BlockType::paragraph, "a\nb", TextSelection{}), 800,
         {40 + 8 + QFontMetricsF(styleForBlockType(BlockType::paragraph).font()).horizontalAdvance("b"), 2 + 2 * p + 4}},
        // Too little room below the line and more above: the menu goes above, its own height higher.
        {"nearTheBottomGoesAbove", MenuKind::slash, fieldOf(BlockType::paragraph, "x", TextSelection::caret(0), {100, 700}),
         800, {40 + 8, 2 - 320 - 8}},
        // 296 below the line is enough for a mention menu, not for a slash menu.
        {"mentionBelowWith296", MenuKind::mention,
         fieldOf(BlockType::paragraph, "x", TextSelection::caret(0), {100, 800 - 296 - p}), 800, {40 + 8, 2 + p + 4}},
        {"slashAboveWith296", MenuKind::slash,
         fieldOf(BlockType::paragraph, "x", TextSelection::caret(0), {100, 800 - 296 - p}), 800, {40 + 8, 2 - 328}},
        {"slashBelowWith336", MenuKind::slash,
         fieldOf(BlockType::paragraph, "x", TextSelection::caret(0), {100, 800 - 336 - p}), 800, {40 + 8, 2 + p + 4}},
        // A field narrower than the menu keeps it at 8 from its start.
        {"narrowField", MenuKind::mention, fieldOf(BlockType::paragraph, "hello", TextSelection::caret(5), {100, 200}, 200),
         800, {40 + 8, 2 + p + 4}},
        // A right-to-left text starts at the field's right edge; the menu is kept inside the field.
        {"rightToLeftKeptInside", MenuKind::mention, fieldOf(BlockType::paragraph, "שלום", TextSelection::caret(0)), 800,
         {40 + 8, 2 + p + 4}},
        // Its end lies left of its start: the menu's left edge is the field's width less the caret's x
        // and the menu's width.
        {"rightToLeftFromTheFarSide", MenuKind::mention, fieldOf(BlockType::paragraph, rtlLine, TextSelection::caret(int(rtlLine.size()))),
         800, {40 + 600 - (592 - rtlAdvance) - 300, 2 + p + 4}},
    };
    for (const auto& c : cases) {
        const QPointF at = estimateCaretOffset(c.kind, c.field, c.windowHeight);
        EXPECT_NEAR(at.x(), c.expected.x(), 0.01) << c.name;
        EXPECT_NEAR(at.y(), c.expected.y(), 0.01) << c.name;
    }
}

TEST(OverlayEstimates, MenuFollowsTheCaretAlongItsLine) {
    const FieldMeasure start = fieldOf(BlockType::h2, "Plans for May", TextSelection::caret(0));
    FieldMeasure end = start;
    end.selection = TextSelection::caret(13);
    const qreal advance = estimateCaretOffset(MenuKind::slash, end, 800).x() - estimateCaretOffset(MenuKind::slash, start, 800).x();
    // The heading is measured in its own face and size, letter spacing included.
    QTextLayout layout(start.text, styleForBlockType(BlockType::h2).font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    EXPECT_NEAR(advance, line.cursorToX(13), 0.01);
    EXPECT_GT(advance, 100) << "a 22-point heading is wider than body text";
}

TEST(OverlayEstimates, ToolbarOverTheSelection) {
    const qreal p = styleForBlockType(BlockType::paragraph).lineHeight();
    const EditorMeasure editorArea{QSizeF(800, 600), QPointF(0, 0)};
    const FieldMeasure one = fieldOf(BlockType::paragraph, "hello world", TextSelection{0, 5});
    const auto at = estimateSelectionToolbarPosition(fieldOf(BlockType::paragraph, "hello world", {0, 5}, {300, 200}),
                                                     std::nullopt, editorArea);
    ASSERT_TRUE(at);
    const qreal hello = QFontMetricsF(styleForBlockType(BlockType::paragraph).font()).horizontalAdvance("hello");
    EXPECT_NEAR(at->x(), 300 + hello / 2 - 160, 0.5) << "centred over the selected word";
    EXPECT_NEAR(at->y(), 200 - 46 - 8, 0.01) << "above the selection";

    const struct {
        const char* name;
        std::optional<FieldMeasure> field;
        std::optional<TextSelection> active;
        std::optional<EditorMeasure> area;
        std::optional<QPointF> expected;
    } cases[] = {
        {"noField", std::nullopt, std::nullopt, editorArea, std::nullopt},
        {"collapsed", fieldOf(BlockType::paragraph, "hello", TextSelection::caret(2)), std::nullopt, editorArea, std::nullopt},
        {"invalid", fieldOf(BlockType::paragraph, "hello", TextSelection{}), std::nullopt, editorArea, std::nullopt},
        {"fieldNotLaidOut", fieldOf(BlockType::paragraph, "hello", {0, 5}, {100, 200}, 0), std::nullopt, editorArea,
         std::nullopt},
        {"editorNotLaidOut", one, std::nullopt, EditorMeasure{}, std::nullopt},
        {"noEditor", one, std::nullopt, std::nullopt, std::nullopt},
        // The active selection goes before the field's own, which may have moved to the link field.
        {"activeSelectionWins", fieldOf(BlockType::paragraph, "a\nhello", TextSelection::caret(0)), TextSelection{2, 7},
         editorArea, QPointF(8, 200 + p - 54)},
        // Close to the editor's top the toolbar goes below the selection's first line.
        {"nearTheTopBelow", fieldOf(BlockType::paragraph, "hi", {0, 2}, {0, 20}), std::nullopt, editorArea,
         QPointF(8, 20 + p + 6)},
        {"headingLineHeightBelow", fieldOf(BlockType::h1, "hi", {0, 2}, {0, 20}), std::nullopt, editorArea,
         QPointF(8, 20 + 35 + 6)},
        // In an editor narrower than 336 the toolbar's left edge is 8.
        {"narrowEditor", fieldOf(BlockType::paragraph, "hello world", {0, 5}, {300, 200}), std::nullopt,
         EditorMeasure{QSizeF(330, 600), QPointF(0, 0)}, QPointF(8, 146)},
        // Converted from the field's place in the window to the editor's.
        {"editorOffsetInWindow", fieldOf(BlockType::paragraph, "hi", {0, 2}, {20, 330}), std::nullopt,
         EditorMeasure{QSizeF(800, 600), QPointF(10, 250)}, QPointF(8, 80 - 54)},
        // A range past the end of the text is taken up to the end.
        {"rangeClamped", fieldOf(BlockType::paragraph, "hi", {0, 99}, {0, 300}), std::nullopt, editorArea,
         QPointF(8, 300 - 54)},
    };
    for (const auto& c : cases) {
        const auto got = estimateSelectionToolbarPosition(c.field, c.active, c.area);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->x(), c.expected->x(), 0.01) << c.name;
        EXPECT_NEAR(got->y(), c.expected->y(), 0.01) << c.name;
    }
}

TEST(OverlayEstimates, ToolbarOverSeveralLinesTakesTheirTopAndMiddle) {
    const EditorMeasure editorArea{QSizeF(2000, 600), QPointF(0, 0)};
    const QString text = QStringLiteral("short\na much longer second line");
    const FieldMeasure both = fieldOf(BlockType::paragraph, text, {2, int(text.size())}, {500, 200}, 1200);
    const auto at = estimateSelectionToolbarPosition(both, std::nullopt, editorArea);
    ASSERT_TRUE(at);
    const QFontMetricsF fm(styleForBlockType(BlockType::paragraph).font());
    // From the leftmost left edge (the second line's start) to the rightmost right edge (its end).
    EXPECT_NEAR(at->x(), 500 + fm.horizontalAdvance("a much longer second line") / 2 - 160, 0.5);
    EXPECT_NEAR(at->y(), 200 - 54, 0.01) << "the first line's top";
}

// In a shown editor the estimate lands where the field really draws its caret: the field and the
// measurer use the same faces, so the estimate does not drift along a heading.
TEST(OverlayEstimates, MenuLandsBesideTheFieldsOwnCaret) {
    for (const QString& prefix : {QStringLiteral("# "), QStringLiteral("## "), QString()}) {
        InlineBlockEditor editor{QString(), QString()};
        editor.resize(900, 600);
        editor.show();
        QApplication::processEvents();
        BlockRow* row = editor.row(editor.controller().blocks().blocks()[0].id);
        ASSERT_TRUE(row && row->field());
        row->field()->setFocus();
        QTest::keyClicks(row->field(), prefix + QStringLiteral("Quarterly planning and review /"));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        row = editor.row(editor.controller().blocks().blocks()[0].id);
        auto* menu = editor.findChild<MenuOverlay*>();
        ASSERT_TRUE(menu && menu->isVisible()) << prefix.toStdString();
        RichBlockField* field = row->field();
        const QPoint caret = field->viewport()->mapTo(&editor, field->cursorRect().topLeft());
        // The menu's left edge is 8 past the caret; the field's text starts 2 in from its edge.
        EXPECT_NEAR(menu->x() - caret.x(), 8 - 2, 3) << prefix.toStdString();
        EXPECT_GT(menu->y(), caret.y()) << prefix.toStdString();
    }
}

}  // namespace overlay_estimates_test
}  // namespace tamvo::note_editor
