#pragma once

#include "core/release_descriptor.h"
#include "staging/staged_update_provenance.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace tamvo::update {

// The identity of one update client; two tokens are equal only when copied from the same one.
class UpdateOwnerToken {
public:
    static UpdateOwnerToken create();
    bool operator==(const UpdateOwnerToken& other) const { return _id == other._id; }
    bool operator!=(const UpdateOwnerToken& other) const { return _id != other._id; }

private:
    std::shared_ptr<const int> _id;
};

// What the client answers for a staged release. Shared, because the dispatch claim marks it.
struct UpdateStageResult {
    bool claimedForDispatch = false;
    UpdateOwnerToken ownerToken;
    int64_t generation = 0;
    ReleaseDescriptor descriptor;
    QString stagingPath;  // handed to the installer
    QString stageProvenanceSha256;
    StagedUpdateProvenance provenance;
};

struct RetainedVerifiedStage {
    QString realStagingPath;
    StagedUpdateProvenanceState provenanceState;
    UpdateOwnerToken ownerToken;
    int64_t generation = 0;
};

// Seals the stage (descriptor hash, provenance), records it as verified by this process and
// answers the unclaimed result.
QCoro::Task<std::shared_ptr<UpdateStageResult>> finalizeStage(ReleaseDescriptor descriptor, int64_t generation,
                                                              QString nonce, UpdateOwnerToken ownerToken,
                                                              QString stagingPath, QString stagingDirectory);

// Takes up a stage that an earlier download of the same release sealed, its provenance read and
// its tree verified against it by the caller: records it as verified by this process and answers
// a new unclaimed result, as finalizeStage does for a stage just made.
QCoro::Task<std::shared_ptr<UpdateStageResult>> adoptSealedStage(ReleaseDescriptor descriptor, int64_t generation,
                                                                 UpdateOwnerToken ownerToken, QString stagingPath,
                                                                 QString stagingDirectory,
                                                                 StagedUpdateProvenanceState sealed);

// Records a stage this process verified, under its directory's and its staging path's real paths.
QCoro::Task<void> retainVerifiedStage(int64_t generation, UpdateOwnerToken ownerToken, QString stagingDirectory,
                                      QString stagingPath, StagedUpdateProvenanceState writtenProvenance);

// Takes a staged result for installation, once: the first attempt marks it claimed whatever its
// outcome. Throws StateError.
QCoro::Task<RetainedVerifiedStage> claimRetainedVerifiedStageForDispatch(QString expectedPackageId,
                                                                         int64_t generation,
                                                                         UpdateOwnerToken ownerToken,
                                                                         std::shared_ptr<UpdateStageResult> result);

}  // namespace tamvo::update
