#include "archive/safe_zip_extractor.h"

#include "archive/zip_preflight.h"
#include "core/off_thread.h"
#include "core/release_tools.h"
#include "core/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace tamvo::update {

std::optional<int64_t> SafeZipExtractor::freeBytesAt(const QString& path) {
    QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The destination itself is made later; its nearest existing parent tells the file system.
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) return std::nullopt;
        folder = parent;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return std::nullopt;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

QCoro::Task<void> SafeZipExtractor::preflight(QString file, bool rejectSymlinks) const {
    QCoro::Task<void> work = preflightZipArchive(file, maximumEntryBytes, maximumTotalBytes, rejectSymlinks);
    co_await std::move(work);
}

QCoro::Task<void> SafeZipExtractor::extract(QString zipFile, QString destination, QString platform) const {
    const SafeZipExtractor extractor = *this;
    QCoro::Task<void> work = runOffThread([extractor, zipFile, destination, platform] {
        extractor.extractNow(zipFile, destination, platform);
    });
    co_await std::move(work);
}

void SafeZipExtractor::checkUnpackedSize(const QString& zipFile, const QString& destination) const {
    const std::vector<ZipCentralEntry> entries = preflightZipArchiveNow(zipFile, maximumEntryBytes, maximumTotalBytes, true);
    int64_t unpacked = 0;
    for (const ZipCentralEntry& entry : entries) unpacked += entry.uncompressedSize;
    const int64_t packed = QFileInfo(zipFile).size();
    if (unpacked > std::max(packed * maximumExpansionRatio, expansionFloorBytes)) {
        throw FormatException(QStringLiteral("ZIP entries unpack to %1 bytes, more than %2 times the archive's %3 bytes.")
                                  .arg(unpacked)
                                  .arg(maximumExpansionRatio)
                                  .arg(packed));
    }
    const std::optional<int64_t> free = _freeSpace ? _freeSpace(destination) : freeBytesAt(destination);
    if (free && unpacked > *free) throw InsufficientDiskSpaceException(destination, unpacked, *free);
}

void SafeZipExtractor::extractNow(const QString& zipFile, const QString& destination, const QString& platform) const {
    if (platform.isEmpty() || platform == QLatin1String("macos")) {
        throw UnsupportedOperationError(QStringLiteral("macOS app zips must be extracted with /usr/bin/ditto."));
    }
    checkUnpackedSize(zipFile, destination);
    releaseTools().extractZip(zipFile, destination, maximumEntryBytes, maximumTotalBytes);
}

}  // namespace tamvo::update
