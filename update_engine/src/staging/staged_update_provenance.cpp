#include "staging/staged_update_provenance.h"

#include "core/canonical_json.h"
#include "core/off_thread.h"
#include "core/sha256.h"
#include "core/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::update {

namespace fs = std::filesystem;

namespace {

const QRegularExpression& noncePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern;
}

bool isSha256(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

std::optional<struct stat> lstatOf(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

bool utf8Less(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return std::lexicographical_compare(x.constBegin(), x.constEnd(), y.constBegin(), y.constEnd(),
                                        [](char l, char r) { return uint8_t(l) < uint8_t(r); });
}

void validateRelativePath(const QString& value, const QString& label) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    bool bad = value.isEmpty() || value.startsWith(QLatin1Char('/')) || value.endsWith(QLatin1Char('/')) ||
               value.contains(QLatin1Char('\\')) || drive.match(value).hasMatch();
    if (!bad) {
        for (const QString& segment : value.split(QLatin1Char('/'))) {
            if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) bad = true;
        }
    }
    if (bad) throw FormatException(QStringLiteral("Invalid %1: %2").arg(label, value));
}

void validateOwnedStageName(const QString& stagePath, const QString& nonce) {
    if (!isOwnedStageNonce(nonce) ||
        QFileInfo(stagePath).fileName() != QLatin1String(kOwnedStagePrefix) + nonce) {
        throw FormatException(QStringLiteral("Stage root is not bound to its marker nonce."));
    }
}

bool isDirectChild(const QString& child, const QString& parent) {
    return QFileInfo(child).path() == parent && child != parent;
}

QString requiredString(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string() || it->get<std::string>().empty()) {
        throw FormatException(QStringLiteral("Stage provenance %1 is invalid.").arg(QLatin1String(key)));
    }
    return json::toQString(it->get<std::string>());
}

void requireObject(const Json& value, const QString& label) {
    if (!value.is_object()) throw FormatException(label + QStringLiteral(" must be an object."));
}

QByteArray readWholeFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw FileSystemException(systemError(errno), path);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw FileSystemException(systemError(error), path);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

std::vector<StagedUpdateProvenanceEntry> inventory(const QString& stageRoot) {
    const QString root = canonicalRealDirectory(stageRoot, QStringLiteral("stage root"));
    std::vector<StagedUpdateProvenanceEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(native(root).toStdString(), fs::directory_options::none, error);
    if (error) throw FileSystemException(QString::fromStdString(error.message()), root);
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) throw FileSystemException(QString::fromStdString(error.message()), root);
        const QString path = QFile::decodeName(QByteArray::fromStdString(it->path().string()));
        const QString relative = path.mid(root.size() + 1);
        validateRelativePath(relative, QStringLiteral("inventory path"));
        if (relative == QLatin1String(kStageProvenanceFileName)) continue;
        const auto info = lstatOf(path);
        if (!info) throw FileSystemException(QStringLiteral("Unsupported staged filesystem entry."), path);
        StagedUpdateProvenanceEntry entry;
        entry.path = relative;
        if (S_ISREG(info->st_mode)) {
            entry.kind = QStringLiteral("file");
            entry.length = info->st_size;
            try {
                entry.sha256 = Sha256::hexDigestOfFile(path);
            } catch (const UpdateError& e) {
                throw FileSystemException(e.message(), path);
            }
        } else if (S_ISDIR(info->st_mode)) {
            entry.kind = QStringLiteral("directory");
        } else if (S_ISLNK(info->st_mode)) {
            QString target = QFile::decodeName(QByteArray::fromStdString(fs::read_symlink(it->path()).string()));
            target.replace(QLatin1Char('\\'), QLatin1Char('/'));
            validateRelativePath(target, QStringLiteral("symlink target"));
            const QString resolved = QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + target);
            if (resolved != root && !resolved.startsWith(root + QLatin1Char('/'))) {
                throw FormatException(QStringLiteral("Symlink target escapes stage: ") + relative);
            }
            entry.kind = QStringLiteral("symlink");
            entry.target = target;
        } else {
            throw FileSystemException(QStringLiteral("Unsupported staged filesystem entry."), path);
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return utf8Less(a.path, b.path); });
    return entries;
}

QByteArray entriesCanonical(const std::vector<StagedUpdateProvenanceEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry.toJson());
    return canonicalJsonBytes(sortJsonValue(list));
}

QString createStageNow(const QString& stagingParent) {
    const QString parent = canonicalRealDirectory(stagingParent, QStringLiteral("staging parent"));
    if (QFileInfo(parent).path() == parent) {
        throw FileSystemException(QStringLiteral("Filesystem roots cannot be staging parents."), stagingParent);
    }
    const QString nonce = createOwnedStageNonce();
    if (!isOwnedStageNonce(nonce)) throw FormatException(QStringLiteral("Invalid owned staging nonce: ") + nonce);
    const QString child = parent + QLatin1Char('/') + QLatin1String(kOwnedStagePrefix) + nonce;
    if (!isDirectChild(child, parent)) {
        throw FileSystemException(QStringLiteral("Owned staging child escapes its canonical parent."), child);
    }
    if (lstatOf(child)) throw FileSystemException(QStringLiteral("Owned staging child already exists."), child);
    // mkdir(2) without parents fails when anything appeared there meanwhile; 0700 keeps it private.
    if (::mkdir(native(child).constData(), 0700) != 0) {
        throw FileSystemException(QStringLiteral("Unable to exclusively create owned staging child."), child);
    }
    return child;
}

StagedUpdateProvenanceState writeNow(const QString& stageRoot, const QString& nonce, const QString& packageId,
                                     const QString& descriptorSha256, const QString& artifactSha256) {
    const QString root = canonicalRealDirectory(stageRoot, QStringLiteral("stage root"));
    validateOwnedStageName(root, nonce);
    if (packageId.trimmed().isEmpty() || !isSha256(descriptorSha256) || !isSha256(artifactSha256)) {
        throw FormatException(QStringLiteral("Stage provenance metadata is invalid."));
    }
    const QString marker = root + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName);
    if (lstatOf(marker)) throw FileSystemException(QStringLiteral("Stage provenance marker already exists."), marker);
    StagedUpdateProvenance provenance{nonce, packageId, descriptorSha256, artifactSha256, inventory(root)};
    const QByteArray bytes = provenance.canonicalJson();
    const int fd = ::open(native(marker).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw FileSystemException(QStringLiteral("Stage provenance marker already exists."), marker);
        throw FileSystemException(systemError(errno), marker);
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw FileSystemException(systemError(error), marker);
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced) throw FileSystemException(systemError(error), marker);
    return {std::move(provenance), Sha256::hexDigest(bytes)};
}

}  // namespace

void deleteOwnedStagingDirectoryNow(const QString& nonce, const QString& stagingParent, const QString& stageRoot) {
    if (!isOwnedStageNonce(nonce)) throw FormatException(QStringLiteral("Owned staging cleanup nonce is invalid."));
    const QString parent = canonicalRealDirectory(stagingParent, QStringLiteral("staging parent"));
    const QString root = canonicalRealDirectory(stageRoot, QStringLiteral("stage root"));
    if (!isDirectChild(root, parent)) throw FormatException(QStringLiteral("Owned staging cleanup path escapes parent."));
    validateOwnedStageName(root, nonce);
    const StagedUpdateProvenanceState state = readStagedUpdateProvenanceNow(stageRoot);
    if (state.provenance.nonce != nonce) {
        throw FormatException(QStringLiteral("Owned staging cleanup nonce does not match."));
    }
    verifyStagedUpdateProvenanceNow(state.provenanceSha256, stageRoot);
    std::error_code error;
    fs::remove_all(native(root).toStdString(), error);
    if (error) throw FileSystemException(QString::fromStdString(error.message()), root);
}

Json StagedUpdateProvenanceEntry::toJson() const {
    Json out = Json::object();
    out["kind"] = json::toStd(kind);
    out["length"] = length;
    out["path"] = json::toStd(path);
    if (sha256) out["sha256"] = json::toStd(*sha256);
    if (target) out["target"] = json::toStd(*target);
    return out;
}

StagedUpdateProvenanceEntry StagedUpdateProvenanceEntry::fromJson(const Json& json) {
    requireObject(json, QStringLiteral("provenance entry"));
    StagedUpdateProvenanceEntry entry;
    entry.path = requiredString(json, "path");
    validateRelativePath(entry.path, QStringLiteral("entry path"));
    entry.kind = requiredString(json, "kind");
    const auto length = json.find("length");
    if (length == json.end() || !json::isInt64(*length) || length->get<int64_t>() < 0) {
        throw FormatException(QStringLiteral("Provenance entry length is invalid."));
    }
    entry.length = length->get<int64_t>();
    const auto sha = json.find("sha256");
    const auto target = json.find("target");
    const bool hasSha = sha != json.end();
    const bool hasTarget = target != json.end();
    if (entry.kind == QLatin1String("file")) {
        if (!hasSha || !sha->is_string() || !isSha256(json::toQString(sha->get<std::string>())) || hasTarget) {
            throw FormatException(QStringLiteral("Provenance file entry is invalid."));
        }
        entry.sha256 = json::toQString(sha->get<std::string>());
    } else if (entry.kind == QLatin1String("directory")) {
        if (entry.length != 0 || hasSha || hasTarget) {
            throw FormatException(QStringLiteral("Provenance directory entry is invalid."));
        }
    } else if (entry.kind == QLatin1String("symlink")) {
        if (entry.length != 0 || hasSha || !hasTarget || !target->is_string()) {
            throw FormatException(QStringLiteral("Provenance symlink entry is invalid."));
        }
        entry.target = json::toQString(target->get<std::string>());
        validateRelativePath(*entry.target, QStringLiteral("symlink target"));
    } else {
        throw FormatException(QStringLiteral("Unsupported provenance entry kind: ") + entry.kind);
    }
    return entry;
}

Json StagedUpdateProvenance::toJson() const {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(entry.toJson());
    Json out = Json::object();
    out["artifactSha256"] = json::toStd(artifactSha256);
    out["descriptorSha256"] = json::toStd(descriptorSha256);
    out["entries"] = std::move(list);
    out["nonce"] = json::toStd(nonce);
    out["packageId"] = json::toStd(packageId);
    out["schemaVersion"] = 1;
    return out;
}

QByteArray StagedUpdateProvenance::canonicalJson() const { return canonicalJsonBytes(sortJsonValue(toJson())); }

StagedUpdateProvenance StagedUpdateProvenance::fromJson(const Json& json) {
    requireObject(json, QStringLiteral("stage provenance"));
    const auto schema = json.find("schemaVersion");
    if (schema == json.end() || !json::isInt64(*schema) || schema->get<int64_t>() != 1) {
        throw FormatException(QStringLiteral("Unsupported stage provenance schema."));
    }
    StagedUpdateProvenance provenance;
    provenance.nonce = requiredString(json, "nonce");
    provenance.packageId = requiredString(json, "packageId");
    provenance.descriptorSha256 = requiredString(json, "descriptorSha256");
    provenance.artifactSha256 = requiredString(json, "artifactSha256");
    if (!isOwnedStageNonce(provenance.nonce) || provenance.packageId.trimmed().isEmpty()) {
        throw FormatException(QStringLiteral("Stage provenance identity is invalid."));
    }
    if (!isSha256(provenance.descriptorSha256) || !isSha256(provenance.artifactSha256)) {
        throw FormatException(QStringLiteral("Stage provenance SHA-256 is invalid."));
    }
    const auto entries = json.find("entries");
    if (entries == json.end() || !entries->is_array()) {
        throw FormatException(QStringLiteral("Stage provenance entries are invalid."));
    }
    for (const auto& element : *entries) provenance.entries.push_back(StagedUpdateProvenanceEntry::fromJson(element));
    for (size_t i = 0; i < provenance.entries.size(); ++i) {
        const QString& path = provenance.entries[i].path;
        for (size_t j = 0; j < i; ++j) {
            if (provenance.entries[j].path == path) throw FormatException(QStringLiteral("Duplicate provenance path: ") + path);
        }
        if (i > 0 && !utf8Less(provenance.entries[i - 1].path, path)) {
            throw FormatException(QStringLiteral("Stage provenance entries are not sorted."));
        }
    }
    return provenance;
}

QString canonicalJsonSha256(const Json& json) { return Sha256::hexDigest(canonicalJsonBytes(sortJsonValue(json))); }

// A random (version 4) UUID from the system's secure source, in lowercase.
QString createOwnedStageNonce() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isOwnedStageNonce(const QString& nonce) { return noncePattern().match(nonce).hasMatch(); }

QString canonicalRealDirectory(const QString& directory, const QString& label) {
    const QString path = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const auto info = lstatOf(path);
    if (!info || !S_ISDIR(info->st_mode)) {
        throw FileSystemException(label + QStringLiteral(" must be a real directory."), directory);
    }
    char resolved[PATH_MAX];
    if (!::realpath(native(path).constData(), resolved)) throw FileSystemException(systemError(errno), directory);
    return QDir::cleanPath(QFile::decodeName(resolved));
}

StagedUpdateProvenanceState readStagedUpdateProvenanceNow(const QString& stageRoot) {
    const QString root = canonicalRealDirectory(stageRoot, QStringLiteral("stage root"));
    const QString marker = root + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName);
    const auto info = lstatOf(marker);
    if (!info || !S_ISREG(info->st_mode)) {
        throw FormatException(QStringLiteral("Stage provenance marker is missing or not a file."));
    }
    const QByteArray bytes = readWholeFile(marker);
    StagedUpdateProvenance provenance = StagedUpdateProvenance::fromJson(json::parse(bytes));
    if (provenance.canonicalJson() != bytes) {
        throw FormatException(QStringLiteral("Stage provenance marker is not canonical."));
    }
    validateOwnedStageName(root, provenance.nonce);
    return {std::move(provenance), Sha256::hexDigest(bytes)};
}

StagedUpdateProvenance verifyStagedUpdateProvenanceNow(const QString& expectedSha256, const QString& stageRoot) {
    if (!isSha256(expectedSha256)) throw FormatException(QStringLiteral("Expected provenance SHA-256 is invalid."));
    StagedUpdateProvenanceState state = readStagedUpdateProvenanceNow(stageRoot);
    if (state.provenanceSha256 != expectedSha256) {
        throw FormatException(QStringLiteral("Stage provenance marker digest changed."));
    }
    if (entriesCanonical(inventory(stageRoot)) != entriesCanonical(state.provenance.entries)) {
        throw FormatException(QStringLiteral("Staged update inventory changed."));
    }
    return std::move(state.provenance);
}

QCoro::Task<QString> createOwnedStagingDirectory(QString stagingParent) {
    auto result = std::make_shared<QString>();
    QCoro::Task<void> work = runOffThread([stagingParent, result] { *result = createStageNow(stagingParent); });
    co_await std::move(work);
    co_return *result;
}

QCoro::Task<StagedUpdateProvenanceState> writeStagedUpdateProvenance(QString stageRoot, QString nonce,
                                                                     QString packageId, QString descriptorSha256,
                                                                     QString artifactSha256) {
    auto result = std::make_shared<StagedUpdateProvenanceState>();
    QCoro::Task<void> work = runOffThread([=] {
        *result = writeNow(stageRoot, nonce, packageId, descriptorSha256, artifactSha256);
    });
    co_await std::move(work);
    co_return *result;
}

QCoro::Task<StagedUpdateProvenanceState> readStagedUpdateProvenance(QString stageRoot) {
    auto result = std::make_shared<StagedUpdateProvenanceState>();
    QCoro::Task<void> work = runOffThread([stageRoot, result] { *result = readStagedUpdateProvenanceNow(stageRoot); });
    co_await std::move(work);
    co_return *result;
}

QCoro::Task<StagedUpdateProvenance> verifyStagedUpdateProvenance(QString expectedSha256, QString stageRoot) {
    auto result = std::make_shared<StagedUpdateProvenance>();
    QCoro::Task<void> work = runOffThread([expectedSha256, stageRoot, result] {
        *result = verifyStagedUpdateProvenanceNow(expectedSha256, stageRoot);
    });
    co_await std::move(work);
    co_return *result;
}

QCoro::Task<void> deleteOwnedStagingDirectory(QString nonce, QString stagingParent, QString stageRoot) {
    QCoro::Task<void> work = runOffThread([=] { deleteOwnedStagingDirectoryNow(nonce, stagingParent, stageRoot); });
    co_await std::move(work);
}

}  // namespace tamvo::update
