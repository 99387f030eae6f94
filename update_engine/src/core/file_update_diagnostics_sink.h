#pragma once

#include "core/update_diagnostics.h"

#include <QString>

namespace tamvo::update {

// Appends one redacted line per entry to "updater.log" in the log folder. Never fails.
class FileUpdateDiagnosticsSink : public UpdateDiagnosticsSink {
public:
    // Computed on each use, so it follows the environment.
    QString file() const;
    void ensureReady() const;
    void record(const UpdateDiagnosticEntry& entry) override;
};

}  // namespace tamvo::update
