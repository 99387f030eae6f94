#include "os/workspace.h"

namespace tamvo::os {

Workspace::~Workspace() = default;

bool Workspace::activateApplication(const RunningApplication& application, bool ignoringOtherApps) {
    return activate(application.pid, ignoringOtherApps);
}

std::optional<RunningApplication> Workspace::primarySelectionOwner() const { return std::nullopt; }

const QStringList& terminalApplicationIdentifiers() {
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
        QStringLiteral("aterm"),           QStringLiteral("mrxvt"),
    };
    return classes;
}

bool isTerminalApplication(const QString& applicationIdentifier) {
    const QString id = applicationIdentifier.trimmed();
    return !id.isEmpty() && terminalApplicationIdentifiers().contains(id, Qt::CaseInsensitive);
}

}  // namespace tamvo::os
