#include "os/process_runner.h"

#include <QDir>

namespace tamvo::os {

ProcessResult ProcessResult::exited(int code, QByteArray out, QByteArray err) {
    ProcessResult r;
    r.status = Status::Exited;
    r.exitCode = code;
    r.standardOutput = std::move(out);
    r.standardError = std::move(err);
    return r;
}

ProcessResult ProcessResult::failure(Status status, QString message) {
    ProcessResult r;
    r.status = status;
    r.errorMessage = std::move(message);
    return r;
}

ProcessRunner::~ProcessRunner() = default;

std::optional<ProcessResult> ProcessRunner::refusal(const QString& program) {
    if (program.isEmpty() || !program.startsWith(QLatin1Char('/')) || program.contains(QChar(0))) {
        return ProcessResult::failure(ProcessResult::Status::Refused,
                                      QStringLiteral("Program path must be absolute: \"%1\"").arg(program));
    }
    return std::nullopt;
}

}  // namespace tamvo::os
