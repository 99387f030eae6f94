#include "os/private_files.h"

#include "os/standard_dirs.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcPrivate, "tamvo.os.private")

constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

QString PrivateFiles::dataFolder(const QString& name) {
    const QString base = StandardDirs::appSupportDir();
    if (!StandardDirs::ensureDir(base)) return {};
    const QString path = base + QLatin1Char('/') + name;
    const QByteArray encoded = QFile::encodeName(path);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcPrivate) << "cannot create folder" << path << std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        qCWarning(lcPrivate) << "not a folder of ours" << path;
        return {};
    }
    // The umask, or an older folder, may leave it open to others: it is ours to close.
    if ((st.st_mode & 0777) != 0700 && chmod(encoded.constData(), 0700) != 0) {
        qCWarning(lcPrivate) << "cannot set the mode of" << path << std::strerror(errno);
        return {};
    }
    return path;
}

bool PrivateFiles::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(kFileMode);
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit() && QFile::setPermissions(path, kFileMode) && syncFolder(QFileInfo(path).absolutePath());
}

bool PrivateFiles::syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace tamvo::os
