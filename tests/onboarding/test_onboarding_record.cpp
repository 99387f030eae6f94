#include "screens/onboarding/onboarding_record.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_onboarding_record {

using json = nlohmann::ordered_json;

struct HistoryCase {
    const char* name;
    const char* history;
    std::vector<OnboardingTurn> expected;
};

TEST(OnboardingRecordTest, HistoryIsReadInCompletePairsWithBothSidesPresent) {
    const std::vector<HistoryCase> cases{
        {"three elements: the odd last one is ignored",
         R"([{"role":"assistant","content":"Name?"},{"role":"user","content":"Ada"},{"role":"assistant","content":"Next?"}])",
         {{QStringLiteral("Name?"), QStringLiteral("Ada")}}},
        {"user first: the question comes from the second",
         R"([{"role":"user","content":"Ada"},{"role":"assistant","content":"Name?"}])",
         {{QStringLiteral("Name?"), QStringLiteral("Ada")}}},
        {"empty user content: no turn",
         R"([{"role":"assistant","content":"Name?"},{"role":"user","content":""}])", {}},
        {"missing content: no turn", R"([{"role":"assistant","content":"Name?"},{"role":"user"}])", {}},
        {"null content: no turn", R"([{"role":"assistant","content":"Name?"},{"role":"user","content":null}])", {}},
        {"numbers turn into text", R"([{"role":"assistant","content":"Age?"},{"role":"user","content":42}])",
         {{QStringLiteral("Age?"), QStringLiteral("42")}}},
        {"a pair without roles takes the second for both sides",
         R"([{"content":"a"},{"content":"b"}])", {{QStringLiteral("b"), QStringLiteral("b")}}},
        {"a non-object reads as empty, so the other element fills both sides",
         R"([5,{"role":"user","content":"Ada"}])", {{QStringLiteral("Ada"), QStringLiteral("Ada")}}},
        {"a non-object beside an empty content: no turn", R"([5,{"role":"user","content":""}])", {}},
        {"two good pairs in order",
         R"([{"role":"assistant","content":"Q1"},{"role":"user","content":"A1"},{"role":"assistant","content":"Q2"},{"role":"user","content":"A2"}])",
         {{QStringLiteral("Q1"), QStringLiteral("A1")}, {QStringLiteral("Q2"), QStringLiteral("A2")}}},
        {"not a list", R"("nope")", {}},
    };
    for (const HistoryCase& c : cases) {
        const json record{{"history", json::parse(c.history)}};
        EXPECT_EQ(OnboardingRecord::history(record), c.expected) << c.name;
    }
    EXPECT_TRUE(OnboardingRecord::history(json::object()).empty());
}

TEST(OnboardingRecordTest, NumbersAreTruncatedAndOtherTypesReadAsAbsent) {
    const std::vector<std::pair<const char*, std::optional<int64_t>>> cases{
        {R"({"step":3})", 3}, {R"({"step":2.9})", 2}, {R"({"step":-1.5})", -1}, {R"({"step":"3"})", std::nullopt},
        {R"({"step":null})", std::nullopt}, {R"({})", std::nullopt}, {R"({"step":true})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(OnboardingRecord::integer(json::parse(text), "step"), expected) << text;
    EXPECT_EQ(OnboardingRecord::integer(json::array(), "step"), std::nullopt);
}

TEST(OnboardingRecordTest, SuggestionsAreShownAsTheirTextForm) {
    EXPECT_EQ(OnboardingRecord::suggestions(json::parse(R"({"suggestions":["Ada",5,true,{"a":1}]})")),
              (QStringList{QStringLiteral("Ada"), QStringLiteral("5"), QStringLiteral("true"), QStringLiteral("{\"a\":1}")}));
    EXPECT_TRUE(OnboardingRecord::suggestions(json::parse(R"({"suggestions":"Ada"})")).isEmpty());
    EXPECT_TRUE(OnboardingRecord::suggestions(json::object()).isEmpty());
}

TEST(OnboardingRecordTest, MilestoneLabelsClampAndBuiltInOptionsBelongToMilestonesTwoToFour) {
    const std::vector<std::tuple<int64_t, const char*, qsizetype, const char*>> cases{
        {0, "Your Name", 0, nullptr},           {1, "Your Name", 0, nullptr},
        {2, "First Use", 4, "Dictate without typing"}, {3, "Working Style", 4, "Keep answers brief"},
        {4, "This Week", 4, "Finish current work"},   {5, "This Week", 0, nullptr},
        {-3, "Your Name", 0, nullptr},
    };
    for (const auto& [milestone, label, count, first] : cases) {
        EXPECT_EQ(OnboardingRecord::milestoneLabel(milestone), QString::fromUtf8(label)) << milestone;
        const QStringList options = OnboardingRecord::builtInSuggestions(milestone);
        ASSERT_EQ(options.size(), count) << milestone;
        if (first) {
            EXPECT_EQ(options.first(), QString::fromUtf8(first)) << milestone;
        }
    }
    EXPECT_EQ(OnboardingRecord::builtInSuggestions(4).last(), QStringLiteral("Nothing specific"));
}

TEST(OnboardingRecordTest, CompletionIsACompletedStatusOrIsCompleteTrue) {
    const std::vector<std::pair<const char*, bool>> cases{
        {R"({"status":"completed"})", true},   {R"({"isComplete":true})", true},
        {R"({"status":"pending","isComplete":true})", true}, {R"({"status":"pending"})", false},
        {R"({"isComplete":false})", false},    {R"({"isComplete":"true"})", false},
        {R"({"status":"skipped"})", false},    {R"([1])", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(OnboardingRecord::reportsCompletion(json::parse(text)), expected) << text;
}

}  // namespace
}  // namespace tamvo
