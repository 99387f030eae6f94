#include "platform/text_direction.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamvo {
namespace test_text_direction {

constexpr auto L = Qt::LeftToRight;
constexpr auto R = Qt::RightToLeft;

const QString hebrew4 = QStringLiteral("שלום");
const QString hebrewWords = QStringLiteral("שלום עולם");

struct StripCase {
    const char* name;
    QString input;
    QString expected;
};

class StripMarkdown : public testing::TestWithParam<StripCase> {};

TEST_P(StripMarkdown, KeepsOnlyVisibleWords) {
    EXPECT_EQ(stripMarkdownAndTags(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripMarkdown,
    testing::Values(
        StripCase{"empty", QString(), QString()},
        StripCase{"mention", QStringLiteral("see [@Plan](note:42) now"), QStringLiteral("see  now")},
        StripCase{"image", QStringLiteral("a ![alt text](img.png) b"), QStringLiteral("a  b")},
        StripCase{"linkKeepsText", QStringLiteral("go [the site](https://x.y) away"), QStringLiteral("go the site away")},
        StripCase{"linkTextWithBackslash", QStringLiteral(R"([a\1b](u))"), QStringLiteral(R"(a\1b)")},
        StripCase{"fenceAcrossLines", QStringLiteral("before\n```\ncode\nmore\n```\nafter"), QStringLiteral("before\n\nafter")},
        StripCase{"twoFencesShortest", QStringLiteral("a ```x``` b ```y``` c"), QStringLiteral("a  b  c")},
        StripCase{"inlineCode", QStringLiteral("run `make all` first"), QStringLiteral("run  first")},
        StripCase{"tags", QStringLiteral("<b>bold</b> <br/>"), QStringLiteral("bold")},
        StripCase{"heading", QStringLiteral("## Title"), QStringLiteral("Title")},
        StripCase{"headingNeedsSpace", QStringLiteral("#tag"), QStringLiteral("#tag")},
        StripCase{"headingOnlyAtStart", QStringLiteral("intro\n# Title"), QStringLiteral("intro\n# Title")},
        StripCase{"bullet", QStringLiteral("  - item"), QStringLiteral("item")},
        StripCase{"numbered", QStringLiteral("12. item"), QStringLiteral("item")},
        StripCase{"quote", QStringLiteral(">quoted"), QStringLiteral("quoted")},
        StripCase{"checkbox", QStringLiteral("[x] done"), QStringLiteral("done")},
        StripCase{"emptyCheckbox", QStringLiteral("[] todo"), QStringLiteral("todo")},
        StripCase{"onlyOneMarker", QStringLiteral("- - item"), QStringLiteral("- item")},
        StripCase{"nonBreakingSpaceAfterHeading", QStringLiteral("#\u00A0Title"), QStringLiteral("Title")},
        StripCase{"mentionBeforeLink", QStringLiteral("[@A](note:1)[B](u)"), QStringLiteral("B")}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

struct ScriptCase {
    const char* name;
    QString text;
    ScriptLean lean;
    ScriptLean first;
};

class ScriptCount : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptCount, LeanAndFirstStrong) {
    EXPECT_EQ(scriptRatioLean(GetParam().text), GetParam().lean);
    EXPECT_EQ(firstStrongScript(GetParam().text), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptCount,
    testing::Values(
        ScriptCase{"empty", QString(), ScriptLean::neutral, ScriptLean::neutral},
        ScriptCase{"digitsAndPunctuation", QStringLiteral("12, 3.-!"), ScriptLean::neutral, ScriptLean::neutral},
        ScriptCase{"cjkAndEmoji", QStringLiteral("漢字 😀"), ScriptLean::neutral, ScriptLean::neutral},
        ScriptCase{"hebrewThenMoreLatin", hebrew4 + QStringLiteral("abcde"), ScriptLean::ltr, ScriptLean::rtl},
        ScriptCase{"equalCounts", QStringLiteral("של ab"), ScriptLean::neutral, ScriptLean::rtl},
        ScriptCase{"arabic", QStringLiteral("مرحبا hi"), ScriptLean::rtl, ScriptLean::rtl},
        ScriptCase{"digitsBeforeLatin", QStringLiteral("42 ok"), ScriptLean::ltr, ScriptLean::ltr},
        ScriptCase{"greekAndCyrillic", QStringLiteral("αβ жз ש"), ScriptLean::ltr, ScriptLean::ltr},
        ScriptCase{"latinExtended", QStringLiteral("Àɏ ש"), ScriptLean::ltr, ScriptLean::ltr},
        ScriptCase{"justOutsideLatinExtended", QStringLiteral("\u0250\u0250 ש"), ScriptLean::rtl, ScriptLean::rtl},
        ScriptCase{"hebrewRangeStart", QStringLiteral("\u0590\u0591ab"), ScriptLean::ltr, ScriptLean::rtl},
        ScriptCase{"presentationForms", QStringLiteral("\uFB1D\uFDFF\uFE70\uFEFC a"), ScriptLean::rtl, ScriptLean::rtl},
        ScriptCase{"pastPresentationForms", QStringLiteral("\uFEFD\uFB1C a"), ScriptLean::ltr, ScriptLean::ltr},
        ScriptCase{"arabicExtendedA", QStringLiteral("\u08A0 a"), ScriptLean::neutral, ScriptLean::rtl}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

struct DirectionCase {
    const char* name;
    QString text;
    std::optional<Qt::LayoutDirection> documentDefault;
    Qt::LayoutDirection expected;
};

class ResolveDirection : public testing::TestWithParam<DirectionCase> {};

TEST_P(ResolveDirection, Votes) {
    EXPECT_EQ(resolveTextDirection(GetParam().text, GetParam().documentDefault), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveDirection,
    testing::Values(
        // The lean (2) beats the first strong character (1); a default joins the first strong one.
        DirectionCase{"leanBeatsFirstStrong", hebrew4 + QStringLiteral("abcde"), std::nullopt, L},
        DirectionCase{"defaultTipsTheVote", hebrew4 + QStringLiteral("abcde"), R, R},
        DirectionCase{"ltrDefaultAgreesWithLean", hebrew4 + QStringLiteral("abcde"), L, L},
        DirectionCase{"tieGoesToFirstStrongRtl", QStringLiteral("של ab"), std::nullopt, R},
        DirectionCase{"tieGoesToFirstStrongLtr", QStringLiteral("ab של"), std::nullopt, L},
        DirectionCase{"tieWithDefaultKeepsDefault", QStringLiteral("של ab"), L, L},
        DirectionCase{"defaultAgainstLeanAndStrong", QStringLiteral("hello world"), R, L},
        DirectionCase{"ltrDefaultAndFirstStrongBeatLean", QStringLiteral("ab שלום"), L, L},
        DirectionCase{"rtlLeanAndStrong", hebrewWords, std::nullopt, R},
        DirectionCase{"headingMarkerStripped", QStringLiteral("# ") + hebrewWords, std::nullopt, R},
        DirectionCase{"secondLineMarkerHasNoLetters", hebrewWords + QStringLiteral("\n# ") + hebrewWords, std::nullopt, R},
        DirectionCase{"linkTextVotes", QStringLiteral("[") + hebrewWords + QStringLiteral("](https://example.com/path)"),
                      std::nullopt, R},
        DirectionCase{"urlDoesNotVote", QStringLiteral("של [x](https://example.com/long/latin/path)"), std::nullopt, R},
        DirectionCase{"codeDoesNotVote", hebrew4 + QStringLiteral(" `const value = other`"), std::nullopt, R},
        DirectionCase{"onlyMarkupNoDefault", QStringLiteral("[@Tal](note:1) ![pic](a.png) `code`"), std::nullopt, L},
        DirectionCase{"onlyMarkupTakesDefault", QStringLiteral("[@Tal](note:1) ![pic](a.png) `code`"), R, R},
        DirectionCase{"digitsOnlyNoDefault", QStringLiteral("12, 3."), std::nullopt, L},
        DirectionCase{"digitsOnlyTakesDefault", QStringLiteral("12, 3."), R, R},
        DirectionCase{"emptyTakesDefault", QString(), R, R}),
    [](const testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

TEST(DocumentDirection, LeanDecidesThenFirstStrong) {
    const struct {
        QString text;
        Qt::LayoutDirection expected;
    } cases[] = {
        {QString(), L},
        {QStringLiteral("```\nשלום\n```"), L},
        {QStringLiteral("ab שלום"), R},
        {hebrew4 + QStringLiteral(" abcde"), L},
        {QStringLiteral("של ab"), R},
        {QStringLiteral("ab של"), L},
        {QStringLiteral("123"), L},
        {QStringLiteral("# ") + hebrewWords + QStringLiteral("\n\nshort"), R},
    };
    for (const auto& c : cases) EXPECT_EQ(detectDocumentTextDirection(c.text), c.expected) << c.text.toStdString();
}

TEST(IsRtlText, IgnoresAnyDocumentDefault) {
    EXPECT_TRUE(isRtlText(hebrewWords));
    EXPECT_TRUE(isRtlText(QStringLiteral("של ab")));
    EXPECT_FALSE(isRtlText(hebrew4 + QStringLiteral("abcde")));
    EXPECT_FALSE(isRtlText(QStringLiteral("`שלום`")));
    EXPECT_FALSE(isRtlText(QString()));
}

}  // namespace
}  // namespace tamvo
