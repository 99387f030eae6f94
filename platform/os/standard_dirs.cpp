#include "os/standard_dirs.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcDirs, "tamvo.os.dirs")

const QString kAppFolder = QStringLiteral("TamvoAssistant");

// HOME, or the working directory when it is not set (Qt would answer the file system's root).
QString homeOrWorkingDir() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QStringLiteral(".") : home;
}

// An XDG variable counts only when it holds an absolute path; relative ones are to be ignored.
QString xdgBase(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    const QString home = homeOrWorkingDir();
    // Kept as "./…" without a home, so that it reads as the working directory's.
    if (home == QLatin1String(".")) return QStringLiteral("./") + QDir::cleanPath(fallbackUnderHome);
    return QDir::cleanPath(home + QLatin1Char('/') + fallbackUnderHome);
}

// A folder we keep private must be a real folder (not a link), ours, and closed to others.
bool isPrivateFolderOfOurs(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) {
        qCWarning(lcDirs) << "cannot inspect private folder" << path << std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        qCWarning(lcDirs) << "private folder is not a directory" << path;
        return false;
    }
    if (st.st_uid != geteuid()) {
        qCWarning(lcDirs) << "private folder belongs to another user" << path;
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        qCWarning(lcDirs) << "private folder is open to other users" << path
                          << QString::number(st.st_mode & 0777, 8);
        return false;
    }
    return true;
}

// Makes `base` a private folder of ours (mode 0700), or finds it one; empty when it is not.
QString privateFolder(const QString& base) {
    const QByteArray path = QFile::encodeName(base);
    if (mkdir(path.constData(), 0700) == 0) {
        // The umask may have taken more than we asked for; the folder is ours to fix.
        if (chmod(path.constData(), 0700) != 0) {
            qCWarning(lcDirs) << "cannot set mode of private folder" << base << std::strerror(errno);
            return {};
        }
        return base;
    }
    if (errno != EEXIST) {
        qCWarning(lcDirs) << "cannot create private folder" << base << std::strerror(errno);
        return {};
    }
    return isPrivateFolderOfOurs(path) ? base : QString();
}

}  // namespace

QString StandardDirs::logDir() {
    return xdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') + kAppFolder;
}

QString StandardDirs::dataHome() { return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString StandardDirs::appSupportDir() {
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kAppFolder;
}

QString StandardDirs::configDir() {
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + kAppFolder;
}

QString StandardDirs::documentsDir() {
    const QString fromEnv = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return QDir::cleanPath(fromEnv);
    // Reads user-dirs.dirs, and falls back to ~/Documents.
    const QString located = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return located.isEmpty() ? homeOrWorkingDir() + QStringLiteral("/Documents") : located;
}

QString StandardDirs::privateTempDir() {
    QString base;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
        base = QDir::cleanPath(runtime) + QLatin1Char('/') + kAppFolder;
    } else {
        // The shared temp folder: the user id in the name, and ownership checked below, since
        // anyone could have created the name first.
        base = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + kAppFolder + QLatin1Char('-') +
               QString::number(geteuid());
    }
    return privateFolder(base);
}

QString StandardDirs::updateStagingDir() {
    const QString app = xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")) + QLatin1Char('/') + kAppFolder;
    if (!ensureDir(app)) return {};
    return privateFolder(app + QStringLiteral("/updates"));
}

bool StandardDirs::ensureDir(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    if (info.isDir()) return true;
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcDirs) << "cannot create folder" << info.absolutePath();
        return false;
    }
    const QByteArray encoded = QFile::encodeName(clean);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcDirs) << "cannot create folder" << clean << std::strerror(errno);
        return false;
    }
    return QFileInfo(clean).isDir();
}

}  // namespace tamvo::os
