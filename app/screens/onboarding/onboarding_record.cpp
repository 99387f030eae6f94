#include "screens/onboarding/onboarding_record.h"

#include <algorithm>
#include <cmath>

namespace tamvo {

std::optional<int64_t> OnboardingRecord::integer(const nlohmann::ordered_json& record, const char* key) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        return static_cast<int64_t>(std::min<uint64_t>(value, static_cast<uint64_t>(INT64_MAX)));
    }
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::optional<QString> OnboardingRecord::string(const nlohmann::ordered_json& record, const char* key) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString OnboardingRecord::text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_discarded()) return {};
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QStringList OnboardingRecord::suggestions(const nlohmann::ordered_json& record) {
    QStringList texts;
    if (!record.is_object()) return texts;
    const auto it = record.find("suggestions");
    if (it == record.end() || !it->is_array()) return texts;
    for (const nlohmann::ordered_json& item : *it) texts.append(text(item));
    return texts;
}

namespace {

struct Side {
    QString role;
    QString content;
};

Side sideOf(const nlohmann::ordered_json& element) {
    Side side;
    if (!element.is_object()) return side;
    if (const auto role = element.find("role"); role != element.end() && role->is_string())
        side.role = QString::fromStdString(role->get<std::string>());
    if (const auto content = element.find("content"); content != element.end() && !content->is_null())
        side.content = OnboardingRecord::text(*content);
    return side;
}

}  // namespace

std::vector<OnboardingTurn> OnboardingRecord::history(const nlohmann::ordered_json& record) {
    std::vector<OnboardingTurn> turns;
    if (!record.is_object()) return turns;
    const auto it = record.find("history");
    if (it == record.end() || !it->is_array()) return turns;
    const nlohmann::ordered_json& list = *it;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        const Side first = sideOf(list[i]);
        const Side second = sideOf(list[i + 1]);
        OnboardingTurn turn;
        turn.question = first.role == QLatin1String("assistant") ? first.content : second.content;
        turn.answer = first.role == QLatin1String("user") ? first.content : second.content;
        if (!turn.question.isEmpty() && !turn.answer.isEmpty()) turns.push_back(std::move(turn));
    }
    return turns;
}

bool OnboardingRecord::reportsCompletion(const nlohmann::ordered_json& answer) {
    if (!answer.is_object()) return false;
    if (string(answer, "status") == QStringLiteral("completed")) return true;
    const auto it = answer.find("isComplete");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

QString OnboardingRecord::milestoneLabel(int64_t milestone) {
    static const QStringList labels{QStringLiteral("Your Name"), QStringLiteral("First Use"),
                                    QStringLiteral("Working Style"), QStringLiteral("This Week")};
    const int64_t index = std::clamp<int64_t>(milestone - 1, 0, 3);
    return labels[static_cast<qsizetype>(index)];
}

QStringList OnboardingRecord::builtInSuggestions(int64_t milestone) {
    switch (milestone) {
    case 2:
        return {QStringLiteral("Dictate without typing"), QStringLiteral("Rewrite my writing"),
                QStringLiteral("Organize tasks and notes"), QStringLiteral("Plan reminders")};
    case 3:
        return {QStringLiteral("Keep answers brief"), QStringLiteral("Give me the detail"),
                QStringLiteral("Ask before acting"), QStringLiteral("Take initiative")};
    case 4:
        return {QStringLiteral("Finish current work"), QStringLiteral("Plan my week"),
                QStringLiteral("Clear my task list"), QStringLiteral("Nothing specific")};
    default:
        return {};
    }
}

}  // namespace tamvo
