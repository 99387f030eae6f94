#pragma once

#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/update_diagnostics.h"

#include <QString>

#include <exception>
#include <memory>
#include <variant>

namespace tamvo::update {

struct UpdateIdle {};
struct UpdateChecking {};
struct UpdateAvailable {
    ReleaseDescriptor descriptor;
    bool mandatory = false;
};
struct UpdateBlockedBySupportPolicy {
    ReleaseDescriptor descriptor;
    ReleaseSupportPolicy policy;
};
struct UpdateFreshInstallRequired {
    ReleaseDescriptor descriptor;
    ReleaseFreshInstall freshInstall;
    bool mandatory = false;
};
struct UpdateDownloading {
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
};
struct UpdateReadyToInstall {
    bool mandatory = false;
};
struct UpdateInstalling {};
struct UpdateFailed {
    std::exception_ptr error;
    std::shared_ptr<const UpdateProblemReport> report;
};

// The controller's state; a value is never changed, only replaced.
using UpdateState = std::variant<UpdateIdle, UpdateChecking, UpdateAvailable, UpdateBlockedBySupportPolicy,
                                 UpdateFreshInstallRequired, UpdateDownloading, UpdateReadyToInstall, UpdateInstalling,
                                 UpdateFailed>;

// The state's type name ("UpdateIdle", ...), for logs and tests.
QString updateStateName(const UpdateState& state);

struct ManualUpdateCheckAvailable {
    ReleaseDescriptor descriptor;
    bool mandatory = false;
};
struct ManualUpdateCheckBlockedBySupportPolicy {
    ReleaseDescriptor descriptor;
};
struct ManualUpdateCheckFreshInstallRequired {
    ReleaseDescriptor descriptor;
};
struct ManualUpdateCheckFailed {
    std::exception_ptr error;
};
struct ManualUpdateCheckUpToDate {};

// The answer of a check the user started.
using ManualUpdateCheckResult = std::variant<ManualUpdateCheckAvailable, ManualUpdateCheckBlockedBySupportPolicy,
                                             ManualUpdateCheckFreshInstallRequired, ManualUpdateCheckFailed,
                                             ManualUpdateCheckUpToDate>;

QString manualUpdateCheckResultName(const ManualUpdateCheckResult& result);

}  // namespace tamvo::update
