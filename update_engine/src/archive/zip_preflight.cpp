#include "archive/zip_preflight.h"

#include "core/off_thread.h"
#include "core/update_errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::update {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64RecordSignature = 0x06064B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kDescriptorSignature = 0x08074B50;
constexpr int64_t kEndWindow = 22 + 65535;

[[noreturn]] void refuse(const char* text) { throw FormatException(QString::fromLatin1(text)); }

uint16_t u16(const QByteArray& b, int at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(const QByteArray& b, int at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }
// 64-bit fields are signed: 2^63 and above read as negative and count as overflows.
int64_t s64(const QByteArray& b, int at) { return int64_t(uint64_t(u32(b, at)) | uint64_t(u32(b, at + 4)) << 32); }

bool addOverflows(int64_t a, int64_t b, int64_t* out) { return __builtin_add_overflow(a, b, out); }

class Reader {
public:
    explicit Reader(const QString& path) : _path(path) {
        _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (_fd < 0) throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), path);
        struct stat info {};
        if (::fstat(_fd, &info) != 0) throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), path);
        _length = info.st_size;
    }
    ~Reader() {
        if (_fd >= 0) ::close(_fd);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int64_t length() const { return _length; }

    QByteArray readAt(int64_t position, int64_t length) const {
        if (position < 0 || length < 0) refuse("ZIP metadata range is invalid.");
        if (length > _length) refuse("ZIP metadata is truncated.");
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        int64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(_fd, bytes.data() + done, size_t(length - done), off_t(position + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), _path);
            }
            if (n == 0) refuse("ZIP metadata is truncated.");
            done += n;
        }
        return bytes;
    }

private:
    QString _path;
    int _fd = -1;
    int64_t _length = 0;
};

struct EndOfCentralDirectory {
    int64_t offset = 0;
    int64_t entryCount = 0;
    int64_t directorySize = 0;
    int64_t directoryOffset = 0;
};

struct DirectoryLocation {
    int64_t entryCount = 0;
    int64_t directorySize = 0;
    int64_t directoryOffset = 0;
    int64_t directoryLimit = 0;
};

struct Zip64Needs {
    bool uncompressed = false;
    bool compressed = false;
    bool offset = false;
    bool disk = false;
    bool any() const { return uncompressed || compressed || offset || disk; }
};

struct Zip64Extra {
    std::optional<int64_t> uncompressedSize;
    std::optional<int64_t> compressedSize;
    std::optional<int64_t> localHeaderOffset;
    std::optional<int64_t> diskNumber;
};

struct LocalRecord {
    int64_t localHeaderOffset = 0;
    uint16_t flags = 0;
    uint16_t compressionMethod = 0;
    uint32_t crc32 = 0;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
    QByteArray nameBytes;
    bool zip64Descriptor = false;
};

EndOfCentralDirectory readEndOfCentralDirectory(const Reader& reader) {
    const int64_t window = std::min(reader.length(), kEndWindow);
    const int64_t windowStart = reader.length() - window;
    const QByteArray bytes = reader.readAt(windowStart, window);
    for (int64_t position = window - 22; position >= 0; --position) {
        if (u32(bytes, int(position)) != kEndSignature) continue;
        if (position + 22 + u16(bytes, int(position) + 20) != window) continue;
        const int at = int(position);
        if (u16(bytes, at + 4) != 0 || u16(bytes, at + 6) != 0 || u16(bytes, at + 8) != u16(bytes, at + 10)) {
            refuse("Multi-disk ZIP archives are unsupported.");
        }
        return {windowStart + position, u16(bytes, at + 10), u32(bytes, at + 12), u32(bytes, at + 16)};
    }
    refuse("ZIP end-of-central-directory is malformed.");
}

DirectoryLocation readDirectoryLocation(const Reader& reader, const EndOfCentralDirectory& end) {
    if (end.entryCount != 0xFFFF && end.directorySize != 0xFFFFFFFF && end.directoryOffset != 0xFFFFFFFF) {
        return {end.entryCount, end.directorySize, end.directoryOffset, end.offset};
    }
    if (end.offset < 20) refuse("ZIP64 locator is missing.");
    const int64_t locatorStart = end.offset - 20;
    const QByteArray locator = reader.readAt(locatorStart, 20);
    if (u32(locator, 0) != kZip64LocatorSignature || u32(locator, 4) != 0 || u32(locator, 16) != 1) {
        refuse("ZIP64 locator is malformed.");
    }
    const int64_t recordOffset = s64(locator, 8);
    int64_t recordEnd = 0;
    if (recordOffset < 0 || addOverflows(recordOffset, 56, &recordEnd) || recordEnd > locatorStart) {
        refuse("ZIP64 directory record range is invalid.");
    }
    const QByteArray record = reader.readAt(recordOffset, 56);
    const int64_t recordSize = s64(record, 4);
    int64_t declaredEnd = 0;
    if (u32(record, 0) != kZip64RecordSignature || recordSize < 44 ||
        addOverflows(recordOffset, recordSize, &declaredEnd) || addOverflows(declaredEnd, 12, &declaredEnd) ||
        declaredEnd > locatorStart || u32(record, 16) != 0 || u32(record, 20) != 0) {
        refuse("ZIP64 directory record is malformed.");
    }
    const int64_t onDisk = s64(record, 24);
    const int64_t total = s64(record, 32);
    if (onDisk != total || total < 0) refuse("ZIP64 entry count is invalid.");
    return {total, s64(record, 40), s64(record, 48), recordOffset};
}

Zip64Extra readZip64Extra(const QByteArray& extra, const Zip64Needs& needs) {
    Zip64Extra out;
    if (!needs.any()) return out;
    int position = 0;
    while (position < extra.size()) {
        if (extra.size() - position < 4) refuse("ZIP extra field is truncated.");
        const int id = u16(extra, position);
        const int size = u16(extra, position + 2);
        if (position + 4 + size > extra.size()) refuse("ZIP extra field length is invalid.");
        if (id == 0x0001) {
            int at = position + 4;
            const int blockEnd = position + 4 + size;
            auto take = [&](int width, const char* missing) -> int64_t {
                if (at + width > blockEnd) refuse(missing);
                const int64_t value = width == 8 ? s64(extra, at) : int64_t(u32(extra, at));
                at += width;
                return value;
            };
            if (needs.uncompressed) out.uncompressedSize = take(8, "ZIP64 uncompressed size is missing.");
            if (needs.compressed) out.compressedSize = take(8, "ZIP64 compressed size is missing.");
            if (needs.offset) out.localHeaderOffset = take(8, "ZIP64 local-header offset is missing.");
            if (needs.disk) out.diskNumber = take(4, "ZIP64 disk number is missing.");
            return out;
        }
        position += 4 + size;
    }
    refuse("Required ZIP64 entry metadata is missing.");
}

QString decodeName(const QByteArray& bytes, uint16_t flags) {
    if (flags & 0x0800) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder.decode(bytes);
        if (decoder.hasError()) throw FormatException(QStringLiteral("ZIP entry name is not valid UTF-8."));
        return name;
    }
    return QString::fromLatin1(bytes);
}

// The format characters that change the order in which text is shown: embeddings, overrides and
// isolates (U+202A-U+202E, U+2066-U+2069) and the directional marks (U+200E, U+200F, U+061C).
// A name with U+202E before "exe.txt" shows as "txt.exe" in a listing.
bool reordersText(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// A NUL ends the name for the file system, and other control characters (line breaks, escapes)
// and the characters that reorder text make a name that reads differently in every log and
// listing. The name is shown with each such character escaped.
void rejectControlCharacters(const QString& name) {
    QString shown;
    bool control = false;
    bool reordering = false;
    for (const QChar c : name) {
        const bool isControl = c.category() == QChar::Other_Control;
        const bool isReordering = reordersText(c.unicode());
        control = control || isControl;
        reordering = reordering || isReordering;
        if (isControl || isReordering) {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    if (control) throw FormatException(QStringLiteral("ZIP entry name contains a control character: ") + shown);
    if (reordering) throw FormatException(QStringLiteral("ZIP entry name contains a character that reorders text: ") + shown);
}

struct DescriptorCandidate {
    uint32_t crc32 = 0;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
};

void validateDataDescriptor(const Reader& reader, const LocalRecord& record, int64_t limit, int64_t start) {
    const int64_t available = limit - start;
    if (available < (record.zip64Descriptor ? 20 : 12)) refuse("ZIP data descriptor is truncated.");
    const int64_t signedLength = record.zip64Descriptor ? 24 : 16;
    const QByteArray bytes = reader.readAt(start, std::min(available, signedLength));
    auto candidateAt = [&](int at) {
        DescriptorCandidate c;
        c.crc32 = u32(bytes, at);
        if (record.zip64Descriptor) {
            c.compressedSize = s64(bytes, at + 4);
            c.uncompressedSize = s64(bytes, at + 12);
        } else {
            c.compressedSize = u32(bytes, at + 4);
            c.uncompressedSize = u32(bytes, at + 8);
        }
        return c;
    };
    const bool hasSignature = u32(bytes, 0) == kDescriptorSignature;
    const bool signedWhole = bytes.size() >= signedLength;
    std::vector<DescriptorCandidate> candidates;
    if (hasSignature && signedWhole) candidates.push_back(candidateAt(4));
    candidates.push_back(candidateAt(0));
    bool negative = false;
    for (const auto& c : candidates) {
        if (c.compressedSize < 0 || c.uncompressedSize < 0) {
            negative = true;
            continue;
        }
        if (c.crc32 == record.crc32 && c.compressedSize == record.compressedSize &&
            c.uncompressedSize == record.uncompressedSize) {
            return;
        }
    }
    if (negative) refuse("ZIP64 data descriptor metadata overflows.");
    if (!hasSignature || signedWhole) refuse("ZIP data descriptor and central metadata differ.");
    refuse("ZIP data descriptor is truncated.");
}

void validateDescriptorLocalSize(uint32_t rawLocal, int64_t resolvedLocal, int64_t central, const char* message) {
    if (rawLocal != 0 && resolvedLocal != central) refuse(message);
}

void validateLocalRecord(const Reader& reader, const LocalRecord& record, int64_t limit) {
    int64_t headerEnd = 0;
    if (addOverflows(record.localHeaderOffset, 30, &headerEnd) || headerEnd > limit) {
        refuse("ZIP local-file header range is invalid.");
    }
    const QByteArray header = reader.readAt(record.localHeaderOffset, 30);
    if (u32(header, 0) != kLocalSignature) refuse("ZIP local-file header is malformed.");
    if (u16(header, 6) != record.flags) refuse("ZIP local and central general-purpose flags differ.");
    if (u16(header, 8) != record.compressionMethod) refuse("ZIP local and central compression methods differ.");
    const int nameLength = u16(header, 26);
    const int extraLength = u16(header, 28);
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    if (addOverflows(headerEnd, int64_t(nameLength) + extraLength, &dataStart) ||
        addOverflows(dataStart, record.compressedSize, &dataEnd) || dataEnd > limit) {
        refuse("ZIP local-file data range is invalid.");
    }
    const QByteArray name = reader.readAt(headerEnd, nameLength);
    if (name != record.nameBytes) refuse("ZIP local and central filenames differ.");
    const QByteArray extra = reader.readAt(headerEnd + nameLength, extraLength);
    const uint32_t crc = u32(header, 14);
    const uint32_t rawCompressed = u32(header, 18);
    const uint32_t rawUncompressed = u32(header, 22);
    Zip64Needs needs;
    needs.uncompressed = rawUncompressed == 0xFFFFFFFF;
    needs.compressed = rawCompressed == 0xFFFFFFFF;
    const Zip64Extra zip64 = readZip64Extra(extra, needs);
    const int64_t compressed = zip64.compressedSize.value_or(rawCompressed);
    const int64_t uncompressed = zip64.uncompressedSize.value_or(rawUncompressed);
    if (compressed < 0 || uncompressed < 0) refuse("ZIP64 local entry metadata overflows.");
    if (record.flags & 0x0008) {
        if (crc != 0 && crc != record.crc32) refuse("ZIP local and central CRC values differ.");
        validateDescriptorLocalSize(rawCompressed, compressed, record.compressedSize,
                                    "ZIP local and central compressed sizes differ.");
        validateDescriptorLocalSize(rawUncompressed, uncompressed, record.uncompressedSize,
                                    "ZIP local and central uncompressed sizes differ.");
        validateDataDescriptor(reader, record, limit, dataEnd);
        return;
    }
    if (crc != record.crc32) refuse("ZIP local and central CRC values differ.");
    if (compressed != record.compressedSize) refuse("ZIP local and central compressed sizes differ.");
    if (uncompressed != record.uncompressedSize) refuse("ZIP local and central uncompressed sizes differ.");
}

std::vector<ZipCentralEntry> preflight(const QString& file, int64_t maximumEntryBytes, int64_t maximumTotalBytes,
                                       bool rejectSymlinks) {
    const Reader reader(file);
    if (reader.length() < 22) refuse("ZIP end-of-central-directory is missing.");
    const EndOfCentralDirectory end = readEndOfCentralDirectory(reader);
    const DirectoryLocation location = readDirectoryLocation(reader, end);
    if (location.entryCount > kZipMaximumEntries) {
        throw FormatException(
            QStringLiteral("ZIP contains %1 entries; limit is %2.").arg(location.entryCount).arg(kZipMaximumEntries));
    }
    if (location.directoryOffset < 0 || location.directorySize < 0) refuse("ZIP64 directory metadata overflows.");
    int64_t directoryEnd = 0;
    if (addOverflows(location.directoryOffset, location.directorySize, &directoryEnd) ||
        directoryEnd > location.directoryLimit) {
        refuse("ZIP central-directory range is invalid.");
    }

    std::vector<ZipCentralEntry> entries;
    std::vector<LocalRecord> records;
    entries.reserve(size_t(location.entryCount));
    records.reserve(size_t(location.entryCount));
    int64_t position = location.directoryOffset;
    int64_t total = 0;
    for (int64_t i = 0; i < location.entryCount; ++i) {
        if (position + 46 > directoryEnd) refuse("ZIP central directory is truncated.");
        const QByteArray header = reader.readAt(position, 46);
        if (u32(header, 0) != kCentralSignature) refuse("ZIP central-file header is malformed.");
        const int nameLength = u16(header, 28);
        const int extraLength = u16(header, 30);
        const int commentLength = u16(header, 32);
        const int64_t next = position + 46 + nameLength + extraLength + commentLength;
        if (next > directoryEnd) refuse("ZIP central-file metadata is truncated.");
        const QByteArray name = reader.readAt(position + 46, nameLength);
        const QByteArray extra = reader.readAt(position + 46 + nameLength, extraLength);

        const uint32_t rawCompressed = u32(header, 20);
        const uint32_t rawUncompressed = u32(header, 24);
        const uint32_t rawOffset = u32(header, 42);
        const uint16_t rawDisk = u16(header, 34);
        Zip64Needs needs{rawUncompressed == 0xFFFFFFFF, rawCompressed == 0xFFFFFFFF, rawOffset == 0xFFFFFFFF,
                         rawDisk == 0xFFFF};
        const Zip64Extra zip64 = readZip64Extra(extra, needs);
        const int64_t uncompressed = zip64.uncompressedSize.value_or(rawUncompressed);
        const int64_t compressed = zip64.compressedSize.value_or(rawCompressed);
        const int64_t offset = zip64.localHeaderOffset.value_or(rawOffset);
        const int64_t disk = zip64.diskNumber.value_or(rawDisk);
        if (disk != 0) refuse("Multi-disk ZIP archives are unsupported.");
        if (uncompressed < 0 || compressed < 0 || offset < 0) refuse("ZIP64 entry metadata overflows.");
        if (uncompressed > maximumEntryBytes) {
            throw FormatException(QStringLiteral("ZIP entry exceeds the %1-byte limit.").arg(maximumEntryBytes));
        }
        total += uncompressed;
        if (total > maximumTotalBytes) {
            throw FormatException(
                QStringLiteral("ZIP entries exceed the %1-byte cumulative limit.").arg(maximumTotalBytes));
        }
        const uint16_t flags = u16(header, 8);
        const QString text = decodeName(name, flags);
        rejectControlCharacters(text);
        normalizeArchivePath(text);
        const uint16_t madeBy = u16(header, 4);
        const uint32_t attributes = u32(header, 38);
        if (rejectSymlinks && (madeBy >> 8) == 3 && ((attributes >> 16) & 0xF000) == 0xA000) {
            throw FormatException(QStringLiteral("ZIP entry is a symbolic link: ") + text);
        }
        const uint16_t method = u16(header, 10);
        records.push_back({offset, flags, method, u32(header, 16), compressed, uncompressed, name,
                           needs.uncompressed || needs.compressed});
        entries.push_back({name, text, uncompressed, compressed, madeBy, flags, method, attributes});
        position = next;
    }
    if (position != directoryEnd) refuse("ZIP central-directory size is inconsistent.");

    std::vector<const LocalRecord*> byOffset;
    byOffset.reserve(records.size());
    for (const auto& record : records) byOffset.push_back(&record);
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const LocalRecord* a, const LocalRecord* b) { return a->localHeaderOffset < b->localHeaderOffset; });
    for (size_t i = 0; i < byOffset.size(); ++i) {
        const int64_t limit = i + 1 < byOffset.size() ? byOffset[i + 1]->localHeaderOffset : location.directoryOffset;
        if (i + 1 < byOffset.size() && limit == byOffset[i]->localHeaderOffset) refuse("ZIP local-file offsets overlap.");
        validateLocalRecord(reader, *byOffset[i], limit);
    }
    return entries;
}

}  // namespace

QString normalizeArchivePath(const QString& name) {
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:"));
    QString replaced = name;
    replaced.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    bool unsafe = replaced.startsWith(QLatin1Char('/')) || drive.match(replaced).hasMatch();
    for (const QString& segment : replaced.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) unsafe = true;
        kept.append(segment);
    }
    if (unsafe) throw FormatException(QStringLiteral("Unsafe update path: ") + name);
    return kept.join(QLatin1Char('/'));
}

std::vector<ZipCentralEntry> preflightZipArchiveNow(const QString& file, int64_t maximumEntryBytes,
                                                    int64_t maximumTotalBytes, bool rejectSymlinks) {
    try {
        return preflight(file, maximumEntryBytes, maximumTotalBytes, rejectSymlinks);
    } catch (const FormatException&) {
        throw;
    } catch (const FileSystemException& e) {
        throw FormatException(QStringLiteral("Unable to read ZIP metadata: ") + e.message());
    } catch (const std::out_of_range&) {
        throw FormatException(QStringLiteral("ZIP metadata contains an invalid range."));
    } catch (const std::length_error&) {
        throw FormatException(QStringLiteral("ZIP metadata contains an invalid range."));
    }
}

QCoro::Task<void> preflightZipArchive(QString file, int64_t maximumEntryBytes, int64_t maximumTotalBytes,
                                      bool rejectSymlinks) {
    QCoro::Task<void> work = runOffThread([=] {
        preflightZipArchiveNow(file, maximumEntryBytes, maximumTotalBytes, rejectSymlinks);
    });
    co_await std::move(work);
}

}  // namespace tamvo::update
