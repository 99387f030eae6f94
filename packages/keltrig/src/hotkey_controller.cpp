#include "hotkey_controller.h"

#include "hotkey_log.h"

#include "os/hot_key_registry.h"

namespace keltrig {

using tamvo::os::HotKeyError;

namespace {

QString reasonOf(HotKeyError::Code code) {
    switch (code) {
    case HotKeyError::Code::taken: return QStringLiteral("taken");
    case HotKeyError::Code::unavailable: return QStringLiteral("unavailable");
    case HotKeyError::Code::unknownKey: return QStringLiteral("unknown-key");
    }
    return QStringLiteral("unknown");
}

}  // namespace

HotkeyController::HotkeyController(tamvo::os::HotKeyRegistry& registry, CustomChordDetector& detector)
    : _registry(registry), _detector(detector) {
    // Queued: the binding's handler runs after the platform's callback has returned.
    connect(&_registry, &tamvo::os::HotKeyRegistry::pressed, this, &HotkeyController::fire, Qt::QueuedConnection);
}

HotkeyController::~HotkeyController() { uninstallAllKeys(); }

std::vector<uint32_t> HotkeyController::replaceAll(const std::vector<ChordBinding>& bindings) {
    uninstallAllKeys();

    std::vector<ChordBinding> hotKeys;
    std::vector<ChordBinding> detected;
    for (const ChordBinding& binding : bindings) {
        const KeyChord& chord = binding.chord;
        if (chord.isEmpty()) continue;
        if (chord.isCarbonRegisterable()) {
            hotKeys.push_back(binding);
        } else if (chord.tapCount >= 2 || (chord.keyCode2 && *chord.keyCode2 != 0)) {
            detected.push_back(binding);
        } else {
            HotkeyLog::info(QStringLiteral("hotkey"), QStringLiteral("drop-unsupported"),
                            {{QStringLiteral("id"), QString::number(binding.id)},
                             {QStringLiteral("chord"), chord.display()}});
        }
    }

    std::vector<uint32_t> failed;
    for (const ChordBinding& binding : hotKeys) {
        if (!registerChord(binding)) failed.push_back(binding.id);
    }

    _detector.replaceAll(detected);
    if (!detected.empty() && !_detector.isMonitoring()) {
        for (const ChordBinding& binding : detected) {
            HotkeyLog::info(QStringLiteral("hotkey"), QStringLiteral("detect-failed"),
                            {{QStringLiteral("id"), QString::number(binding.id)},
                             {QStringLiteral("chord"), binding.chord.display()}});
            failed.push_back(binding.id);
        }
    }
    return failed;
}

void HotkeyController::uninstallAllKeys() {
    for (const auto& [id, binding] : _bindings) _registry.unregisterHotKey(id);
    _bindings.clear();
}

bool HotkeyController::registerChord(const ChordBinding& binding) {
    const KeyChord& chord = binding.chord;
    const std::optional<HotKeyError> error =
        _registry.registerHotKey(binding.id, chord.keyCode, chord.carbonModifiers);
    if (!error) {
        _bindings[binding.id] = binding;
        HotkeyLog::info(QStringLiteral("hotkey"), QStringLiteral("registered"),
                        {{QStringLiteral("id"), QString::number(binding.id)},
                         {QStringLiteral("chord"), chord.display()}});
        return true;
    }
    // A later entry with the same id must not leave an earlier registration behind.
    _bindings.erase(binding.id);
    const int status = error->code == HotKeyError::Code::taken ? statusTaken : statusInvalid;
    HotkeyLog::info(QStringLiteral("hotkey"), QStringLiteral("register-failed"),
                    {{QStringLiteral("id"), QString::number(binding.id)},
                     {QStringLiteral("status"), QString::number(status)},
                     {QStringLiteral("reason"), reasonOf(error->code)},
                     {QStringLiteral("chord"), chord.display()}});
    return false;
}

void HotkeyController::fire(uint32_t id) {
    const auto found = _bindings.find(id);
    if (found == _bindings.end()) return;
    const std::function<void()> handler = found->second.handler;
    if (handler) handler();
}

}  // namespace keltrig
