#pragma once

#include "os/hot_key_registry.h"

#include <map>
#include <set>
#include <utility>

namespace tamvo::os {

// In-memory hot keys. A chord can be held once: by one of our ids, or by another application
// (occupy()), and registering a held chord fails as it would on the desktop.
class FakeHotKeyRegistry final : public HotKeyRegistry {
    Q_OBJECT
public:
    struct Chord {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        auto operator<=>(const Chord&) const = default;
    };

    std::optional<HotKeyError> registerHotKey(quint32 id, quint32 keyCode, quint32 carbonModifiers) override;
    void unregisterHotKey(quint32 id) override;
    void unregisterAll() override;

    // Another application holds the chord (or gives it up).
    void occupy(quint32 keyCode, quint32 carbonModifiers);
    void release(quint32 keyCode, quint32 carbonModifiers);
    // Every registration fails with `error` (nullopt: registrations work again).
    void failAll(std::optional<HotKeyError> error);

    // The user presses and releases the chord; answers whether one of ours caught it.
    bool press(quint32 keyCode, quint32 carbonModifiers);

    const std::map<quint32, Chord>& registered() const { return _registered; }

private:
    std::map<quint32, Chord> _registered;
    std::set<Chord> _occupied;
    std::optional<HotKeyError> _failure;
};

}  // namespace tamvo::os
