#pragma once

#include "os/process_runner.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::update {

// The operating system's own trust tools for macOS releases: code signature, Gatekeeper,
// notarization ticket, bundle and package identity, disk images and installer packages. Every
// tool is a child process started by absolute path without a shell. None of them exists on
// Linux; there the update client refuses the artifact kinds that need them
// (macOSTrustToolsUnavailable) and the ZIP route skips the gates because the running program is
// not inside an ".app" bundle.

struct MacOSAppIdentity {
    QString bundleIdentifier;
    QString teamIdentifier;
};

struct MountedDmg {
    QString mountPoint;
};

// The unsupported-operation error of a macOS-only step on this system.
[[noreturn]] void macOSTrustToolsUnavailable(const QString& what);

// Runs `executable`; a non-zero exit (or no exit at all) throws ProcessException
// "Command failed with exit <status>: <stderr><stdout>".
QCoro::Task<os::ProcessResult> runMacOSToolChecked(os::ProcessRunner& runner, QString executable,
                                                   QStringList arguments);

QCoro::Task<void> verifyMacOSNativeGates(os::ProcessRunner& runner, QString app, QString expectedBundleIdentifier,
                                         QString expectedTeamIdentifier);
QCoro::Task<QString> readCodeSignTeamIdentifier(os::ProcessRunner& runner, QString app);
QCoro::Task<QString> readBundleIdentifier(os::ProcessRunner& runner, QString app);
QCoro::Task<MacOSAppIdentity> readMacOSAppIdentity(os::ProcessRunner& runner, QString app);
QCoro::Task<void> runDittoExtractZip(os::ProcessRunner& runner, QString zip, QString destination);
// Refuses a staged application that is a symbolic link or not a directory (FormatException).
void rejectTopLevelMacOSAppSymlink(const QString& path);
// Two levels above the running executable's directory: the ".app" bundle when there is one.
QString currentInstallDirectory(const QString& executablePath);

// The TeamIdentifier in codesign's combined output; throws StateError when there is none.
QString parseCodeSignTeamIdentifier(const QString& output);
// The mount point in "hdiutil attach" output, looked for from the last line up; throws StateError.
QString parseDmgMountPoint(const QString& output);
// Values of `attribute="..."` on `<tag ...>` elements, left to right.
QStringList collectTagAttributeValues(const QString& text, const QString& tag, const QString& attribute);
// Package identifiers named by every "PackageInfo" and "Distribution" file below `directory`.
QSet<QString> collectPackageIds(const QString& directory);

class MacOSDistributionVerifier {
public:
    using CreateTempDirectory = std::function<QString()>;

    // `runner` must outlive the verifier. Without `createTempDirectory`, a fresh
    // "mirevo_pkg_expand_" folder in the private temporary folder.
    explicit MacOSDistributionVerifier(os::ProcessRunner& runner, CreateTempDirectory createTempDirectory = {});

    QCoro::Task<MountedDmg> mountVerifiedDmg(QString dmg, bool verifyPrimarySignature) const;
    QCoro::Task<os::ProcessResult> verifyDmgPrimarySignature(QString dmg) const;
    QCoro::Task<MountedDmg> mountDmgReadOnly(QString dmg) const;
    QCoro::Task<os::ProcessResult> detachDmg(MountedDmg mounted) const;
    // Mounts, runs `action`, and detaches whatever the action's outcome.
    QCoro::Task<QString> withMountedVerifiedDmg(QString dmg, bool verifyPrimarySignature,
                                                std::function<QCoro::Task<QString>(MountedDmg)> action) const;
    QCoro::Task<QString> copyAppFromMountedDmg(QString bundleName, QString stageDirectory, MountedDmg mounted) const;
    QCoro::Task<void> verifyPkgInstaller(QStringList expectedPackageIds, QString pkg) const;

private:
    // Like runMacOSToolChecked, with the message "<stdout><stderr>".
    QCoro::Task<os::ProcessResult> runChecked(QString executable, QStringList arguments) const;

    os::ProcessRunner& _runner;
    CreateTempDirectory _createTempDirectory;
};

}  // namespace tamvo::update
