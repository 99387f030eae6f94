#include "os/fake/fake_event_tap.h"

#include <array>
#include <iterator>
#include <vector>

namespace tamvo::os {

namespace {

enum class Kind { global, local, tap };

struct ModifierKey {
    quint64 flag;
    quint16 keyCode;
};

constexpr std::array<ModifierKey, 5> modifierKeys{{
    {EventFlags::command, 55},
    {EventFlags::shift, 56},
    {EventFlags::option, 58},
    {EventFlags::control, 59},
    {EventFlags::secondaryFn, 63},
}};

bool inMask(EventMask mask, InputEventType type) { return (mask & eventMaskOf(type)) != 0; }

bool grabs(const TapGrab& grab, const InputEvent& event) {
    switch (event.type) {
    case InputEventType::keyDown:
    case InputEventType::keyUp: return grab.keyCodes.contains(event.keyCode);
    case InputEventType::scrollWheel: return grab.scrollWheel;
    default: return false;
    }
}

}  // namespace

struct FakeEventTap::Registry {
    struct Entry {
        Kind kind;
        EventMask mask;
        bool listenOnly = false;
        bool enabled = true;
        GlobalHandler global;
        LocalHandler local;
        TapHandler tap;
        // Set for a grabbing tap, which sees only what it grabs.
        std::optional<TapGrab> grab;
        TapHandlerThread thread = TapHandlerThread::main;
    };
    quint64 nextId = 1;
    // Ordered by id, so by creation.
    std::map<quint64, Entry> entries;

    int count(Kind kind) const {
        int n = 0;
        for (const auto& [id, entry] : entries) n += entry.kind == kind ? 1 : 0;
        return n;
    }
    // Ids of one kind, taken before dispatch so handlers may add or remove monitors.
    std::vector<quint64> ids(Kind kind) const {
        std::vector<quint64> result;
        for (const auto& [id, entry] : entries) {
            if (entry.kind == kind) result.push_back(id);
        }
        return result;
    }
};

namespace {

class Handle : public ActiveEventTap {
public:
    Handle(std::weak_ptr<FakeEventTap::Registry> registry, quint64 id) : _registry(std::move(registry)), _id(id) {}
    ~Handle() override {
        if (auto registry = _registry.lock()) registry->entries.erase(_id);
    }
    void setEnabled(bool enabled) override {
        if (auto registry = _registry.lock()) {
            if (auto entry = registry->entries.find(_id); entry != registry->entries.end()) entry->second.enabled = enabled;
        }
    }
    bool isEnabled() const override {
        if (auto registry = _registry.lock()) {
            if (auto entry = registry->entries.find(_id); entry != registry->entries.end()) return entry->second.enabled;
        }
        return false;
    }

private:
    std::weak_ptr<FakeEventTap::Registry> _registry;
    quint64 _id;
};

}  // namespace

FakeEventTap::FakeEventTap() : _registry(std::make_shared<Registry>()) {}

FakeEventTap::~FakeEventTap() = default;

std::unique_ptr<EventMonitor> FakeEventTap::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    const quint64 id = _registry->nextId++;
    _registry->entries[id] = Registry::Entry{Kind::global, mask, true, true, std::move(handler), {}, {}, std::nullopt};
    return std::make_unique<Handle>(_registry, id);
}

std::unique_ptr<EventMonitor> FakeEventTap::addLocalMonitor(EventMask mask, LocalHandler handler) {
    const quint64 id = _registry->nextId++;
    _registry->entries[id] = Registry::Entry{Kind::local, mask, false, true, {}, std::move(handler), {}, std::nullopt};
    return std::make_unique<Handle>(_registry, id);
}

TapCreation FakeEventTap::createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler,
                                   TapHandlerThread thread) {
    if (const auto failure = _tapFailures.find(location); failure != _tapFailures.end())
        return TapCreation{nullptr, failure->second};
    const quint64 id = _registry->nextId++;
    _registry->entries[id] =
        Registry::Entry{Kind::tap, mask, listenOnly, true, {}, {}, std::move(handler), std::nullopt, thread};
    return TapCreation{std::make_unique<Handle>(_registry, id), std::nullopt};
}

TapCreation FakeEventTap::createGrabbingTap(TapLocation location, EventMask mask, const TapGrab& grab, TapHandler handler,
                                           TapHandlerThread thread) {
    if (_grabFailure) return TapCreation{nullptr, _grabFailure};
    TapCreation created = createTap(location, mask, false, std::move(handler), thread);
    if (created.tap) std::prev(_registry->entries.end())->second.grab = grab;
    return created;
}

void FakeEventTap::failGrabs(std::optional<EventTapError> error) { _grabFailure = std::move(error); }

quint64 FakeEventTap::currentModifierFlags() const { return _flags; }

quint32 FakeEventTap::pressedMouseButtons() const { return _buttons; }

QPointF FakeEventTap::mouseLocation() const { return _mouse; }

std::optional<EventTapError> FakeEventTap::postKeyStroke(quint16 keyCode, quint64 flags, std::optional<qint64> targetPid) {
    if (_postFailure) return _postFailure;
    _posts.append(PostedKeyStroke{keyCode, flags, targetPid});
    if (_postHook) _postHook(_posts.back());
    return std::nullopt;
}

bool FakeEventTap::inject(const InputEvent& event, Destination destination) {
    if (event.type == InputEventType::flagsChanged) _flags = event.flags;
    if (event.type == InputEventType::leftMouseDown) _buttons |= 1u;
    if (event.type == InputEventType::leftMouseUp) _buttons &= ~1u;
    if (event.type == InputEventType::leftMouseDown || event.type == InputEventType::leftMouseUp ||
        event.type == InputEventType::scrollWheel)
        _mouse = event.location;

    // Keep the registry alive even if a handler destroys this fake's last monitor.
    const std::shared_ptr<Registry> registry = _registry;
    const auto entry = [&registry](quint64 id) -> Registry::Entry* {
        const auto found = registry->entries.find(id);
        return found == registry->entries.end() ? nullptr : &found->second;
    };

    for (const quint64 id : registry->ids(Kind::tap)) {
        Registry::Entry* tap = entry(id);
        if (!tap || !tap->enabled || !inMask(tap->mask, event.type)) continue;
        if (_tapsHeldBack && !tap->listenOnly) continue;
        if (tap->grab && !grabs(*tap->grab, event)) continue;
        const TapHandler handler = tap->tap;
        const bool listenOnly = tap->listenOnly;
        if (handler(event) == TapVerdict::consume && !listenOnly) return false;
    }
    if (destination == Destination::otherApplication) {
        for (const quint64 id : registry->ids(Kind::global)) {
            Registry::Entry* monitor = entry(id);
            if (!monitor || !inMask(monitor->mask, event.type)) continue;
            const GlobalHandler handler = monitor->global;
            handler(event);
        }
        return true;
    }
    for (const quint64 id : registry->ids(Kind::local)) {
        Registry::Entry* monitor = entry(id);
        if (!monitor || !inMask(monitor->mask, event.type)) continue;
        const LocalHandler handler = monitor->local;
        if (!handler(event)) return false;
    }
    return true;
}

void FakeEventTap::setModifiers(quint64 flags, Destination destination) {
    for (const ModifierKey& key : modifierKeys) {
        const bool isDown = (_flags & key.flag) != 0;
        const bool wantDown = (flags & key.flag) != 0;
        if (isDown == wantDown) continue;
        InputEvent event;
        event.type = InputEventType::flagsChanged;
        event.keyCode = key.keyCode;
        event.flags = wantDown ? (_flags | key.flag) : (_flags & ~key.flag);
        event.serverTime = _serverTime;
        inject(event, destination);
    }
}

bool FakeEventTap::pressChord(quint16 keyCode, quint64 flags, Destination destination, const QString& characters) {
    setModifiers(flags, destination);
    InputEvent down;
    down.type = InputEventType::keyDown;
    down.keyCode = keyCode;
    down.flags = _flags;
    down.characters = characters;
    down.charactersIgnoringModifiers = characters;
    const bool delivered = inject(down, destination);
    InputEvent up = down;
    up.type = InputEventType::keyUp;
    inject(up, destination);
    setModifiers(0, destination);
    return delivered;
}

void FakeEventTap::disableTaps(InputEventType reason) {
    const std::shared_ptr<Registry> registry = _registry;
    for (const quint64 id : registry->ids(Kind::tap)) {
        const auto found = registry->entries.find(id);
        if (found == registry->entries.end()) continue;
        found->second.enabled = false;
        const TapHandler handler = found->second.tap;
        InputEvent event;
        event.type = reason;
        handler(event);
    }
}

void FakeEventTap::setMouseLocation(QPointF location) { _mouse = location; }

void FakeEventTap::setPressedMouseButtons(quint32 buttons) { _buttons = buttons; }

void FakeEventTap::failTapCreation(TapLocation location, std::optional<EventTapError> error) {
    if (error)
        _tapFailures[location] = *error;
    else
        _tapFailures.erase(location);
}

void FakeEventTap::failPosts(std::optional<EventTapError> error) { _postFailure = std::move(error); }

void FakeEventTap::setPostHook(std::function<void(const PostedKeyStroke&)> hook) { _postHook = std::move(hook); }

int FakeEventTap::globalMonitorCount() const { return _registry->count(Kind::global); }

int FakeEventTap::localMonitorCount() const { return _registry->count(Kind::local); }

int FakeEventTap::tapCount() const { return _registry->count(Kind::tap); }

QList<TapHandlerThread> FakeEventTap::activeTapThreads() const {
    QList<TapHandlerThread> result;
    for (const auto& [id, entry] : _registry->entries) {
        if (entry.kind == Kind::tap && !entry.listenOnly) result.append(entry.thread);
    }
    return result;
}

QList<TapGrab> FakeEventTap::tapGrabs() const {
    QList<TapGrab> result;
    for (const auto& [id, entry] : _registry->entries) {
        if (entry.kind == Kind::tap && entry.grab) result.append(*entry.grab);
    }
    return result;
}

}  // namespace tamvo::os
