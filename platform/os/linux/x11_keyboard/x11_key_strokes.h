#pragma once

#include <QString>
#include <QStringList>

namespace tamvo::os::x11 {

// Window classes (either part of WM_CLASS, compared without case) of terminal emulators, where
// Ctrl+C interrupts and copy and paste are Ctrl+Shift+C and Ctrl+Shift+V.
const QStringList& terminalWindowClasses();
bool isTerminalWindowClass(const QString& instance, const QString& className);

// A keystroke in the system's terms: a virtual key code and event flags, Command standing for
// the Super key.
struct KeyStroke {
    quint16 keyCode = 0;
    quint64 flags = 0;
    bool operator==(const KeyStroke&) const = default;
};

// What to type on X11 for the system's keystroke: Command-C and Command-V become the desktop's
// copy and paste (Ctrl+C / Ctrl+V, with Shift in a terminal); everything else is sent as asked.
KeyStroke platformKeyStroke(quint16 keyCode, quint64 flags, bool terminal);

}  // namespace tamvo::os::x11
