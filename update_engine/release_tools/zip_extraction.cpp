#include "zip_extraction.h"

#include "archive/safe_zip_extractor.h"
#include "archive/zip_preflight.h"
#include "core/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamvo::update {

namespace {

constexpr size_t kBlockBytes = 1 << 20;

const char* const kReservedNames[] = {".mirevo_artifact.zip", ".mirevo_release_manifest.json",
                                      ".mirevo_stage_provenance.json"};

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The failure of the system call just made, with its error number (a full disk is told apart).
[[noreturn]] void throwSystemError(const QString& path) {
    const int error = errno;
    throw FileSystemException(systemError(error), path, error);
}

class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    int get() const { return _fd; }
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct DecodedEntry {
    zip_uint64_t index = 0;
    QString name;
    int64_t size = 0;
    uint32_t mode = 0;  // UNIX mode with its type bits; 0 when the archive has none
    bool isDirectory = false;
    bool isSymlink = false;
    bool encrypted = false;
    uint16_t method = 0;
};

// Opens (and with `create`, makes) the directory `segments[0..count)` below `root`, never through a link.
Fd openDirectory(int root, const QStringList& segments, qsizetype count, bool create, const QString& shown) {
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) throwSystemError(shown);
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray name = native(segments[i]);
        if (create && ::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
            throwSystemError(shown);
        }
        Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) throwSystemError(shown);
        current = std::move(next);
    }
    return current;
}

std::vector<DecodedEntry> decodeEntries(zip_t* archive, const std::vector<ZipCentralEntry>& central) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || size_t(count) != central.size()) {
        throw FormatException(QStringLiteral("ZIP decoder and central directory disagree."));
    }
    std::vector<DecodedEntry> entries;
    entries.reserve(size_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0) {
            throw FormatException(QStringLiteral("Unable to read ZIP entry: ") + QString::fromUtf8(zip_strerror(archive)));
        }
        const ZipCentralEntry& stored = central[size_t(i)];
        if (!(stat.valid & ZIP_STAT_NAME) || QByteArray(stat.name) != stored.nameBytes) {
            throw FormatException(QStringLiteral("ZIP decoder and central directory disagree."));
        }
        DecodedEntry entry;
        entry.index = zip_uint64_t(i);
        entry.name = stored.name;
        entry.size = (stat.valid & ZIP_STAT_SIZE) ? int64_t(stat.size) : -1;
        entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        entry.method = (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : 0;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            entry.mode = attributes >> 16;
        }
        entry.isSymlink = (entry.mode & S_IFMT) == S_IFLNK;
        entry.isDirectory = stored.nameBytes.endsWith('/') || stored.nameBytes.endsWith('\\') ||
                            (entry.mode & S_IFMT) == S_IFDIR;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void validateDecodedArchive(const std::vector<DecodedEntry>& entries, const QString& destination) {
    if (int64_t(entries.size()) > SafeZipExtractor::maximumEntries) {
        throw FormatException(QStringLiteral("ZIP contains %1 entries; limit is %2.")
                                  .arg(entries.size())
                                  .arg(SafeZipExtractor::maximumEntries));
    }
    const QString root = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    int64_t total = 0;
    for (const DecodedEntry& entry : entries) {
        if (entry.size < 0 || entry.size > SafeZipExtractor::maximumEntryBytes) {
            throw FormatException(QStringLiteral("ZIP entry is too large: ") + entry.name);
        }
        total += entry.size;
        if (total > SafeZipExtractor::maximumTotalBytes) {
            throw FormatException(QStringLiteral("ZIP cumulative uncompressed size is too large."));
        }
        const QString relative = normalizeArchivePath(entry.name);
        if (relative.isEmpty()) continue;
        if (!relative.contains(QLatin1Char('/'))) {
            const QString lower = relative.toLower();
            for (const char* reserved : kReservedNames) {
                if (lower == QLatin1String(reserved)) {
                    throw FormatException(QStringLiteral("ZIP entry uses a reserved updater control-plane file: ") +
                                          entry.name);
                }
            }
        }
        if (entry.isSymlink) throw FormatException(QStringLiteral("ZIP entry is a symbolic link: ") + entry.name);
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (target != root && !target.startsWith(root + QLatin1Char('/'))) {
            throw FormatException(QStringLiteral("ZIP entry escapes staging root: ") + entry.name);
        }
        if (entry.encrypted) throw FormatException(QStringLiteral("ZIP entry is encrypted: ") + entry.name);
        if (!entry.isDirectory && !zip_compression_method_supported(zip_int32_t(entry.method), 0)) {
            throw FormatException(QStringLiteral("ZIP entry uses an unsupported compression method: ") + entry.name);
        }
    }
}

// Two entries for one path would leave whichever came last, and names that differ only in letter
// case would meet on a case-insensitive file system: both are refused before the decoder opens.
void checkPathCollisions(const std::vector<ZipCentralEntry>& central) {
    std::set<QString> paths;
    std::map<QString, QString> spellings;  // lower-case path -> the spelling first seen
    for (const ZipCentralEntry& entry : central) {
        const QString relative = normalizeArchivePath(entry.name);
        if (relative.isEmpty()) continue;
        if (!paths.insert(relative).second) {
            throw FormatException(QStringLiteral("ZIP entry path is duplicated: ") + entry.name);
        }
        const QStringList segments = relative.split(QLatin1Char('/'));
        for (qsizetype i = 1; i <= segments.size(); ++i) {
            const QString prefix = segments.mid(0, i).join(QLatin1Char('/'));
            const auto [it, inserted] = spellings.emplace(prefix.toLower(), prefix);
            if (!inserted && it->second != prefix) {
                throw FormatException(QStringLiteral("ZIP entry paths differ only in letter case: ") + entry.name);
            }
        }
    }
}

void writeAll(int fd, const char* data, size_t size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystemError(path);
        }
        data += n;
        size -= size_t(n);
    }
}

QString modeText(uint32_t mode) { return QStringLiteral("%1").arg(mode, 3, 8, QLatin1Char('0')); }

void applyMode(int fd, uint32_t mode, const QString& path) {
    if (::fchmod(fd, mode) != 0) {
        throw FileSystemException(
            QStringLiteral("Unable to apply zip entry permissions: chmod %1 %2").arg(modeText(mode), systemError(errno)),
            path);
    }
}

void mergeDirectory(const QString& source, const QString& destination) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native(source).constData()), ::closedir);
    if (!dir) throwSystemError(source);
    std::vector<QString> names;
    while (const dirent* item = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names.push_back(name);
    }
    for (const QString& name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = destination + QLatin1Char('/') + name;
        struct stat info {};
        if (::lstat(native(from).constData(), &info) != 0) throwSystemError(from);
        struct stat existing {};
        const bool exists = ::lstat(native(to).constData(), &existing) == 0;
        if (S_ISDIR(info.st_mode)) {
            if (exists && S_ISDIR(existing.st_mode)) {
                mergeDirectory(from, to);
                continue;
            }
            if (exists && ::unlink(native(to).constData()) != 0) throwSystemError(to);
        } else if (S_ISREG(info.st_mode)) {
            if (exists && S_ISREG(existing.st_mode) && ::unlink(native(to).constData()) != 0) {
                throwSystemError(to);
            }
        } else {
            throw FormatException(QStringLiteral("Unsupported extracted ZIP entity: ") + from);
        }
        if (::rename(native(from).constData(), native(to).constData()) != 0) {
            throwSystemError(to);
        }
    }
}

void writeTree(zip_t* archive, const std::vector<DecodedEntry>& entries, const QString& root) {
    Fd rootFd(::open(native(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (rootFd.get() < 0) throwSystemError(root);
    std::vector<std::pair<QString, uint32_t>> directoryModes;
    std::vector<char> block(kBlockBytes);
    int64_t written = 0;
    QString cachedParent;
    Fd cachedParentFd;
    for (const DecodedEntry& entry : entries) {
        const QString relative = normalizeArchivePath(entry.name);
        if (relative.isEmpty()) continue;
        const QString target = root + QLatin1Char('/') + relative;
        const QStringList segments = relative.split(QLatin1Char('/'));
        // Permission bits only, and no write for group or others: the folder becomes the
        // installed app, which nobody but its owner may change.
        const uint32_t mode = entry.mode & 0755;
        if (entry.isDirectory) {
            openDirectory(rootFd.get(), segments, segments.size(), true, target);
            if (mode != 0 && (mode & 0111) != 0) directoryModes.emplace_back(relative, mode);
            continue;
        }
        const QString parent = segments.mid(0, segments.size() - 1).join(QLatin1Char('/'));
        if (cachedParentFd.get() < 0 || parent != cachedParent) {
            cachedParentFd = openDirectory(rootFd.get(), segments, segments.size() - 1, true, target);
            cachedParent = parent;
        }
        Fd out(::openat(cachedParentFd.get(), native(segments.last()).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0) throwSystemError(target);

        std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive, entry.index, 0));
        if (!in) {
            throw FormatException(QStringLiteral("Unable to decode ZIP entry %1: %2")
                                      .arg(entry.name, QString::fromUtf8(zip_strerror(archive))));
        }
        const int64_t limit =
            std::min(SafeZipExtractor::maximumTotalBytes - written, SafeZipExtractor::maximumEntryBytes);
        int64_t got = 0;
        for (;;) {
            // Never ask the decoder for more than one byte past the declared size: an entry that
            // inflates beyond what it declared is cut off there instead of filling the disk.
            const int64_t want = std::min<int64_t>(int64_t(block.size()), entry.size - got + 1);
            const zip_int64_t n = zip_fread(in.get(), block.data(), zip_uint64_t(want));
            if (n < 0) {
                throw FormatException(QStringLiteral("Unable to decode ZIP entry %1: %2")
                                          .arg(entry.name, QString::fromUtf8(zip_file_strerror(in.get()))));
            }
            if (n == 0) break;
            if (got + n > limit) {
                throw FormatException(QStringLiteral("Decoded ZIP entry exceeds the %1-byte limit.").arg(limit));
            }
            if (got + n > entry.size) {
                throw FormatException(QStringLiteral("ZIP entry decoded size differs from metadata: ") + entry.name);
            }
            writeAll(out.get(), block.data(), size_t(n), target);
            got += n;
        }
        if (got != entry.size) {
            throw FormatException(QStringLiteral("ZIP entry decoded size differs from metadata: ") + entry.name);
        }
        if (mode != 0) applyMode(out.get(), mode, target);
        written += got;
    }
    // Children before parents, so that a directory that loses its write bit is already filled.
    std::stable_sort(directoryModes.begin(), directoryModes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [relative, mode] : directoryModes) {
        const QStringList segments = relative.split(QLatin1Char('/'));
        const QString target = root + QLatin1Char('/') + relative;
        const Fd fd = openDirectory(rootFd.get(), segments, segments.size(), false, target);
        applyMode(fd.get(), mode, target);
    }
}

}  // namespace

void extractZipArchive(const QString& zipFile, const QString& destination, int64_t maximumEntryBytes,
                       int64_t maximumTotalBytes) {
    const std::vector<ZipCentralEntry> central =
        preflightZipArchiveNow(zipFile, maximumEntryBytes, maximumTotalBytes, true);
    checkPathCollisions(central);

    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(native(zipFile).constData(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
        throw FormatException(QStringLiteral("Unable to open ZIP archive: ") + text);
    }
    const std::vector<DecodedEntry> entries = decodeEntries(archive.get(), central);
    validateDecodedArchive(entries, destination);

    const QString absoluteDestination = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QString parent = QFileInfo(absoluteDestination).path();
    if (!QDir().mkpath(parent)) throw FileSystemException(QStringLiteral("Unable to create directory"), parent);
    QByteArray pattern = native(parent + QStringLiteral("/.mirevo_extract_XXXXXX"));
    if (!::mkdtemp(pattern.data())) throwSystemError(parent);
    const QString temporary = QFile::decodeName(pattern);

    std::exception_ptr failure;
    try {
        writeTree(archive.get(), entries, temporary);
        struct stat info {};
        if (::lstat(native(absoluteDestination).constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            // A link here would carry the merge out of the stage.
            throw FileSystemException(QStringLiteral("Extraction destination is not a directory."), absoluteDestination);
        }
        if (!QDir().mkpath(absoluteDestination)) {
            throw FileSystemException(QStringLiteral("Unable to create directory"), absoluteDestination);
        }
        mergeDirectory(temporary, absoluteDestination);
    } catch (...) {
        failure = std::current_exception();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern.toStdString(), ignored);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tamvo::update
