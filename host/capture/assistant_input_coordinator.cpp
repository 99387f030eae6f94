#include "assistant_input_coordinator.h"

#include "os/event_tap.h"
#include "os/user_defaults.h"

namespace tamvo::capture {

AssistantInputCoordinator::AssistantInputCoordinator(os::EventTap& eventTap, const os::UserDefaults& defaults)
    : _eventTap(eventTap), _defaults(defaults), _alive(std::make_shared<AssistantInputCoordinator*>(this)) {}

AssistantInputCoordinator::~AssistantInputCoordinator() = default;

bool AssistantInputCoordinator::interceptKey(const os::InputEvent& event, const std::function<bool()>& shouldIntercept,
                                             const std::function<void(const QString&)>& switchToTyping) {
    if (!shouldIntercept || !shouldIntercept()) return false;
    if ((event.flags & (os::EventFlags::command | os::EventFlags::control)) != 0) return false;
    if (event.keyCode == tabKeyCode) {
        if (switchToTyping) switchToTyping(QString());
        return true;
    }
    const QString& characters = event.characters;
    if (characters.isEmpty()) return false;
    // The first Unicode scalar: Return, Delete and Esc arrive as control characters.
    const char32_t first = characters.front().isHighSurrogate() && characters.size() > 1
                               ? QChar::surrogateToUcs4(characters.at(0), characters.at(1))
                               : characters.front().unicode();
    if (QChar::category(first) == QChar::Other_Control) return false;
    if (switchToTyping) switchToTyping(characters);
    return true;
}

bool AssistantInputCoordinator::handle(const os::InputEvent& event) {
    // Copies: switching to typing may replace both.
    const std::function<bool()> intercept = shouldInterceptKeys;
    const std::function<void(const QString&)> switchToTyping = onSwitchToTyping;
    return interceptKey(event, intercept, switchToTyping);
}

void AssistantInputCoordinator::installVoiceKeyInterceptor() {
    removeVoiceKeyMonitors();
    const std::weak_ptr<AssistantInputCoordinator*> alive = _alive;
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    // The panel's keyboard tap comes and goes with the take, and the monitors still see the keys it
    // takes: they act only while there is none, so no key is handled twice.
    const auto tapActive = [](AssistantInputCoordinator& self) {
        return self.panelKeyTapEnabled && self.panelKeyTapEnabled();
    };
    // Another application's keys can only be watched; ours are consumed when they switch.
    if (auto global = _eventTap.addGlobalMonitor(keyDowns, [alive, tapActive](const os::InputEvent& event) {
            if (const auto self = alive.lock(); self && !tapActive(**self)) (*self)->handle(event);
        }))
        _voiceKeyMonitors.push_back(std::move(global));
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive, tapActive](const os::InputEvent& event) {
            const auto self = alive.lock();
            return !(self && !tapActive(**self) && (*self)->handle(event));
        }))
        _voiceKeyMonitors.push_back(std::move(local));
}

void AssistantInputCoordinator::removeVoiceKeyMonitors() { _voiceKeyMonitors.clear(); }

bool AssistantInputCoordinator::preferTypingForFreeTalk() const {
    return _defaults.stringValue(AssistantPreferenceStore::lastInputModeKey) == QStringLiteral("typing");
}

}  // namespace tamvo::capture
