#pragma once

#include "os/hot_key_registry.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

union _XEvent;

namespace tamvo::os::x11 {

class X11Connection;

// System-wide hot keys through XGrabKey on the root window. Each chord is grabbed once for every
// combination of the lock modifiers (Caps, Num, Scroll Lock), so it works whichever is on.
class X11HotKeyRegistry final : public HotKeyRegistry {
    Q_OBJECT
public:
    X11HotKeyRegistry();
    ~X11HotKeyRegistry() override;

    std::optional<HotKeyError> registerHotKey(quint32 id, quint32 keyCode, quint32 carbonModifiers) override;
    void unregisterHotKey(quint32 id) override;
    void unregisterAll() override;

    bool isAvailable() const;
    // Why hot keys are unavailable; empty when they are available.
    QString unavailableReason() const;

private:
    struct Grab {
        quint32 keyCode = 0;
        quint32 carbonModifiers = 0;
        unsigned int x11Keycode = 0;
        unsigned int x11Modifiers = 0;
    };

    // The connection (shared with the other main-thread facilities), opened on the first call;
    // nullptr when the server cannot be reached.
    X11Connection* connection() const;
    unsigned int x11ModifiersFor(quint32 carbonModifiers) const;
    std::vector<unsigned int> lockVariants() const;
    void ungrab(const Grab& grab);
    void onEvent(_XEvent& event);

    mutable bool _connectTried = false;
    mutable std::shared_ptr<X11Connection> _connection;
    mutable int _handlerId = 0;
    mutable QString _unavailableReason;
    mutable unsigned int _superMask = 0;
    mutable unsigned int _altMask = 0;
    mutable unsigned int _numLockMask = 0;
    mutable unsigned int _scrollLockMask = 0;
    std::map<quint32, Grab> _grabs;
    std::set<quint32> _held;
};

}  // namespace tamvo::os::x11
