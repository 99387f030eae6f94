#include "os/linux/x11_keyboard/x11_key_strokes.h"

#include "os/event_tap.h"
#include "os/workspace.h"

namespace tamvo::os::x11 {

namespace {
constexpr quint16 keyC = 8;
constexpr quint16 keyV = 9;
}  // namespace

const QStringList& terminalWindowClasses() { return terminalApplicationIdentifiers(); }

bool isTerminalWindowClass(const QString& instance, const QString& className) {
    for (const QString& terminal : terminalWindowClasses()) {
        if ((!instance.isEmpty() && instance.compare(terminal, Qt::CaseInsensitive) == 0) ||
            (!className.isEmpty() && className.compare(terminal, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

KeyStroke platformKeyStroke(quint16 keyCode, quint64 flags, bool terminal) {
    if ((keyCode == keyC || keyCode == keyV) && (flags & EventFlags::command)) {
        flags = (flags & ~EventFlags::command) | EventFlags::control;
        if (terminal) flags |= EventFlags::shift;
    }
    return KeyStroke{keyCode, flags};
}

}  // namespace tamvo::os::x11
