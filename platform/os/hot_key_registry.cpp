#include "os/hot_key_registry.h"

namespace tamvo::os {

QString HotKeyError::description() const {
    switch (code) {
    case Code::taken: return QStringLiteral("Another application already uses this shortcut.");
    case Code::unavailable: return QStringLiteral("Global shortcuts are not available in this session.");
    case Code::unknownKey: return QStringLiteral("This keyboard has no such key.");
    }
    return QStringLiteral("The shortcut could not be registered.");
}

HotKeyRegistry::~HotKeyRegistry() = default;

}  // namespace tamvo::os
