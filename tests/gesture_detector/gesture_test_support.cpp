#include "gesture_test_support.h"

namespace tamvo::test {

CaptureLogLines* CaptureLogLines::s_current = nullptr;

CaptureLogLines::CaptureLogLines() {
    s_current = this;
    _previous = qInstallMessageHandler(&CaptureLogLines::collect);
}

CaptureLogLines::~CaptureLogLines() {
    qInstallMessageHandler(_previous);
    s_current = nullptr;
}

void CaptureLogLines::collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!s_current) return;
    std::lock_guard guard(s_current->_lock);
    s_current->_lines << message;
}

QStringList CaptureLogLines::lines() const {
    std::lock_guard guard(_lock);
    return _lines;
}

QStringList CaptureLogLines::startingWith(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines()) {
        if (line.startsWith(prefix)) found << line;
    }
    return found;
}

namespace test_gesture_test_support {

// Clears the handler it guards when destroyed, as removing a monitor does.
template <typename Handler>
class SlotHandle final : public os::ActiveEventTap {
public:
    explicit SlotHandle(std::shared_ptr<Handler> slot) : _slot(std::move(slot)) {}
    ~SlotHandle() override { *_slot = nullptr; }
    void setEnabled(bool enabled) override { _enabled = enabled; }
    bool isEnabled() const override { return _enabled; }

private:
    std::shared_ptr<Handler> _slot;
    bool _enabled = true;
};

}  // namespace test_gesture_test_support

using test_gesture_test_support::SlotHandle;

std::unique_ptr<os::EventMonitor> ScriptedInputSources::addGlobalMonitor(os::EventMask, GlobalHandler handler) {
    *_global = std::move(handler);
    return std::make_unique<SlotHandle<GlobalHandler>>(_global);
}

std::unique_ptr<os::EventMonitor> ScriptedInputSources::addLocalMonitor(os::EventMask, LocalHandler handler) {
    *_local = std::move(handler);
    return std::make_unique<SlotHandle<LocalHandler>>(_local);
}

os::TapCreation ScriptedInputSources::createTap(os::TapLocation, os::EventMask, bool, TapHandler handler, os::TapHandlerThread) {
    *_tap = std::move(handler);
    return os::TapCreation{std::make_unique<SlotHandle<TapHandler>>(_tap), std::nullopt};
}

void ScriptedInputSources::toTap(const os::InputEvent& event) {
    if (const TapHandler handler = *_tap) handler(event);
}

void ScriptedInputSources::toGlobal(const os::InputEvent& event) {
    if (const GlobalHandler handler = *_global) handler(event);
}

void ScriptedInputSources::toLocal(const os::InputEvent& event) {
    if (const LocalHandler handler = *_local) handler(event);
}

os::InputEvent flagsEvent(quint64 flags) {
    os::InputEvent event;
    event.type = os::InputEventType::flagsChanged;
    event.flags = flags;
    return event;
}

os::InputEvent keyEvent(os::InputEventType type, quint16 keyCode, const QString& characters, bool isRepeat) {
    os::InputEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.characters = characters;
    event.charactersIgnoringModifiers = characters;
    event.isRepeat = isRepeat;
    return event;
}

}  // namespace tamvo::test
