#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace tamvo {

// Owns the table of which hotkey does what: turns the native shortcut settings into numbered
// bindings for the hotkey plug-in and starts the bound capture action when one is pressed.
class HotkeySync {
public:
    HotkeySync() = delete;

    // Subscribes to presses (once, however often it is called), then syncs.
    static QCoro::Task<void> boot();
    // Re-reads the settings and re-registers every binding; with `aliveMacroIds`, chords of
    // macros that no longer exist are dropped first. Never fails: on any failure the previous
    // table and registrations stay.
    static QCoro::Task<void> sync(std::optional<QSet<QString>> aliveMacroIds = std::nullopt);

    // The table of the last successful sync.
    static const std::map<int64_t, QString>& actions();
    // Forgets the table and the subscription. For tests.
    static void resetForTesting();

private:
    static void _route(int64_t id);

    static std::map<int64_t, QString> _actions;
    static bool _subscribed;
};

}  // namespace tamvo
