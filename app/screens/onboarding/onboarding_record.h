#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo {

// One earlier turn of the conversation as the history shows it.
struct OnboardingTurn {
    QString question;
    QString answer;

    bool operator==(const OnboardingTurn&) const = default;
};

// Reading the backend's onboarding record. A key of the wrong type reads as absent, so a
// malformed record falls back to the same defaults as a missing key.
class OnboardingRecord {
public:
    OnboardingRecord() = delete;

    // A number truncated to an integer; none when absent or not a number.
    static std::optional<int64_t> integer(const nlohmann::ordered_json& record, const char* key);
    // A string value; none when absent or not a string.
    static std::optional<QString> string(const nlohmann::ordered_json& record, const char* key);
    // A value's text form: a string as it is, anything else as compact JSON, absent as empty.
    static QString text(const nlohmann::ordered_json& value);
    // "suggestions" as texts; empty when absent or not a list.
    static QStringList suggestions(const nlohmann::ordered_json& record);
    // "history" read in pairs; incomplete pairs and pairs with an empty side are dropped.
    static std::vector<OnboardingTurn> history(const nlohmann::ordered_json& record);
    // "status" is "completed" or "isComplete" is true.
    static bool reportsCompletion(const nlohmann::ordered_json& answer);

    // "Your Name", ... for milestones 1 to 4; others clamp to the nearest end.
    static QString milestoneLabel(int64_t milestone);
    // The options offered when the backend sent none for the question.
    static QStringList builtInSuggestions(int64_t milestone);
};

}  // namespace tamvo
