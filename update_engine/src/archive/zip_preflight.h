#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <vector>

namespace tamvo::update {

inline constexpr int64_t kZipMaximumEntries = 100000;

// One central-directory entry as the preflight read and checked it.
struct ZipCentralEntry {
    QByteArray nameBytes;  // as stored
    QString name;  // UTF-8 when flag bit 11 is set, else Latin-1
    int64_t uncompressedSize = 0;
    int64_t compressedSize = 0;
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t compressionMethod = 0;
    uint32_t externalAttributes = 0;
};

// Reads the archive's own bytes, without a ZIP decoder, and refuses it (FormatException) unless its
// structure is unambiguous and within the limits: one end record that ends the file, a central
// directory that fills its range exactly, local headers and data descriptors that agree with it,
// consistent ZIP64 records, one disk, at most 100,000 entries, sizes within the limits, safe names
// and, when asked, no symbolic links. Reads metadata only, off the event loop's thread.
QCoro::Task<void> preflightZipArchive(QString file, int64_t maximumEntryBytes, int64_t maximumTotalBytes,
                                      bool rejectSymlinks = false);

// The same, synchronously, answering the checked entries in central-directory order.
std::vector<ZipCentralEntry> preflightZipArchiveNow(const QString& file, int64_t maximumEntryBytes,
                                                    int64_t maximumTotalBytes, bool rejectSymlinks);

// Backslashes become "/", empty and "." segments go; "..", a leading "/" or a drive letter make the
// name unsafe (FormatException "Unsafe update path: " + name). The result may be empty.
QString normalizeArchivePath(const QString& name);

}  // namespace tamvo::update
