#include "os/linux/x11_keyboard/x11_key_strokes.h"

#include "os/event_tap.h"

namespace tamvo::os::x11 {

namespace {
constexpr quint16 keyC = 8;
constexpr quint16 keyV = 9;
}  // namespace

const QStringList& terminalWindowClasses() {
    static const QStringList classes{
        QStringLiteral("xterm"),           QStringLiteral("uxterm"),
        QStringLiteral("rxvt"),            QStringLiteral("urxvt"),
        QStringLiteral("rxvt-unicode"),    QStringLiteral("gnome-terminal-server"),
        QStringLiteral("gnome-terminal"),  QStringLiteral("org.gnome.Console"),
        QStringLiteral("kgx"),             QStringLiteral("org.gnome.Ptyxis"),
        QStringLiteral("ptyxis"),          QStringLiteral("konsole"),
        QStringLiteral("yakuake"),         QStringLiteral("alacritty"),
        QStringLiteral("kitty"),           QStringLiteral("foot"),
        QStringLiteral("footclient"),      QStringLiteral("terminator"),
        QStringLiteral("tilix"),           QStringLiteral("st"),
        QStringLiteral("st-256color"),     QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),   QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),       QStringLiteral("sakura"),
        QStringLiteral("terminology"),     QStringLiteral("tilda"),
        QStringLiteral("guake"),           QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("ghostty"),
        QStringLiteral("com.mitchellh.ghostty"),  QStringLiteral("cool-retro-term"),
        QStringLiteral("deepin-terminal"), QStringLiteral("eterm"),
        QStringLiteral("termite"),         QStringLiteral("contour"),
        QStringLiteral("com.raggesilver.BlackBox"), QStringLiteral("io.elementary.terminal"),
    };
    return classes;
}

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
