#include "capture/reply_bidi.h"

#include <gtest/gtest.h>

#include <random>

namespace tamvo {
namespace test_reply_bidi {

TEST(ReplyBidiTest, StripsEmojiAndTidiesSpaces) {
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Done ✅ Added 2 tasks 👍"), QStringLiteral("Done Added 2 tasks")},
        // One pass over pairs: three spaces left behind become two.
        {QStringLiteral("Done ✅  Added"), QStringLiteral("Done  Added")},
        {QStringLiteral("a    b"), QStringLiteral("a  b")},
        {QStringLiteral("Call #3 at 10"), QStringLiteral("Call #3 at 10")},
        {QStringLiteral("2 * 3 = 6 # 1"), QStringLiteral("2 * 3 = 6 # 1")},
        // Keycap sequences lose their selector and keycap mark only when those are stripped.
        {QStringLiteral("Press 1\uFE0F\u20E3 now"), QStringLiteral("Press 1\u20E3 now")},
        // A family: people, joiners and all.
        {QStringLiteral("Hi \U0001F468\u200D\U0001F469\u200D\U0001F467 there"), QStringLiteral("Hi there")},
        // Skin tones are modifiers; the waving hand is a modifier base.
        {QStringLiteral("Bye \U0001F44B\U0001F3FD!"), QStringLiteral("Bye !")},
        // U+2600-27BF goes only where the scalar is an emoji: the sun, the check mark and the
        // black arrow are, the heavy wide-headed arrow is not.
        {QStringLiteral("\u2600 sunny \u2714 ok \u27A1 next \u2794"), QStringLiteral("sunny ok next \u2794")},
        {QStringLiteral("\u2602 umbrella \u263A smile"), QStringLiteral("umbrella smile")},
        {QStringLiteral("\u2700 scissors"), QStringLiteral("\u2700 scissors")},
        // Text-default pictographs outside both ranges stay (no presentation property).
        {QStringLiteral("Copyright \u00A9 2025 \u2122"), QStringLiteral("Copyright \u00A9 2025 \u2122")},
        // Emoji-presentation scalars outside the ranges go: the hourglass and the watch.
        {QStringLiteral("Wait \u231B \u231A"), QStringLiteral("Wait")},
        // The whole supplementary block goes, emoji or not (U+1FA00 is a chess piece, U+1F800 an
        // arrow).
        {QStringLiteral("x\U0001FA70y\U0001F300z\U0001FA00\U0001F800!"), QStringLiteral("xyz!")},
        {QStringLiteral("  \n👍\t "), QString()},
        {QStringLiteral("مرحبا 👋 عالم"), QStringLiteral("مرحبا عالم")},
        {QStringLiteral("<b>bold</b> ✅"), QStringLiteral("<b>bold</b>")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyBidi::strippingEmoji(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(ReplyBidiTest, LoneSurrogatesStayAsTheyCame) {
    const QString lone = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral(" b ") + QChar(0xDE00) + QStringLiteral("c");
    EXPECT_EQ(ReplyBidi::strippingEmoji(lone), lone);
    // A high surrogate at the very end, after an emoji.
    const QString tail = QStringLiteral("ok 👍") + QChar(0xD83D);
    EXPECT_EQ(ReplyBidi::strippingEmoji(tail), QStringLiteral("ok ") + QChar(0xD83D));
}

TEST(ReplyBidiTest, HostileTextKeepsEveryNonEmojiScalarInOrder) {
    const std::vector<QString> pieces{
        QStringLiteral("<script>alert('x')</script>"), QStringLiteral("**bold** _it_"), QStringLiteral("[link](http://x)"),
        QStringLiteral("\u202Eevil\u202C"), QStringLiteral("\u0000"), QStringLiteral("  "), QStringLiteral("\n"),
        QStringLiteral("👍"), QStringLiteral("✅"), QStringLiteral("\u200D"), QStringLiteral("\uFE0F"),
        QStringLiteral("\U0001F3FD"), QStringLiteral("#"), QStringLiteral("*"), QStringLiteral("7"),
        QStringLiteral("é"), QStringLiteral("中文"), QString(QChar(0xD800)), QString(QChar(0xDFFF)),
        QStringLiteral("\uFFFF"), QStringLiteral("\U0010FFFF"), QStringLiteral("\u2028")};
    std::mt19937 random(314);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        const QString stripped = ReplyBidi::strippingEmoji(text);
        EXPECT_EQ(stripped, stripped.trimmed()) << round;
        EXPECT_FALSE(stripped.contains(QStringLiteral("👍")) || stripped.contains(QStringLiteral("✅")) ||
                     stripped.contains(QChar(0x200D)) || stripped.contains(QChar(0xFE0F)))
            << round;
        // What is left is the input's other characters, in order, with some spaces removed.
        QString withoutSpaces = stripped;
        withoutSpaces.remove(QLatin1Char(' '));
        QString expected;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            const QString unit = pair ? text.mid(i, 2) : QString(c);
            if (pair) ++i;
            if (unit == QStringLiteral("👍") || unit == QStringLiteral("✅") || unit == QStringLiteral("\u200D") ||
                unit == QStringLiteral("\uFE0F") || unit == QStringLiteral("\U0001F3FD") || unit == QStringLiteral(" "))
                continue;
            expected += unit;
        }
        EXPECT_EQ(withoutSpaces, expected.trimmed().remove(QLatin1Char(' '))) << round;
        // Stripping again changes nothing but the space pairs a first pass left.
        EXPECT_EQ(ReplyBidi::strippingEmoji(stripped).remove(QLatin1Char(' ')), withoutSpaces) << round;
    }
}

}  // namespace test_reply_bidi
}  // namespace tamvo
