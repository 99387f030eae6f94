#include "rewrite_engine.h"

#include "os/user_defaults.h"

namespace tamvo {

using uiengine::EncodableMap;

std::optional<RewriteMacro> RewriteMacro::from(const EncodableMap& map) {
    const uiengine::EncodableValue* id = map.find(QStringLiteral("id"));
    const uiengine::EncodableValue* name = map.find(QStringLiteral("name"));
    if (!id || !id->isString() || !name || !name->isString()) return std::nullopt;
    return RewriteMacro{id->toString(), name->toString(), map.getString(QStringLiteral("instruction"))};
}

EncodableMap RewriteMacro::toMap() const {
    return EncodableMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("instruction"), instruction}};
}

RewriteMacroStore::RewriteMacroStore(os::UserDefaults& defaults) : _defaults(defaults) {
    const auto stored = defaults.arrayValue(defaultsKey);
    if (!stored) return;
    // One element that is not a map voids the whole stored list.
    for (const os::StoredValue& entry : *stored) {
        if (!entry.asMap()) return;
    }
    for (const os::StoredValue& entry : *stored) {
        const auto* map = entry.asMap();
        const auto text = [map](const char* key) -> const QString* {
            const auto it = map->find(QString::fromLatin1(key));
            return it == map->end() ? nullptr : it->second.asString();
        };
        const QString* id = text("id");
        const QString* name = text("name");
        if (!id || !name) continue;
        const QString* instruction = text("instruction");
        _macros.push_back({*id, *name, instruction ? *instruction : QString()});
    }
}

void RewriteMacroStore::replace(std::vector<RewriteMacro> macros) {
    _macros = std::move(macros);
    os::StoredValue::Array list;
    list.reserve(_macros.size());
    for (const RewriteMacro& macro : _macros) {
        list.emplace_back(os::StoredValue::Map{{QStringLiteral("id"), macro.id},
                                               {QStringLiteral("name"), macro.name},
                                               {QStringLiteral("instruction"), macro.instruction}});
    }
    _defaults.set(defaultsKey, std::move(list));
}

RefineControl::~RefineControl() = default;

void RefineControl::runFromMenu() {
    [](RefineControl* engine) -> QCoro::Task<void> {
        co_await engine->run(QStringLiteral("refine"), std::nullopt, false);
    }(this);
}

}  // namespace tamvo
