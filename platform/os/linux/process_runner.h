#pragma once

#include "os/process_runner.h"

namespace tamvo::os {

// Runs children with QProcess on the main event loop.
class LinuxProcessRunner final : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                   Millis timeout = Millis::zero()) override;
};

}  // namespace tamvo::os
