#pragma once

#include "capture_types.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::os {
class EventMonitor;
class EventTap;
class UserDefaults;
struct InputEvent;
}  // namespace tamvo::os

namespace tamvo::capture {

// The assistant session's input mode, and the keys that turn a free-talk take into typing: Tab
// opens the composer empty, a printable key opens it with that key as the start of the draft.
// Main thread only.
class AssistantInputCoordinator {
public:
    AssistantInputCoordinator(os::EventTap& eventTap, const os::UserDefaults& defaults);
    ~AssistantInputCoordinator();
    AssistantInputCoordinator(const AssistantInputCoordinator&) = delete;
    AssistantInputCoordinator& operator=(const AssistantInputCoordinator&) = delete;

    static constexpr quint16 tabKeyCode = 48;

    AssistantInputMode mode = AssistantInputMode::voice;
    // Whether typed keys switch to typing now.
    std::function<bool()> shouldInterceptKeys = [] { return false; };
    // Called with the draft a switching key starts.
    std::function<void(const QString& text)> onSwitchToTyping = [](const QString&) {};
    // The assistant panel's keyboard tap exists and is enabled; it then applies the rule itself.
    std::function<bool()> panelKeyTapEnabled = [] { return false; };

    // The rule for one key-down, shared with the panel's keyboard tap: true when the key switched
    // the session to typing (and is to be consumed).
    static bool interceptKey(const os::InputEvent& event, const std::function<bool()>& shouldIntercept,
                             const std::function<void(const QString&)>& switchToTyping);

    // Watches key-downs here and in other applications, unless the panel's tap does.
    void installVoiceKeyInterceptor();
    void removeVoiceKeyMonitors();
    bool voiceKeyMonitorsInstalled() const { return !_voiceKeyMonitors.empty(); }
    // The stored last input mode is exactly "typing".
    bool preferTypingForFreeTalk() const;

private:
    bool handle(const os::InputEvent& event);

    os::EventTap& _eventTap;
    const os::UserDefaults& _defaults;
    std::vector<std::unique_ptr<os::EventMonitor>> _voiceKeyMonitors;
    // Held weakly by the monitors.
    const std::shared_ptr<AssistantInputCoordinator*> _alive;
};

}  // namespace tamvo::capture
