#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo::os {
class ProcessRunner;
}

namespace tamvo {

// The app's identity on the desktop: its desktop file (which names it, its icon, and makes it the
// handler of "tamvo:" URLs) and that file's name, which stands in for a bundle identifier (the
// keychain service, the "bundle" fields of the log). The files are installed for the user on the
// first start, and again when the app has moved.
class DesktopEntry {
public:
    DesktopEntry() = delete;

    // The desktop file's name without ".desktop", and the icon's name.
    static inline const QString id = QStringLiteral("com.tamvolabs.tamvo");
    static inline const QString schemeMimeType = QStringLiteral("x-scheme-handler/tamvo");
    static inline const QString xdgMime = QStringLiteral("/usr/bin/xdg-mime");

    // Sets the application's desktop file name; before anything reads it.
    static void applyIdentity();

    // The desktop file that starts the app with `command` (a program's absolute path and its
    // arguments), or nothing when a part cannot be written into one (a relative program, control
    // characters).
    static std::optional<QByteArray> contents(const QStringList& command);
    static std::optional<QByteArray> contents(const QString& executable) { return contents(QStringList{executable}); }
    // One argument of an Exec line, quoted and escaped as the desktop entry format asks.
    static QString execArgument(const QString& argument);
    static QByteArray icon();

    // In the user's XDG data folder.
    static QString desktopFilePath();
    static QString iconPath();

    // Writes the desktop file and the icon where they are missing or differ; true when one was
    // written. Nothing is written for a command that cannot be written in a desktop file.
    static bool installFiles(const QStringList& command);
    static bool installFiles(const QString& executable) { return installFiles(QStringList{executable}); }
    // Makes the desktop file the user's default handler of "tamvo:" URLs; true on success.
    static QCoro::Task<bool> registerScheme(os::ProcessRunner& runner);
    // Both, the second only when the files were new or changed.
    static QCoro::Task<void> installForUser(os::ProcessRunner& runner, QStringList command);
    static QCoro::Task<void> installForUser(os::ProcessRunner& runner, QString executable) {
        return installForUser(runner, QStringList{std::move(executable)});
    }
};

}  // namespace tamvo
