// Account, capture configuration, onboarding, automations, memory, dictionary, presets and
// macros.

#include "api/models/account_models.h"
#include "api/models/automation_models.h"
#include "api/models/memory_models.h"
#include "api/result_shapes.h"
#include "api/tamvo_client.h"

#include <algorithm>
#include <iterator>

namespace tamvo {

using client_detail::requireObject;
using client_detail::shaped;

namespace client_detail {
const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& map, const char* what) {
    if (!map.is_object()) throw ApiArgumentError(QStringLiteral("The %1 must be a JSON object").arg(QLatin1String(what)));
    return map;
}
}  // namespace client_detail

QCoro::Task<Me> TamvoClient::me() const { return shaped(get(QStringLiteral("/me")), objectResult<Me>); }

QCoro::Task<Me> TamvoClient::updateMe(const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/me"), requireObject(changes, "profile changes")),
                  objectResult<Me>);
}

QCoro::Task<CaptureConfig> TamvoClient::captureConfig() const {
    return shaped(get(QStringLiteral("/me/capture-config")), [](const ApiAnswer& answer) {
        CaptureConfig config = objectResult<CaptureConfig>(answer);
        // Any one key may be missing, but an object with none of them is some other answer, and
        // taking it for a configuration would wipe the user's presets and macros.
        static const char* const kKeys[] = {"revision", "me", "presets", "macros", "dictionary"};
        const bool known = std::any_of(std::begin(kKeys), std::end(kKeys),
                                       [&answer](const char* key) { return answer.value.contains(key); });
        if (!known) throw ApiDecodingError(QStringLiteral("The answer is not a capture configuration"));
        return config;
    });
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::getOnboarding() const {
    return shaped(get(QStringLiteral("/me/onboarding")), mapResult);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::saveOnboarding(const nlohmann::ordered_json& state) const {
    return shaped(sendJson(HttpMethod::Put, QStringLiteral("/me/onboarding"), requireObject(state, "onboarding state")),
                  mapResult);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::replyOnboarding(int64_t version, int64_t step, const QString& text,
                                                         const std::optional<QByteArray>& wav) const {
    if (wav) {
        MultipartForm form;
        form.addField(QStringLiteral("version"), QString::number(version));
        form.addField(QStringLiteral("step"), QString::number(step));
        form.addField(QStringLiteral("text"), text);
        form.addSpeech(*wav);
        return shaped(postMultipart(QStringLiteral("/me/onboarding/speech"), form, MultipartAuth::Headers), mapResult);
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["version"] = version;
    body["step"] = step;
    body["text"] = text.toStdString();
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/me/onboarding/reply"), body), mapResult);
}

QCoro::Task<std::vector<Automation>> TamvoClient::listAutomations() const {
    return shaped(get(QStringLiteral("/me/automations")), lenientArrayResult<Automation>);
}

QCoro::Task<Automation> TamvoClient::createAutomation(const nlohmann::ordered_json& fields, const QString& idempotencyKey) const {
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/me/automations"), requireObject(fields, "automation"), idempotencyKey),
                  objectResult<Automation>);
}

QCoro::Task<Automation> TamvoClient::updateAutomation(const QString& id, const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/me/automations/") + pathSegment(id),
                           requireObject(changes, "automation changes")),
                  objectResult<Automation>);
}

QCoro::Task<void> TamvoClient::deleteAutomation(const QString& id) const {
    return remove(QStringLiteral("/me/automations/") + pathSegment(id));
}

QCoro::Task<AutomationRun> TamvoClient::runAutomation(const QString& id) const {
    return shaped(postEmpty(QStringLiteral("/me/automations/") + pathSegment(id) + QStringLiteral("/run"), false),
                  objectResult<AutomationRun>);
}

QCoro::Task<std::vector<AutomationRun>> TamvoClient::listAutomationRuns(const QString& id) const {
    return shaped(get(QStringLiteral("/me/automations/") + pathSegment(id) + QStringLiteral("/runs")),
                  lenientArrayResult<AutomationRun>);
}

QCoro::Task<MemorySummary> TamvoClient::memorySummary() const {
    return shaped(get(QStringLiteral("/me/memory")), objectResult<MemorySummary>);
}

QCoro::Task<void> TamvoClient::wipeMemory() const { return remove(QStringLiteral("/me/memory")); }

QCoro::Task<std::vector<MemoryAtom>> TamvoClient::listMemoryAtoms() const {
    return shaped(get(QStringLiteral("/me/memory/atoms?status=active&limit=200")), strictArrayResult<MemoryAtom>);
}

QCoro::Task<void> TamvoClient::forgetMemoryAtom(const QString& id) const {
    return remove(QStringLiteral("/me/memory/atoms/") + pathSegment(id));
}

QCoro::Task<std::vector<MemoryScenario>> TamvoClient::listMemoryScenarios() const {
    return shaped(get(QStringLiteral("/me/memory/scenarios?status=active&limit=100")), strictArrayResult<MemoryScenario>);
}

QCoro::Task<void> TamvoClient::forgetMemoryScenario(const QString& id) const {
    return remove(QStringLiteral("/me/memory/scenarios/") + pathSegment(id));
}

QCoro::Task<MemoryProfile> TamvoClient::putMemoryProfile(const nlohmann::ordered_json& content) const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["content"] = requireObject(content, "memory profile content");
    return shaped(sendJson(HttpMethod::Put, QStringLiteral("/me/memory/profile"), body), objectResult<MemoryProfile>);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::exportMemory() const {
    return shaped(postEmpty(QStringLiteral("/me/memory/export"), false),
                  [](const ApiAnswer& answer) { return answer.value; });
}

QCoro::Task<std::vector<DictionaryTerm>> TamvoClient::listDictionary() const {
    return shaped(get(QStringLiteral("/dictionary")), strictArrayResult<DictionaryTerm>);
}

QCoro::Task<DictionaryTerm> TamvoClient::createDictionaryTerm(const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/dictionary"), requireObject(fields, "dictionary term")),
                  objectResult<DictionaryTerm>);
}

QCoro::Task<DictionaryTerm> TamvoClient::updateDictionaryTerm(const QString& id,
                                                              const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/dictionary/") + pathSegment(id),
                           requireObject(fields, "dictionary term")),
                  objectResult<DictionaryTerm>);
}

QCoro::Task<void> TamvoClient::deleteDictionaryTerm(const QString& id) const {
    return remove(QStringLiteral("/dictionary/") + pathSegment(id));
}

QCoro::Task<VoicePreset> TamvoClient::createPreset(const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/presets"), requireObject(fields, "preset")),
                  objectResult<VoicePreset>);
}

QCoro::Task<VoicePreset> TamvoClient::updatePreset(const QString& id, const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/presets/") + pathSegment(id),
                           requireObject(fields, "preset")),
                  objectResult<VoicePreset>);
}

QCoro::Task<void> TamvoClient::deletePreset(const QString& id) const {
    return remove(QStringLiteral("/presets/") + pathSegment(id));
}

QCoro::Task<std::vector<VoicePreset>> TamvoClient::reorderPresets(const QStringList& ids) const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["ids"] = std::move(list);
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/presets/reorder"), body), strictArrayResult<VoicePreset>);
}

QCoro::Task<RewriteMacro> TamvoClient::createMacro(const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/rewrite/macros"), requireObject(fields, "macro")),
                  objectResult<RewriteMacro>);
}

QCoro::Task<RewriteMacro> TamvoClient::updateMacro(const QString& id, const nlohmann::ordered_json& fields) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/rewrite/macros/") + pathSegment(id),
                           requireObject(fields, "macro")),
                  objectResult<RewriteMacro>);
}

QCoro::Task<void> TamvoClient::deleteMacro(const QString& id) const {
    return remove(QStringLiteral("/rewrite/macros/") + pathSegment(id));
}

}  // namespace tamvo
