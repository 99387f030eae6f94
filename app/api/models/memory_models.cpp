#include "api/models/memory_models.h"

#include "api/models/json_fields.h"

namespace tamvo {

MemoryAtom MemoryAtom::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "MemoryAtom");
    MemoryAtom a{f.text("id"), f.text("kind"), f.text("key"), f.text("valueText"), f.text("origin")};
    f.text("status");
    return a;
}

MemoryScenario MemoryScenario::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "MemoryScenario");
    MemoryScenario s{f.text("id"), f.text("title"), f.text("body")};
    f.text("origin");
    return s;
}

MemoryProfile MemoryProfile::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "MemoryProfile");
    f.text("id");
    f.text("origin");
    f.integer("version", 0);
    MemoryProfile p;
    if (const nlohmann::ordered_json* content = f.object("content")) p.content = *content;
    return p;
}

QStringList MemoryProfile::conditions() const {
    const auto it = content.find("conditions");
    return jsonTextList(it == content.end() ? nullptr : &*it);
}

std::optional<QString> MemoryProfile::sketch() const {
    return JsonFields(content, "MemoryProfile.content").optionalText("sketch");
}

MemorySummary MemorySummary::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "MemorySummary");
    MemorySummary s;
    // Anything but an object means "no profile yet", not a malformed answer.
    const nlohmann::ordered_json* profile = f.find("profile");
    if (profile && profile->is_object()) s.profile = MemoryProfile::fromJson(*profile);
    s.atomCount = f.integer("atomCount", 0);
    s.scenarioCount = f.integer("scenarioCount", 0);
    return s;
}

}  // namespace tamvo
