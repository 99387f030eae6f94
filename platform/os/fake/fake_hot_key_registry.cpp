#include "os/fake/fake_hot_key_registry.h"

namespace tamvo::os {

std::optional<HotKeyError> FakeHotKeyRegistry::registerHotKey(quint32 id, quint32 keyCode, quint32 carbonModifiers) {
    _registered.erase(id);
    if (_failure) return _failure;
    const Chord chord{keyCode, carbonModifiers};
    if (_occupied.contains(chord)) return HotKeyError{HotKeyError::Code::taken};
    // A chord can be registered once, also among our own ids.
    for (const auto& [other, registered] : _registered) {
        if (registered == chord) return HotKeyError{HotKeyError::Code::taken};
    }
    _registered[id] = chord;
    return std::nullopt;
}

void FakeHotKeyRegistry::unregisterHotKey(quint32 id) { _registered.erase(id); }

void FakeHotKeyRegistry::unregisterAll() { _registered.clear(); }

void FakeHotKeyRegistry::occupy(quint32 keyCode, quint32 carbonModifiers) {
    _occupied.insert(Chord{keyCode, carbonModifiers});
}

void FakeHotKeyRegistry::release(quint32 keyCode, quint32 carbonModifiers) {
    _occupied.erase(Chord{keyCode, carbonModifiers});
}

void FakeHotKeyRegistry::failAll(std::optional<HotKeyError> error) { _failure = std::move(error); }

bool FakeHotKeyRegistry::press(quint32 keyCode, quint32 carbonModifiers) {
    const Chord chord{keyCode, carbonModifiers};
    std::optional<quint32> caught;
    for (const auto& [id, registered] : _registered) {
        if (registered == chord) {
            caught = id;
            break;
        }
    }
    if (!caught) return false;
    emit pressed(*caught);
    emit released(*caught);
    return true;
}

}  // namespace tamvo::os
