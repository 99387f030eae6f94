#pragma once

#include "controller/update_install_recovery_marker.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tamvo {

// The recovery marker of a pending native install, one JSON file per channel, replaced
// atomically: a failed write leaves the old marker or the new one at the marker path.
class JsonFileUpdateRecoveryStore final : public update::UpdateRecoveryStore {
public:
    explicit JsonFileUpdateRecoveryStore(QString markerFile);

    const QString& markerFile() const { return _markerFile; }

    // None when there is no file or it holds another channel's marker; a malformed file fails
    // with FormatException (or JsonTypeError for a non-integer "updateBuildNumber").
    QCoro::Task<std::optional<update::UpdateInstallRecoveryMarker>> readPendingInstall(QString channel) override;
    QCoro::Task<void> writePendingInstall(update::UpdateInstallRecoveryMarker marker) override;
    // Deletes the file only when it holds this channel's marker.
    QCoro::Task<void> clearPendingInstall(QString channel) override;

    // The synchronous forms of the two file operations.
    std::optional<update::UpdateInstallRecoveryMarker> read(const QString& channel) const;
    void write(const update::UpdateInstallRecoveryMarker& marker) const;

private:
    QString _markerFile;
};

// The version the user skipped, one small JSON file per channel in the update folder.
class JsonFileUpdatePreferences final : public update::UpdatePreferences {
public:
    explicit JsonFileUpdatePreferences(QString updateDirectory);

    // "skipped-<channel>.json" with every character but ASCII letters, digits, ".", "_" and "-"
    // replaced by "_".
    QString fileFor(const QString& channel) const;

    // Never fails: anything unreadable reads as none.
    QCoro::Task<std::optional<QString>> skippedVersion(QString channel) override;
    QCoro::Task<void> skipVersion(QString channel, QString version) override;

private:
    QString _updateDirectory;
};

// The random identifier of this installation, which places it in staged rollouts.
class InstallationIdentity {
public:
    static inline const QString kFileName = QStringLiteral("installation-identity.json");

    // Reads "id" from the identity file; a missing, unreadable or malformed file is replaced by a
    // new version-4 UUID. Fails only when the new file cannot be written.
    static QCoro::Task<InstallationIdentity> loadOrCreate(QString directory);

    const QString& id() const { return _id; }

private:
    explicit InstallationIdentity(QString id) : _id(std::move(id)) {}
    QString _id;
};

// Writes `bytes` to `path` and flushes them to disk; throws FileSystemException.
void writeFileSynced(const QString& path, const QByteArray& bytes);

}  // namespace tamvo
