#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>

namespace tamvo::update {

// Unpacks update ZIPs for platforms other than macOS. Every entry is checked before anything is
// written; entries are decoded straight into files created exclusively (never through a link)
// inside a fresh ".mirevo_extract_" folder beside the destination, under a byte budget and never
// past their declared size, and the finished tree is merged into the destination by renames.
class SafeZipExtractor {
public:
    static constexpr int64_t maximumEntries = 100000;
    static constexpr int64_t maximumTotalBytes = 8589934592LL;
    static constexpr int64_t maximumEntryBytes = 4294967296LL;

    QCoro::Task<void> preflight(QString file, bool rejectSymlinks = false) const;
    // Runs off the event loop's thread. Throws FormatException, FileSystemException or
    // UnsupportedOperationError (platform "" and "macos").
    QCoro::Task<void> extract(QString zipFile, QString destination, QString platform) const;

    // The same, synchronously.
    void extractNow(const QString& zipFile, const QString& destination, const QString& platform) const;
};

}  // namespace tamvo::update
