#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tamvo::update {

// Unpacks update ZIPs for platforms other than macOS. Every entry is checked before anything is
// written; entries are decoded straight into files created exclusively (never through a link)
// inside a fresh ".mirevo_extract_" folder beside the destination, under a byte budget and never
// past their declared size, and the finished tree is merged into the destination by renames.
// Before that, an archive that would unpack to far more than its own size, or to more than the
// destination's file system has free, is refused.
class SafeZipExtractor {
public:
    static constexpr int64_t maximumEntries = 100000;
    static constexpr int64_t maximumTotalBytes = 8589934592LL;
    static constexpr int64_t maximumEntryBytes = 4294967296LL;
    // An app folder packs to a third of its size or so; an archive that claims to unpack to more
    // than this many times its own size is a bomb, not a release. Below the floor the ratio does
    // not apply (a small archive of text may pack well and is harmless).
    static constexpr int64_t maximumExpansionRatio = 32;
    static constexpr int64_t expansionFloorBytes = 64LL * 1024 * 1024;

    // The bytes an unprivileged process may still write on the file system that holds `path` (or
    // its nearest existing parent); none when that cannot be told.
    using FreeSpaceProbe = std::function<std::optional<int64_t>(const QString& path)>;
    static std::optional<int64_t> freeBytesAt(const QString& path);

    SafeZipExtractor() = default;
    explicit SafeZipExtractor(FreeSpaceProbe freeSpace) : _freeSpace(std::move(freeSpace)) {}

    QCoro::Task<void> preflight(QString file, bool rejectSymlinks = false) const;
    // Runs off the event loop's thread. Throws FormatException, FileSystemException
    // (InsufficientDiskSpaceException when the destination has no room for it) or
    // UnsupportedOperationError (platform "" and "macos").
    QCoro::Task<void> extract(QString zipFile, QString destination, QString platform) const;

    // The same, synchronously.
    void extractNow(const QString& zipFile, const QString& destination, const QString& platform) const;

    // The size checks alone, from the archive's own directory and before anything is written:
    // FormatException past the expansion ratio, InsufficientDiskSpaceException past the free space.
    void checkUnpackedSize(const QString& zipFile, const QString& destination) const;

private:
    FreeSpaceProbe _freeSpace;
};

}  // namespace tamvo::update
