#pragma once

#include "core/update_constants.h"
#include "core/utc_instant.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::update {

enum class UpdateDiagnosticLevel { info, warning, error };
enum class UpdateDiagnosticStage { check, policy, descriptor, download, verify, stage, install, cleanup };

QString updateDiagnosticLevelName(UpdateDiagnosticLevel level);
QString updateDiagnosticStageName(UpdateDiagnosticStage stage);

// Credentials replaced: authorization header values and secret-looking assignments.
QString redactUpdateDiagnosticText(const QString& text);

struct UpdateDiagnosticEntry {
    UtcInstant timestamp;
    UpdateDiagnosticStage stage = UpdateDiagnosticStage::check;
    UpdateDiagnosticLevel level = UpdateDiagnosticLevel::info;
    QString message;  // unredacted; redacted whenever it leaves the recorder
    std::exception_ptr error;

    // "<UTC time> <level> <stage>: <message>[ Error: <error>]", redacted, without line break.
    QString toRedactedLogLine() const;
};

class UpdateDiagnosticsSink {
public:
    virtual ~UpdateDiagnosticsSink();
    // Must not fail the caller.
    virtual void record(const UpdateDiagnosticEntry& entry) = 0;
};

class UpdateProblemReport {
public:
    static constexpr int kMaxEntries = 80;

    struct Fields {
        UtcInstant generatedAt;
        QString packageVersion = QString::fromLatin1(kMirevoPackageVersion);
        QString platform = QString::fromLatin1(kUpdatePlatform);
        QString channel = QString::fromLatin1(kUpdateChannel);
        std::vector<UpdateDiagnosticEntry> entries;
        int omittedEntryCount = 0;
        std::optional<QString> appVersion;
        std::optional<QString> updateVersion;
        std::optional<QString> stagingPath;
        std::exception_ptr failure;
    };

    // Keeps only the last 80 entries and counts the rest as omitted.
    explicit UpdateProblemReport(Fields fields);

    const Fields& fields() const { return _fields; }
    const std::vector<UpdateDiagnosticEntry>& entries() const { return _fields.entries; }
    int omittedEntryCount() const { return _fields.omittedEntryCount; }

    QString toPlainText() const;

private:
    Fields _fields;
};

// The bounded log of the current check, download, install or recovery.
class UpdateDiagnosticsRecorder {
public:
    static constexpr int kMaxEntries = 80;

    explicit UpdateDiagnosticsRecorder(std::shared_ptr<UpdateDiagnosticsSink> sink,
                                       QString platform = QString::fromLatin1(kUpdatePlatform),
                                       QString channel = QString::fromLatin1(kUpdateChannel));

    void record(UpdateDiagnosticLevel level, const QString& message, UpdateDiagnosticStage stage,
                std::exception_ptr error = nullptr);
    void clear();
    // `appVersion` is the running version; `updateVersion` the release being installed.
    UpdateProblemReport buildReport(std::optional<QString> appVersion, std::optional<QString> updateVersion,
                                    std::exception_ptr failure = nullptr,
                                    std::optional<QString> stagingPath = std::nullopt) const;

    const std::vector<UpdateDiagnosticEntry>& entries() const { return _entries; }
    int droppedEntries() const { return _droppedEntries; }
    int maxEntries() const { return kMaxEntries; }
    QString packageVersion() const { return QString::fromLatin1(kMirevoPackageVersion); }
    const QString& platform() const { return _platform; }
    const QString& channel() const { return _channel; }

private:
    std::shared_ptr<UpdateDiagnosticsSink> _sink;
    QString _platform;
    QString _channel;
    std::vector<UpdateDiagnosticEntry> _entries;
    int _droppedEntries = 0;
};

}  // namespace tamvo::update
