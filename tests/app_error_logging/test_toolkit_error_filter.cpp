#include "platform/toolkit_error_filter.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_toolkit_error_filter {

using Verdict = ToolkitErrorFilter::Verdict;

const QString kNote = QStringLiteral("\n(further identical errors suppressed this session)\n");

TEST(ToolkitErrorFilter, NoisyTexts) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"RenderBox was not laid out: QWidget(0x1)", true},
        {"was not laid out", true},
        {"QWidget::repaint: Recursive repaint detected", true},
        {"QPainter::begin: Paint device returned engine == 0, type: 1", true},
        {"QPainter::begin: A paint device can only be painted by one painter at a time.", true},
        {"QPainter::setPen: Painter not active", true},
        {"QWidget::paintEngine: Should no longer be called", true},
        {"QBackingStore::endPaint() called with active painter; did you forget to destroy it?", true},
        {"QXcbConnection: XCB error: 3 (BadWindow), sequence: 1, resource id: 2", true},
        {"", false},
        {"QLayout: Attempting to add QLayout \"\" to QWidget \"\", which already has a layout", false},
        {"view was laid out twice", false},
        {"WAS NOT LAID OUT", false},
    };
    for (const auto& [text, noisy] : cases)
        EXPECT_EQ(ToolkitErrorFilter::isNoisy(QString::fromUtf8(text)), noisy) << text;
}

TEST(ToolkitErrorFilter, NoisyTextIsLoggedThreeTimesAndNeverPassedOn) {
    ToolkitErrorFilter filter;
    const QString text = QStringLiteral("QWidget(0x10) was not laid out");
    const std::vector<Verdict> expected{
        {true, false, false}, {true, false, false}, {true, true, false}, {false, false, false}, {false, false, false},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const Verdict verdict = filter.take(text);
        EXPECT_EQ(verdict.log, expected[i].log) << "occurrence " << i + 1;
        EXPECT_EQ(verdict.suppressFurther, expected[i].suppressFurther) << "occurrence " << i + 1;
        EXPECT_EQ(verdict.passOn, expected[i].passOn) << "occurrence " << i + 1;
    }
}

TEST(ToolkitErrorFilter, OtherTextIsLoggedAndPassedOnEveryTime) {
    ToolkitErrorFilter filter;
    for (int i = 0; i < 6; ++i) {
        const Verdict verdict = filter.take(QStringLiteral("QLayout: cannot add a null widget"));
        EXPECT_TRUE(verdict.log) << i;
        EXPECT_FALSE(verdict.suppressFurther) << i;
        EXPECT_TRUE(verdict.passOn) << i;
    }
}

TEST(ToolkitErrorFilter, CountsEachExactTextApart) {
    ToolkitErrorFilter filter;
    const QString a = QStringLiteral("A was not laid out");
    const QString b = QStringLiteral("B was not laid out");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(filter.take(a).log);
    EXPECT_FALSE(filter.take(a).log);
    // Another text, and the same text in another filter, start from one.
    EXPECT_TRUE(filter.take(b).log);
    EXPECT_TRUE(filter.take(b).log);
    EXPECT_TRUE(filter.take(b).suppressFurther);
    EXPECT_FALSE(filter.take(b).log);
    ToolkitErrorFilter fresh;
    EXPECT_FALSE(fresh.take(a).suppressFurther);
}

TEST(ToolkitErrorFilter, KnownBenignWarningsAreOneLineWithoutTheStack) {
    ToolkitErrorFilter filter;
    const QString sound = QStringLiteral("PulseAudioService: pa_context_connect() failed");
    const QString platform = QStringLiteral("This plugin does not support raise()");
    for (const QString& text : {sound, platform}) {
        const Verdict verdict = filter.take(text);
        EXPECT_TRUE(verdict.log) << text.toStdString();
        EXPECT_TRUE(verdict.passOn);
        EXPECT_FALSE(verdict.withStack);
        EXPECT_EQ(ToolkitErrorFilter::logMessage(text, QStringLiteral("#0 frame"), verdict), text);
    }
    // A real error keeps its stack, even when it mentions a benign text further on.
    const QString real = QStringLiteral("QLayout: cannot add; This plugin does not support raise()");
    EXPECT_TRUE(filter.take(real).withStack);
    EXPECT_EQ(ToolkitErrorFilter::logMessage(real, QStringLiteral("#0 frame"), filter.take(real)),
              real + QStringLiteral("\n#0 frame"));
}

TEST(ToolkitErrorFilter, LogMessage) {
    const QString text = QStringLiteral("X was not laid out");
    const QString stack = QStringLiteral("#0 a\n#1 b");
    EXPECT_EQ(ToolkitErrorFilter::logMessage(text, stack, Verdict{true, false, false}), text + "\n" + stack);
    EXPECT_EQ(ToolkitErrorFilter::logMessage(text, stack, Verdict{true, true, false}), text + kNote + stack);
    EXPECT_EQ(ToolkitErrorFilter::logMessage(text, QString(), Verdict{true, false, true}), text + "\n");
}

}  // namespace
}  // namespace tamvo
