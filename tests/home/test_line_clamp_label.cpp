// Task body previews cut to a few lines.

#include "widgets/desk/line_clamp_label.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_line_clamp_label {

const QString kLong = QStringLiteral(
    "A very long note title that goes on and on well past the width of any row it could be shown in, "
    "and then keeps going for a good while longer still");

TEST(LineClampLabel, ShortTextIsShownWhole) {
    LineClampLabel label(QStringLiteral("Plan"), 1);
    label.resize(300, 20);
    EXPECT_EQ(label.visibleLines(), QStringList{"Plan"});
    EXPECT_EQ(label.text(), QStringLiteral("Plan"));
}

TEST(LineClampLabel, LongTextIsCutToItsLinesWithAnEllipsis) {
    for (const int lines : {1, 2}) {
        LineClampLabel label(kLong, lines);
        label.resize(160, 60);
        const QStringList shown = label.visibleLines();
        ASSERT_EQ(shown.size(), lines);
        EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.last().toStdString();
        for (const QString& line : shown) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 160);
        EXPECT_EQ(label.text(), kLong);  // the whole text stays readable
    }
}

TEST(LineClampLabel, HeightFollowsTheLinesShown) {
    LineClampLabel label(kLong, 2);
    const int line = label.fontMetrics().lineSpacing();
    EXPECT_EQ(label.heightForWidth(160), 2 * line);
    EXPECT_EQ(label.heightForWidth(100000), line);
}

}  // namespace
}  // namespace tamvo
