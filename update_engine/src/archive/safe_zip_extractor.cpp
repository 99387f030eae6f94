#include "archive/safe_zip_extractor.h"

#include "archive/zip_preflight.h"
#include "core/off_thread.h"
#include "core/release_tools.h"
#include "core/update_errors.h"

namespace tamvo::update {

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

void SafeZipExtractor::extractNow(const QString& zipFile, const QString& destination, const QString& platform) const {
    if (platform.isEmpty() || platform == QLatin1String("macos")) {
        throw UnsupportedOperationError(QStringLiteral("macOS app zips must be extracted with /usr/bin/ditto."));
    }
    releaseTools().extractZip(zipFile, destination, maximumEntryBytes, maximumTotalBytes);
}

}  // namespace tamvo::update
