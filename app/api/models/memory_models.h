#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace tamvo {

// A remembered fact.
struct MemoryAtom {
    QString id;
    QString kind;
    QString key;
    QString valueText;
    QString origin;

    static MemoryAtom fromJson(const nlohmann::ordered_json& json);
};

// A remembered situation with what to do in it.
struct MemoryScenario {
    QString id;
    QString title;
    QString body;

    static MemoryScenario fromJson(const nlohmann::ordered_json& json);
};

struct MemoryProfile {
    nlohmann::ordered_json content = nlohmann::ordered_json::object();  // a string-keyed map

    static MemoryProfile fromJson(const nlohmann::ordered_json& json);
    QStringList conditions() const;
    // Fails with ApiTypeError when "sketch" holds something other than a text.
    std::optional<QString> sketch() const;
};

struct MemorySummary {
    std::optional<MemoryProfile> profile;
    int64_t atomCount = 0;
    int64_t scenarioCount = 0;

    static MemorySummary fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
