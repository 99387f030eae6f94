#pragma once

#include "core/json_fields.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo::update {

inline constexpr const char* kOwnedStagePrefix = "mirevo_stage_";
inline constexpr const char* kStageProvenanceFileName = ".mirevo_stage_provenance.json";
// The downloaded ZIP artifact, kept in its stage.
inline constexpr const char* kZipArtifactFileName = ".mirevo_artifact.zip";

// One file, directory or symbolic link of a sealed stage.
struct StagedUpdateProvenanceEntry {
    QString path;  // relative, "/"-separated
    QString kind;  // "file", "directory" or "symlink"
    int64_t length = 0;
    std::optional<QString> sha256;  // files only
    std::optional<QString> target;  // symbolic links only

    Json toJson() const;
    // Throws FormatException.
    static StagedUpdateProvenanceEntry fromJson(const Json& json);
    bool operator==(const StagedUpdateProvenanceEntry&) const = default;
};

// The record that seals a stage: who it belongs to and exactly what it holds.
struct StagedUpdateProvenance {
    QString nonce;
    QString packageId;
    QString descriptorSha256;
    QString artifactSha256;
    std::vector<StagedUpdateProvenanceEntry> entries;  // in UTF-8 byte order of their paths

    Json toJson() const;
    // The provenance file's exact bytes.
    QByteArray canonicalJson() const;
    // Throws FormatException.
    static StagedUpdateProvenance fromJson(const Json& json);
};

struct StagedUpdateProvenanceState {
    StagedUpdateProvenance provenance;
    QString provenanceSha256;  // of the provenance file's bytes
};

// SHA-256 (lower-case hex) of the canonical JSON of `json`.
QString canonicalJsonSha256(const Json& json);

// A random version-4 UUID in lower case, and the pattern every stage nonce must match.
QString createOwnedStageNonce();
bool isOwnedStageNonce(const QString& nonce);

// Makes "<canonical parent>/mirevo_stage_<nonce>" exclusively with mode 0700 and answers its path.
// Throws FileSystemException or FormatException.
QCoro::Task<QString> createOwnedStagingDirectory(QString stagingParent);

// Seals a filled stage; the provenance file is written once, never replaced.
QCoro::Task<StagedUpdateProvenanceState> writeStagedUpdateProvenance(QString stageRoot, QString nonce,
                                                                     QString packageId, QString descriptorSha256,
                                                                     QString artifactSha256);
QCoro::Task<StagedUpdateProvenanceState> readStagedUpdateProvenance(QString stageRoot);
// The recorded provenance when neither the file nor the tree changed since sealing.
QCoro::Task<StagedUpdateProvenance> verifyStagedUpdateProvenance(QString expectedSha256, QString stageRoot);
// Deletes a stage only after proving that it is ours and unchanged.
QCoro::Task<void> deleteOwnedStagingDirectory(QString nonce, QString stagingParent, QString stageRoot);

// The same checks run synchronously, for callers already off the event loop's thread (the
// installer's re-verification right before it swaps folders).
StagedUpdateProvenanceState readStagedUpdateProvenanceNow(const QString& stageRoot);
StagedUpdateProvenance verifyStagedUpdateProvenanceNow(const QString& expectedSha256, const QString& stageRoot);
void deleteOwnedStagingDirectoryNow(const QString& nonce, const QString& stagingParent, const QString& stageRoot);

// The stage path with its symbolic links resolved and normalised; `label` names it in the error.
// Throws FileSystemException when it is not a directory itself.
QString canonicalRealDirectory(const QString& directory, const QString& label);

}  // namespace tamvo::update
