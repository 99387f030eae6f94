#include "os/linux/x11_keyboard/x11_event_tap.h"

#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_local_key_filter.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tamvo::os::x11 {

namespace {

Q_LOGGING_CATEGORY(eventTapLog, "tamvo.os.eventtap", QtInfoMsg)

enum class Kind { global, local };

bool inMask(EventMask mask, InputEventType type) { return (mask & eventMaskOf(type)) != 0; }

}  // namespace

struct X11EventTap::Monitors {
    struct Entry {
        Kind kind;
        EventMask mask;
        GlobalHandler global;
        LocalHandler local;
    };
    quint64 nextId = 1;
    std::map<quint64, Entry> entries;
    std::function<void()> changed;

    int count(Kind kind) const {
        int n = 0;
        for (const auto& [id, entry] : entries) n += entry.kind == kind ? 1 : 0;
        return n;
    }
};

namespace {

class MonitorHandle : public EventMonitor {
public:
    MonitorHandle(std::weak_ptr<X11EventTap::Monitors> monitors, quint64 id) : _monitors(std::move(monitors)), _id(id) {}
    ~MonitorHandle() override {
        if (const auto monitors = _monitors.lock()) {
            monitors->entries.erase(_id);
            if (monitors->changed) monitors->changed();
        }
    }

private:
    std::weak_ptr<X11EventTap::Monitors> _monitors;
    quint64 _id;
};

}  // namespace

X11EventTap::X11EventTap() : _monitors(std::make_shared<Monitors>()) {
    _connection = X11Connection::open(&_unavailableReason);
    if (_connection) {
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(_connection->display(), "XInputExtension", &_xiOpcode, &event, &error) ||
            XIQueryVersion(_connection->display(), &major, &minor) != Success) {
            _unavailableReason = QStringLiteral("the X server lacks XInput 2.2");
            _connection.reset();
        }
    }
    if (!_connection) {
        qCWarning(eventTapLog).noquote() << "key monitoring unavailable:" << _unavailableReason;
        return;
    }
    _connection->setEventHandler([this](XEvent& event) { onEvent(event); });
    _monitors->changed = [this] { updateSelection(); };
}

X11EventTap::~X11EventTap() {
    _monitors->changed = nullptr;
    _localFilter.reset();
    if (_connection) selectRawEvents(false);
}

std::unique_ptr<EventMonitor> X11EventTap::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::global, mask, std::move(handler), {}};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

std::unique_ptr<EventMonitor> X11EventTap::addLocalMonitor(EventMask mask, LocalHandler handler) {
    if (!_connection) return nullptr;
    const quint64 id = _monitors->nextId++;
    _monitors->entries[id] = Monitors::Entry{Kind::local, mask, {}, std::move(handler)};
    updateSelection();
    return std::make_unique<MonitorHandle>(_monitors, id);
}

TapCreation X11EventTap::createTap(TapLocation, EventMask, bool, TapHandler) {
    return TapCreation{nullptr, EventTapError{EventTapError::Code::unavailable,
                                              QStringLiteral("Active taps are not provided by the X11 key monitor.")}};
}

quint64 X11EventTap::currentModifierFlags() const { return _translator.currentFlags(); }

quint32 X11EventTap::pressedMouseButtons() const {
    if (!_connection) return 0;
    Display* display = _connection->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state)) return 0;
    quint32 buttons = 0;
    if (state & Button1Mask) buttons |= 1u;
    if (state & Button3Mask) buttons |= 2u;
    if (state & Button2Mask) buttons |= 4u;
    return buttons;
}

QPointF X11EventTap::mouseLocation() const {
    if (!_connection) return {};
    Display* display = _connection->display();
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &state)) return {};
    // The system's screen space has its origin at the bottom left of the first screen.
    const QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::primaryScreen()
                                 : nullptr;
    const double height = primary ? primary->geometry().height() : DisplayHeight(display, DefaultScreen(display));
    return QPointF(rootX, height - rootY);
}

std::optional<EventTapError> X11EventTap::postKeyStroke(quint16, quint64, std::optional<qint64>) {
    return EventTapError{EventTapError::Code::unavailable,
                         QStringLiteral("Synthetic keystrokes are not provided by the X11 key monitor.")};
}

void X11EventTap::updateSelection() {
    if (!_connection) return;
    // Nothing is watched while nobody asks: the raw stream sees every keystroke of the session.
    selectRawEvents(_monitors->count(Kind::global) > 0);
    const bool wantLocal = _monitors->count(Kind::local) > 0;
    if (wantLocal && !_localFilter) _localFilter = std::make_unique<LocalKeyFilter>(*this);
    if (!wantLocal) _localFilter.reset();
    if (_monitors->entries.empty()) _translator.reset();
}

void X11EventTap::selectRawEvents(bool enabled) {
    if (enabled == _rawSelected) return;
    Display* display = _connection->display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (enabled) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask;
    // Master devices only: a slave and its master would report every key twice.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Synced, so that keys typed after this call are seen (and none after a removal).
    XSync(display, False);
    _rawSelected = enabled;
    _connection->drain();
}

void X11EventTap::onEvent(XEvent& event) {
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != _xiOpcode) return;
    if (!XGetEventData(_connection->display(), cookie)) return;
    const int type = cookie->evtype;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    const quint32 keycode = raw ? static_cast<quint32>(raw->detail) : 0;
    XFreeEventData(_connection->display(), cookie);
    if (!_rawSelected || keycode == 0 || (type != XI_RawKeyPress && type != XI_RawKeyRelease)) return;
    // Our own windows' keys come through Qt; taking them here too would double every tap.
    if (QGuiApplication::focusWindow()) return;
    const std::optional<InputEvent> translated = _translator.translate(keycode, type == XI_RawKeyPress);
    if (translated) dispatch(*translated, false);
}

bool X11EventTap::dispatch(const InputEvent& event, bool local) {
    // Kept alive and listed up front, so handlers may add or remove monitors while they run.
    const std::shared_ptr<Monitors> monitors = _monitors;
    std::vector<quint64> ids;
    for (const auto& [id, entry] : monitors->entries) {
        if (entry.kind == (local ? Kind::local : Kind::global) && inMask(entry.mask, event.type)) ids.push_back(id);
    }
    for (const quint64 id : ids) {
        const auto found = monitors->entries.find(id);
        if (found == monitors->entries.end()) continue;
        if (local) {
            const LocalHandler handler = found->second.local;
            if (!handler(event)) return false;
        } else {
            const GlobalHandler handler = found->second.global;
            handler(event);
        }
    }
    return true;
}

}  // namespace tamvo::os::x11
