#include "editor/attributed_text.h"
#include "editor_test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tamvo::editor {
namespace inline_markdown_test {

using test::describe;
using test::R;
using K = InlineAttrKind;

struct ReadCase {
    const char* name;
    QString markdown;
    QString plain;
    QString ranges;
};

class InlineRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(InlineRead, GivesPlainTextAndCoverage) {
    const ReadCase& c = GetParam();
    const AttributedText t = AttributedText::fromMarkdown(c.markdown);
    EXPECT_EQ(t.plain, c.plain);
    EXPECT_EQ(describe(t), c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Pinned, InlineRead,
    ::testing::Values(
        ReadCase{"words", "a **bold** and *it*", "a bold and it", "bold 2-6, italic 11-13"},
        ReadCase{"mention", "see [@Plan](note:n_1)", "see @Plan", "mention 4-9 n_1 \"Plan\""},
        ReadCase{"link", "[site](https://a.b/c)", "site", "link 0-4 https://a.b/c"},
        ReadCase{"otherSchemeStaysText", "[site](ftp://a.b)", "[site](ftp://a.b)", ""},
        ReadCase{"loneAsterisk", "2 * 3", "2 * 3", ""},
        ReadCase{"digitsAroundAsterisks", "2*3*4", "234", "italic 1-2"},
        ReadCase{"unclosedBold", "**x", "**x", ""},
        ReadCase{"code", "a `b` c", "a b c", "code 2-3"},
        ReadCase{"emptyPairs", "****x****", "x", ""},
        ReadCase{"italicPassesDoubledAsterisk", "*a**b*", "a*b*", "italic 0-2"},
        ReadCase{"backslashIsText", "a\\b", "a\\b", ""},
        // Bold and italic together: the reader gives both marks back.
        ReadCase{"boldItalic", "***a***", "a", "bold 0-1, italic 0-1"},
        ReadCase{"italicInsideBold", "**a *b* c**", "a b c", "bold 0-5, italic 2-3"},
        ReadCase{"boldInsideItalic", "*a **b** c*", "a b c", "italic 0-5, bold 2-3"},
        ReadCase{"italicEndsWithBold", "*ab**cd***", "abcd", "italic 0-4, bold 2-4"},
        ReadCase{"boldEndsWithItalic", "**ab*cd***", "abcd", "bold 0-4, italic 2-4"},
        ReadCase{"italicWithCode", "*see `cfg` now*", "see cfg now", "italic 0-11, code 4-7"},
        ReadCase{"italicWithCodeAtStart", "*`.x`.*", ".x.", "code 0-2, italic 0-3"},
        ReadCase{"italicWithLink", "*a [l](https://u.v) b*", "a l b", "italic 0-5, link 2-3 https://u.v"},
        ReadCase{"escapedMentionTitle", "[@\\[Draft\\] Plan](note:x)", "@[Draft] Plan", "mention 0-13 x \"[Draft] Plan\""},
        ReadCase{"unescapedBracketTitleStaysText", "[@[Draft] Plan](note:x)", "[@[Draft] Plan](note:x)", ""},
        ReadCase{"escapedLinkLabel", "[a\\]b](https://u.v)", "a]b", "link 0-3 https://u.v"},
        ReadCase{"bracketLeftBeforeLink", "a[b[c](https://u.v)", "a[bc", "link 3-4 https://u.v"},
        ReadCase{"oldTitleWithBackslash", "[@a\\b](note:x)", "@a\\b", "mention 0-4 x \"a\\b\""},
        // Bodies written before kept an empty code pair between such markers; they read the same.
        ReadCase{"emptySeparatorPair", "*a*``**b**", "ab", "italic 0-1, bold 1-2"},
        ReadCase{"adjacentMarkersWithoutSeparator", "*a***b**", "ab", "italic 0-1, bold 1-2"},
        ReadCase{"escapedMarkers", "\\*a\\* \\~\\~b \\`c\\` \\[d](https://e.f)", "*a* ~~b `c` [d](https://e.f)", ""},
        ReadCase{"backslashBeforeLetterStays", "a\\b \\", "a\\b \\", ""},
        ReadCase{"codeWithBackquotes", "`` a`b ``", "a`b", "code 0-3"},
        ReadCase{"markAcrossLineBreak", "**a\nb**", "a\nb", "bold 0-3"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    AttributedText text;
    QString markdown;
};

class InlineWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(InlineWrite, WritesPinnedFormThatReadsBack) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(c.text.toMarkdown(), c.markdown);
    const AttributedText back = AttributedText::fromMarkdown(c.markdown);
    EXPECT_EQ(back.plain, c.text.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Pinned, InlineWrite,
    ::testing::Values(
        WriteCase{"empty", AttributedText(), ""},
        WriteCase{"bold", test::text("ab", {{0, 2, K::bold}}), "**ab**"},
        WriteCase{"boldAndItalicTogether", test::text("ab", {{0, 2, K::bold}, {0, 2, K::italic}}), "***ab***"},
        // Was "**ab*****cd*****e**", which read back with literal asterisks.
        WriteCase{"italicInsideBold", test::text("abcde", {{0, 5, K::bold}, {2, 4, K::italic}}), "**ab*cd*e**"},
        WriteCase{"codeInsideItalic", test::text("see cfg now", {{0, 11, K::italic}, {4, 7, K::code}}),
                  "*see `cfg` now*"},
        // Markers meeting at one place are written one after the other, with nothing between them.
        WriteCase{"crossingMarks", test::text("abcdef", {{0, 4, K::bold}, {2, 6, K::italic}}), "**ab*cd****ef*"},
        WriteCase{"adjacentItalicThenBold", test::text("ab", {{0, 1, K::italic}, {1, 2, K::bold}}), "*a***b**"},
        WriteCase{"adjacentBoldThenItalic", test::text("ab", {{0, 1, K::bold}, {1, 2, K::italic}}), "**a***b*"},
        WriteCase{"italicCrossingBold", test::text("abcdef", {{0, 4, K::italic}, {2, 6, K::bold}}), "*ab**cd*****ef**"},
        WriteCase{"strikeCutByBold", test::text("abc", {{0, 2, K::bold}, {1, 3, K::strike}}), "**a~~b~~**~~c~~"},
        // Was "**ab**[@Plan](note:x)[@Plan](note:x)": a mention cut by a mark is written once.
        WriteCase{"mentionCutByBold",
                  test::text("ab @Plan", {{0, 6, K::bold}, {3, 8, K::mention, "x", "Plan"}}), "**ab **[@Plan](note:x)"},
        WriteCase{"markOverWholeMention",
                  test::text("@Plan", {{0, 5, K::bold}, {0, 5, K::mention, "x", "Plan"}}), "**[@Plan](note:x)**"},
        // Was written twice ("**ab******x******cd**") and read back without bold.
        WriteCase{"sameMarkTwice", test::text("abxcd", {{0, 5, K::bold}, {2, 3, K::bold}}), "**abxcd**"},
        WriteCase{"bracketInMentionTitle",
                  test::text("@[Draft] Plan", {{0, 13, K::mention, "x", "[Draft] Plan"}}), "[@\\[Draft\\] Plan](note:x)"},
        WriteCase{"bracketAndBackslashInLabel", test::text("a]b\\", {{0, 4, K::link, "https://u.v"}}),
                  "[a\\]b\\\\](https://u.v)"},
        WriteCase{"parenthesisAndBlankInUrl", test::text("w", {{0, 1, K::link, "https://w.org/a_(b) c"}}),
                  "[w](<https://w.org/a_(b) c>)"},
        WriteCase{"markAcrossLineBreak", test::text("a\nb", {{0, 3, K::bold}}), "**a\nb**"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InlineWrite, MarkersTypedAsTextAreEscaped) {
    const struct {
        QString plain;
        QString markdown;
    } cases[] = {
        {"2*3*4 `y`", "2\\*3\\*4 \\`y\\`"},
        {"~~s~~", "\\~\\~s\\~\\~"},
        {"[l](https://a.b)", "\\[l](https://a.b)"},
        {"a]b", "a]b"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"end\\", "end\\\\"},
        {"\\*", "\\\\\\*"},
        {"\\]", "\\\\]"},
    };
    for (const auto& c : cases) {
        const AttributedText typed(c.plain);
        EXPECT_EQ(typed.toMarkdown(), c.markdown);
        const AttributedText back = AttributedText::fromMarkdown(typed.toMarkdown());
        EXPECT_EQ(back.plain, c.plain);
        EXPECT_TRUE(back.attrs.empty()) << c.markdown.toStdString();
    }
    // A marked run ending in a backslash keeps it before its closing marker.
    const AttributedText marked = test::text("a\\", {{0, 2, K::bold}});
    EXPECT_EQ(marked.toMarkdown(), "**a\\\\**");
    EXPECT_EQ(describe(AttributedText::fromMarkdown(marked.toMarkdown())), "bold 0-2");
}

// A link keeps the address the user gave: what a bare address cannot hold goes in angle brackets.
// Only a line break, which no line of the body holds, is encoded.
TEST(InlineWrite, LinkAddressesKeptAsGiven) {
    const struct {
        QString url;
        QString written;
        QString kept;
    } cases[] = {
        {"https://de.example/Größe", "https://de.example/Größe", "https://de.example/Größe"},
        {"https://x.example/a b", "<https://x.example/a b>", "https://x.example/a b"},
        {"https://x.example/a\u00A0b", "<https://x.example/a\u00A0b>", "https://x.example/a\u00A0b"},
        {"https://x.example/a\u3000b\tc", "<https://x.example/a\u3000b\tc>", "https://x.example/a\u3000b\tc"},
        {"https://x.example/😀(1)", "<https://x.example/😀(1)>", "https://x.example/😀(1)"},
        {"https://w.org/a_(b)", "<https://w.org/a_(b)>", "https://w.org/a_(b)"},
        {"https://x.example/a)b", "<https://x.example/a)b>", "https://x.example/a)b"},
        {"https://x.example/<a>\\", "<https://x.example/\\<a\\>\\\\>", "https://x.example/<a>\\"},
        {"https://x.example/a\\", "https://x.example/a\\", "https://x.example/a\\"},
        {"https://x.example/a\nb", "https://x.example/a%0Ab", "https://x.example/a%0Ab"},
    };
    for (const auto& c : cases) {
        AttributedText t(QStringLiteral("w"));
        t.applyLink(0, 1, c.url);
        const QString md = t.toMarkdown();
        EXPECT_EQ(md, "[w](" + c.written + ")") << c.url.toStdString();
        EXPECT_EQ(describe(AttributedText::fromMarkdown(md)), "link 0-1 " + c.kept) << c.url.toStdString();
    }
}

// Addresses as other writers give them: balanced parentheses in a bare address, and the forms
// earlier bodies hold (a "(" without its ")", encoded characters) read as they always did.
TEST(InlineRead, LinkAddressForms) {
    const struct {
        QString markdown;
        QString plain;
        QString ranges;
    } cases[] = {
        {"[w](https://en.example/Foo_(bar)) x", "w x", "link 0-1 https://en.example/Foo_(bar)"},
        {"[w](https://x.example/(p) y", "w y", "link 0-1 https://x.example/(p"},
        {"[w](https://x.example/a%29b)", "w", "link 0-1 https://x.example/a%29b"},
        {"[w](<https://x.example/a b>)", "w", "link 0-1 https://x.example/a b"},
        {"[w](<https://x.example/a b)", "[w](<https://x.example/a b)", ""},
        {"[w](<ftp://x.example/a>)", "[w](<ftp://x.example/a>)", ""},
    };
    for (const auto& c : cases) {
        const AttributedText t = AttributedText::fromMarkdown(c.markdown);
        EXPECT_EQ(t.plain, c.plain) << c.markdown.toStdString();
        EXPECT_EQ(describe(t), c.ranges) << c.markdown.toStdString();
    }
}

TEST(InlineWrite, EveryPinnedFormReadsBackToTheSameCoverage) {
    const std::vector<AttributedText> texts = {
        test::text("abcde", {{0, 5, K::bold}, {2, 4, K::italic}}),
        test::text("abcdef", {{0, 4, K::bold}, {2, 6, K::italic}}),
        test::text("abcdef", {{0, 4, K::italic}, {2, 6, K::bold}}),
        test::text("abcd", {{0, 4, K::italic}, {0, 2, K::bold}}),
        test::text("abcd", {{0, 4, K::bold}, {2, 4, K::italic}, {1, 3, K::strike}}),
        test::text("abcd", {{0, 2, K::code}, {1, 4, K::italic}}),
        test::text("a l b", {{0, 5, K::italic}, {2, 3, K::link, "https://u.v"}}),
        test::text("@[x]\\", {{0, 5, K::mention, "id", "[x]\\"}, {0, 5, K::strike}}),
        test::text("ab", {{0, 1, K::italic}, {1, 2, K::bold}}),
        test::text("ab", {{0, 1, K::bold}, {1, 2, K::italic}}),
        test::text("abc", {{0, 1, K::strike}, {1, 2, K::bold}, {1, 3, K::italic}, {2, 3, K::strike}}),
        test::text("a*b~c", {{0, 5, K::italic}, {1, 4, K::bold}}),
    };
    for (const AttributedText& t : texts) {
        const QString md = t.toMarkdown();
        const AttributedText back = AttributedText::fromMarkdown(md);
        EXPECT_EQ(back.plain, t.plain) << md.toStdString();
        EXPECT_EQ(describe(back), describe(t)) << md.toStdString();
        EXPECT_EQ(back.toMarkdown(), md) << "writing what was read is stable";
    }
}

TEST(NoteLinkRegex, FindsWrittenMentionsForOtherReaders) {
    const QString written = test::text("@[Draft] Plan", {{0, 13, K::mention, "n-1", "[Draft] Plan"}}).toMarkdown();
    const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(noteLinkRegex)).match("see " + written);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(unescapeMarkdownLabel(m.captured(1)), "[Draft] Plan");
    EXPECT_EQ(m.captured(2), "n-1");
}

struct LooksCase {
    QString text;
    bool expected;
};

TEST(LooksLikeMarkdown, Table) {
    const LooksCase cases[] = {
        {"", false},          {"plain words", false},         {"**b**", true},
        {"~~s~~", true},      {"a `c`", true},                {"[@T](note:x)", true},
        {"[l](https://", true}, {"[l](ftp://x)", false},      {"a *b* c", true},
        {"2*3", false},       {"**", true},                   {"a ** b", true},
        {"*a**", true},        {"*a*b", true},                {"a*b", false},
    };
    for (const LooksCase& c : cases)
        EXPECT_EQ(AttributedText::looksLikeMarkdown(c.text), c.expected) << c.text.toStdString();
}

}  // namespace
}  // namespace tamvo::editor
