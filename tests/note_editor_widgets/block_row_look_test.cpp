// How a block row draws its block: the dark code box with its language label, the tinted callout box
// with its icon, and the text styles of the fields.
#include "theme/canvas.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/block_styles.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/note_markdown_view.h"
#include "widgets/note_editor/rich_block_field.h"

#include <QApplication>
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tamvo::note_editor {
namespace block_row_look_test {

using editor::BlockType;

struct Shown {
    InlineBlockEditor editor;

    explicit Shown(const QString& markdown) : editor(markdown, QString()) {
        editor.resize(800, 700);
        editor.show();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    BlockRow* row(int index) { return editor.row(editor.controller().blocks().blocks()[std::size_t(index)].id); }
};

QColor pixel(const QImage& image, QPoint at) { return image.pixelColor(at); }

// The colour of `over` at `alpha` laid on `under`.
QColor blended(QRgb over, qreal alpha, const QColor& under) {
    const QColor o = QColor::fromRgba(over);
    return QColor::fromRgbF(float(o.redF() * alpha + under.redF() * (1 - alpha)),
                            float(o.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(o.blueF() * alpha + under.blueF() * (1 - alpha)));
}

void expectNear(const QColor& got, const QColor& want, const char* what) {
    EXPECT_NEAR(got.red(), want.red(), 6) << what;
    EXPECT_NEAR(got.green(), want.green(), 6) << what;
    EXPECT_NEAR(got.blue(), want.blue(), 6) << what;
}

QToolButton* languageOf(BlockRow* row) {
    for (QToolButton* b : row->findChildren<QToolButton*>())
        if (b->accessibleName() == "Language" && b->isVisible()) return b;
    return nullptr;
}

TEST(BlockRowLook, CodeBlockSitsInADarkBoxUnderItsLanguage) {
    Shown s("```js\nlet x = 1;\n```\n\n```\nplain words\n```\n\nafter");
    BlockRow* js = s.row(0);
    BlockRow* plain = s.row(1);
    BlockRow* text = s.row(2);
    ASSERT_TRUE(js && plain && text && js->field() && plain->field());
    QToolButton* lang = languageOf(js);
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang->text(), QStringLiteral("js ⌄"));
    ASSERT_TRUE(languageOf(plain));
    EXPECT_EQ(languageOf(plain)->text(), QStringLiteral("plain ⌄")) << "no language shows \"plain\"";
    EXPECT_FALSE(languageOf(text));
    // The header is above the code, not beside it.
    EXPECT_LE(lang->geometry().bottom(), js->field()->geometry().top());
    EXPECT_NEAR(lang->geometry().left(), js->field()->geometry().left(), 4);

    // Light monospace text, 12.5 points.
    const QFont f = js->field()->font();
    EXPECT_EQ(f.family(), codeFamily());
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 12.5 * 72 / 96);
    const QColor ink = js->field()->palette().color(QPalette::Text);
    EXPECT_EQ(ink.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(ink.alphaF(), 0.92, 0.01);

    // The box: ink at 92 % in the padding around the field and under the field's empty part; the
    // paragraph below has none.
    const QImage image = js->grab().toImage();
    const QColor under = js->palette().color(QPalette::Window);
    const QRect field = js->field()->geometry();
    const QColor dark = blended(Canvas::ink, 0.92, under);
    expectNear(pixel(image, field.topLeft() + QPoint(-6, 4)), dark, "padding before the code");
    expectNear(pixel(image, QPoint(field.right() - 4, field.center().y())), dark, "behind the field");
    expectNear(pixel(image, QPoint(field.center().x(), field.bottom() + 5)), dark, "padding below the code");
    // Rounded: the box's very corner shows what is under it, a little further in the box has begun.
    const QPoint corner(field.left() - 14, lang->geometry().top() - 8);
    expectNear(pixel(image, corner), under, "the rounded corner");
    expectNear(pixel(image, corner + QPoint(6, 6)), dark, "inside the corner");
    const QImage textImage = text->grab().toImage();
    const QRect textField = text->field()->geometry();
    expectNear(pixel(textImage, QPoint(textField.right() - 4, textField.center().y())), under, "a paragraph has no box");
}

TEST(BlockRowLook, CalloutSitsInATintedBoxWithItsIcon) {
    Shown s("> 📌 Remember the venue\n\n> 💡 An idea");
    BlockRow* pinned = s.row(0);
    BlockRow* idea = s.row(1);
    ASSERT_TRUE(pinned && idea && pinned->field());
    const auto iconOf = [](BlockRow* r) -> QLabel* {
        for (QLabel* l : r->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) return l;
        return nullptr;
    };
    ASSERT_TRUE(iconOf(pinned) && iconOf(idea));
    EXPECT_EQ(iconOf(pinned)->text(), QStringLiteral("📌"));
    EXPECT_EQ(iconOf(idea)->text(), QStringLiteral("💡"));
    EXPECT_DOUBLE_EQ(iconOf(idea)->font().pointSizeF(), 16.0 * 72 / 96);
    EXPECT_LT(iconOf(idea)->geometry().right(), idea->field()->geometry().left()) << "the icon, then the text";

    const QImage image = pinned->grab().toImage();
    const QColor under = pinned->palette().color(QPalette::Window);
    const QRect field = pinned->field()->geometry();
    const QColor tint = blended(Canvas::line, 0.70, under);
    expectNear(pixel(image, QPoint(field.right() - 4, field.center().y())), tint, "behind the field");
    expectNear(pixel(image, QPoint(field.center().x(), field.bottom() + 4)), tint, "padding below the text");
    // A hairline border runs along the box's edge, a shade darker than its inside.
    const int edge = field.bottom() + 10;
    int darkest = 255;
    for (int y = edge - 2; y <= edge + 2 && y < image.height(); ++y)
        darkest = std::min(darkest, qGray(image.pixel(field.center().x(), y)));
    EXPECT_LT(darkest, qGray(tint.rgb())) << "the border";
    // Converting away from a callout takes the box and the icon away.
    s.editor.controller().turnInto(s.editor.controller().blocks().blocks()[0].id, BlockType::paragraph);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    BlockRow* after = s.row(0);
    ASSERT_TRUE(after && after->field());
    const QImage plainImage = after->grab().toImage();
    const QRect plainField = after->field()->geometry();
    expectNear(pixel(plainImage, QPoint(plainField.right() - 4, plainField.center().y())),
               after->palette().color(QPalette::Window), "no box left");
}

TEST(BlockRowLook, FieldsTakeTheirTypesStyle) {
    Shown s("# Title\n\n## Section\n\n> said\n\n- [x] done\n\n- [ ] open\n\nplain");
    const struct {
        int index;
        QString family;
        qreal size;
        int weight;
        bool italic;
        bool strike;
    } cases[] = {
        {0, headingFamily(), 28, 800, false, false}, {1, headingFamily(), 22, 700, false, false},
        {2, bodyFamily(), 15, 400, true, false},     {3, bodyFamily(), 15, 400, false, true},
        {4, bodyFamily(), 15, 400, false, false},    {5, bodyFamily(), 15, 400, false, false},
    };
    for (const auto& c : cases) {
        BlockRow* r = s.row(c.index);
        ASSERT_TRUE(r && r->field()) << c.index;
        const QFont f = r->field()->font();
        EXPECT_EQ(f.family(), c.family) << c.index;
        EXPECT_DOUBLE_EQ(f.pointSizeF(), c.size * 72 / 96) << c.index;
        EXPECT_EQ(f.weight(), c.weight) << c.index;
        EXPECT_EQ(f.italic(), c.italic) << c.index;
        EXPECT_EQ(f.strikeOut(), c.strike) << c.index;
        EXPECT_DOUBLE_EQ(r->field()->lineHeight(),
                         textStyleForBlock(s.editor.controller().blocks().blocks()[std::size_t(c.index)].type).lineHeight())
            << c.index;
    }
    EXPECT_EQ(s.row(3)->field()->palette().color(QPalette::Text), QColor::fromRgba(Canvas::muted)) << "a checked to-do";
}

TEST(BlockRowLook, LinesAreTheirStylesLineHeightApart) {
    Shown s("line one\nline two\nline three\n\n# Heading one\nheading two");
    const struct {
        int index;
        int lines;
        BlockType type;
    } cases[] = {{0, 3, BlockType::paragraph}, {1, 2, BlockType::h1}};
    for (const auto& c : cases) {
        BlockRow* r = s.row(c.index);
        ASSERT_TRUE(r && r->field());
        const qreal lineHeight = textStyleForBlock(c.type).lineHeight();
        const int height = r->field()->height();
        EXPECT_GE(height, int(c.lines * lineHeight)) << c.index;
        EXPECT_LE(height, int(c.lines * lineHeight) + 10) << c.index;
    }
}

// A note reads in the same faces and sizes in the read-only view as in the editor.
TEST(BlockRowLook, ReadOnlyViewUsesTheFieldsFaces) {
    NoteMarkdownView view("# Title\n\n## Section\n\ntext\n\n- [x] done\n\n```\ncode\n```", std::nullopt);
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    QList<QTextBrowser*> bodies = view.findChildren<QTextBrowser*>();
    std::sort(bodies.begin(), bodies.end(), [&view](QTextBrowser* a, QTextBrowser* b) {
        return a->mapTo(&view, QPoint(0, 0)).y() < b->mapTo(&view, QPoint(0, 0)).y();
    });
    const BlockType types[] = {BlockType::h1, BlockType::h2, BlockType::paragraph, BlockType::todo, BlockType::code};
    ASSERT_EQ(bodies.size(), qsizetype(std::size(types)));
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const QFont want = textStyleForBlock(types[i], true).font();
        const QFont got = bodies[i]->font();
        EXPECT_EQ(got.family(), want.family()) << i;
        EXPECT_DOUBLE_EQ(got.pointSizeF(), want.pointSizeF()) << i;
        EXPECT_EQ(got.weight(), want.weight()) << i;
        EXPECT_EQ(got.strikeOut(), types[i] == BlockType::todo) << i;
    }
}

}  // namespace block_row_look_test
}  // namespace tamvo::note_editor
