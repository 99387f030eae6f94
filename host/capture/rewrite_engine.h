#pragma once

#include "voice_engines.h"

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// A saved rewrite instruction.
struct RewriteMacro {
    QString id;
    QString name;
    QString instruction;

    bool operator==(const RewriteMacro&) const = default;
    // "id" and "name" must be texts (empty ones too); a missing "instruction" is empty.
    static std::optional<RewriteMacro> from(const uiengine::EncodableMap& map);
    uiengine::EncodableMap toMap() const;
};

// The rewrite macros on this device, kept in user defaults as a list of maps. A stored value that
// is not a list of maps loads as no macros; entries without a text "id" and "name" are skipped.
class RewriteMacroStore {
public:
    static inline const QString defaultsKey = QStringLiteral("tamvo.rewrite.macros");

    explicit RewriteMacroStore(os::UserDefaults& defaults);

    const std::vector<RewriteMacro>& macros() const { return _macros; }
    // Replaces the list and writes it to user defaults in list order.
    void replace(std::vector<RewriteMacro> macros);

private:
    os::UserDefaults& _defaults;
    std::vector<RewriteMacro> _macros;
};

// The rewrite engine as the capture coordinator drives it.
class RefineControl {
public:
    virtual ~RefineControl();
    EngineHooks hooks;

    virtual QCoro::Task<void> run(QString action, std::optional<QString> instruction, bool reuseSource) = 0;
    // A task awaiting run("refine", none, false).
    void runFromMenu();
};

}  // namespace tamvo
