#include "desktop_entry.h"

#include "capture_log.h"

#include "os/process_runner.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace tamvo {

namespace {

const QString kResourceFolder = QStringLiteral(":/desktop/");
const QByteArray kExecLine = QByteArrayLiteral("Exec=TamvoAssistant %u");
constexpr Millis kRegisterTimeout{10000};

QByteArray resource(const QString& name) {
    QFile file(kResourceFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the file was written; an equal file is left alone.
bool writeIfDifferent(const QString& path, const QByteArray& bytes) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return false;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    if (!file.commit()) return false;
    // Read by the desktop's launchers and URL openers, which need nothing more.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    return true;
}

}  // namespace

void DesktopEntry::applyIdentity() { QGuiApplication::setDesktopFileName(id); }

QString DesktopEntry::execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    static const QString escapedInQuotes = QStringLiteral("\"`$\\");
    QString text = argument;
    // A lone "%" would read as a field code.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool quote = std::any_of(text.begin(), text.end(), [](QChar c) { return reserved.contains(c); });
    QString out;
    if (quote) {
        out += QLatin1Char('"');
        for (const QChar c : text) {
            if (escapedInQuotes.contains(c)) out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = text;
    }
    // The file's own string escapes come on top: each backslash is written twice.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

std::optional<QByteArray> DesktopEntry::contents(const QStringList& command) {
    if (command.isEmpty() || !QDir::isAbsolutePath(command.first())) return std::nullopt;
    const auto control = [](const QString& part) {
        return std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    };
    if (std::any_of(command.begin(), command.end(), control)) return std::nullopt;
    QByteArray text = resource(id + QStringLiteral(".desktop"));
    if (!text.contains(kExecLine)) return std::nullopt;
    // The user's copy names this very program, which need not be on the PATH.
    QStringList written;
    for (const QString& part : command) written << execArgument(part);
    text.replace(kExecLine, "Exec=" + written.join(QLatin1Char(' ')).toUtf8() + " %u");
    return text;
}

QByteArray DesktopEntry::icon() { return resource(id + QStringLiteral(".svg")); }

QString DesktopEntry::desktopFilePath() {
    return os::StandardDirs::dataHome() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
}

QString DesktopEntry::iconPath() {
    return os::StandardDirs::dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg");
}

bool DesktopEntry::installFiles(const QStringList& command) {
    const std::optional<QByteArray> entry = contents(command);
    if (!entry) {
        CaptureLog::warn(QStringLiteral("app"), QStringLiteral("desktop-entry-skipped"));
        return false;
    }
    const bool iconWritten = writeIfDifferent(iconPath(), icon());
    const bool entryWritten = writeIfDifferent(desktopFilePath(), *entry);
    return iconWritten || entryWritten;
}

QCoro::Task<bool> DesktopEntry::registerScheme(os::ProcessRunner& runner) {
    QString program = xdgMime;
    QStringList arguments{QStringLiteral("default"), id + QStringLiteral(".desktop"), schemeMimeType};
    const os::ProcessResult result = co_await runner.run(std::move(program), std::move(arguments), kRegisterTimeout);
    CaptureLog::write(CaptureLog::line(result.succeeded() ? QStringLiteral("I") : QStringLiteral("W"), QStringLiteral("app"),
                                       QStringLiteral("scheme-registered"),
                                       {{QStringLiteral("ok"), result.succeeded()},
                                        {QStringLiteral("status"), static_cast<int64_t>(result.exitCode)}}));
    co_return result.succeeded();
}

QCoro::Task<void> DesktopEntry::installForUser(os::ProcessRunner& runner, QStringList command) {
    if (!installFiles(command)) co_return;
    CaptureLog::info(QStringLiteral("app"), QStringLiteral("desktop-entry-installed"),
                     {{QStringLiteral("path"), desktopFilePath()}});
    co_await registerScheme(runner);
}

}  // namespace tamvo
