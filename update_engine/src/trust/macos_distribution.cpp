#include "trust/macos_distribution.h"

#include "core/update_errors.h"
#include "os/standard_dirs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tamvo::update {

namespace {

QString text(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

// A run that never exited reports its reason where the tool's own error text would be.
QString errorOutput(const os::ProcessResult& result) {
    return result.status == os::ProcessResult::Status::Exited ? text(result.standardError) : result.errorMessage;
}

QString joinPath(const QString& directory, const QString& name) { return QDir(directory).filePath(name); }

}  // namespace

void macOSTrustToolsUnavailable(const QString& what) {
    throw UnsupportedOperationError(what + QStringLiteral(" needs the macOS trust tools, which this system does not have."));
}

QCoro::Task<os::ProcessResult> runMacOSToolChecked(os::ProcessRunner& runner, QString executable,
                                                   QStringList arguments) {
    QString program = executable;
    QStringList args = arguments;
    auto pending1 = runner.run(program, args);
    os::ProcessResult result = co_await std::move(pending1);
    if (result.succeeded()) co_return result;
    throw ProcessException(QStringLiteral("Command failed with exit %1: ").arg(result.exitCode) + errorOutput(result) +
                               text(result.standardOutput),
                           executable, arguments);
}

QCoro::Task<void> verifyMacOSNativeGates(os::ProcessRunner& runner, QString app, QString expectedBundleIdentifier,
                                         QString expectedTeamIdentifier) {
    const QString codesign = QStringLiteral("/usr/bin/codesign");
    const QStringList codesignArgs{QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"),
                                   QStringLiteral("--verbose=2"), app};
    auto pending2 = runMacOSToolChecked(runner, codesign, codesignArgs);
    co_await std::move(pending2);
    const QString spctl = QStringLiteral("/usr/sbin/spctl");
    const QStringList spctlArgs{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("execute"),
                                QStringLiteral("--verbose=2"), app};
    auto pending3 = runMacOSToolChecked(runner, spctl, spctlArgs);
    co_await std::move(pending3);
    const QString xcrun = QStringLiteral("/usr/bin/xcrun");
    const QStringList staplerArgs{QStringLiteral("stapler"), QStringLiteral("validate"), app};
    auto pending4 = runMacOSToolChecked(runner, xcrun, staplerArgs);
    co_await std::move(pending4);

    auto pending5 = readBundleIdentifier(runner, app);
    const QString bundleIdentifier = co_await std::move(pending5);
    if (bundleIdentifier != expectedBundleIdentifier) {
        throw StateError(QStringLiteral("CFBundleIdentifier mismatch: expected ") + expectedBundleIdentifier +
                         QStringLiteral(", got ") + bundleIdentifier);
    }
    auto pending6 = readCodeSignTeamIdentifier(runner, app);
    const QString teamIdentifier = co_await std::move(pending6);
    if (teamIdentifier != expectedTeamIdentifier) {
        throw StateError(QStringLiteral("TeamIdentifier mismatch: expected ") + expectedTeamIdentifier +
                         QStringLiteral(", got ") + teamIdentifier);
    }
}

QString parseCodeSignTeamIdentifier(const QString& output) {
    static const QRegularExpression pattern(QStringLiteral("^TeamIdentifier=(.+)$"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch()) continue;
        const QString team = match.captured(1).trimmed();
        if (team.isEmpty()) break;
        return team;
    }
    throw StateError(QStringLiteral("codesign output did not contain TeamIdentifier."));
}

QCoro::Task<QString> readCodeSignTeamIdentifier(os::ProcessRunner& runner, QString app) {
    const QString codesign = QStringLiteral("/usr/bin/codesign");
    const QStringList args{QStringLiteral("-dv"), QStringLiteral("--verbose=4"), app};
    auto pending7 = runMacOSToolChecked(runner, codesign, args);
    const os::ProcessResult result = co_await std::move(pending7);
    co_return parseCodeSignTeamIdentifier(text(result.standardOutput) + QLatin1Char('\n') + text(result.standardError));
}

QCoro::Task<QString> readBundleIdentifier(os::ProcessRunner& runner, QString app) {
    const QString plutil = QStringLiteral("/usr/bin/plutil");
    const QStringList args{QStringLiteral("-extract"), QStringLiteral("CFBundleIdentifier"), QStringLiteral("raw"),
                           QStringLiteral("-o"), QStringLiteral("-"),
                           joinPath(joinPath(app, QStringLiteral("Contents")), QStringLiteral("Info.plist"))};
    auto pending8 = runMacOSToolChecked(runner, plutil, args);
    const os::ProcessResult result = co_await std::move(pending8);
    co_return text(result.standardOutput).trimmed();
}

QCoro::Task<MacOSAppIdentity> readMacOSAppIdentity(os::ProcessRunner& runner, QString app) {
    MacOSAppIdentity identity;
    auto pending9 = readBundleIdentifier(runner, app);
    identity.bundleIdentifier = co_await std::move(pending9);
    auto pending10 = readCodeSignTeamIdentifier(runner, app);
    identity.teamIdentifier = co_await std::move(pending10);
    co_return identity;
}

QCoro::Task<void> runDittoExtractZip(os::ProcessRunner& runner, QString zip, QString destination) {
    const QString ditto = QStringLiteral("/usr/bin/ditto");
    const QStringList args{QStringLiteral("-x"), QStringLiteral("-k"), zip, destination};
    auto pending11 = runMacOSToolChecked(runner, ditto, args);
    co_await std::move(pending11);
}

void rejectTopLevelMacOSAppSymlink(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        throw FormatException(QStringLiteral("Staged macOS app must be a real directory, not a symlink: ") + path);
    if (!info.isDir()) throw FormatException(QStringLiteral("Staged macOS app must be a directory: ") + path);
}

QString currentInstallDirectory(const QString& executablePath) {
    const QString resolved = QFileInfo(executablePath).canonicalFilePath();
    QDir directory = QFileInfo(resolved.isEmpty() ? executablePath : resolved).dir();
    return QDir::cleanPath(directory.absoluteFilePath(QStringLiteral("../..")));
}

QString parseDmgMountPoint(const QString& output) {
    static const QRegularExpression anywhere(QStringLiteral("(/Volumes/.+)$"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = *it;
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        if (line.isEmpty()) continue;
        const QString last = line.split(QLatin1Char('\t')).constLast().trimmed();
        if (last.startsWith(QStringLiteral("/Volumes/"))) return last;
        const QRegularExpressionMatch match = anywhere.match(line);
        if (match.hasMatch()) return match.captured(1).trimmed();
    }
    throw StateError(QStringLiteral("hdiutil attach output did not contain a mount point."));
}

QStringList collectTagAttributeValues(const QString& text, const QString& tag, const QString& attribute) {
    const QRegularExpression pattern(QLatin1Char('<') + QRegularExpression::escape(tag) + QStringLiteral("\\b[^>]*\\b") +
                                     QRegularExpression::escape(attribute) + QStringLiteral("=\"([^\"]+)\""));
    QStringList values;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) values << matches.next().captured(1);
    return values;
}

QSet<QString> collectPackageIds(const QString& directory) {
    QSet<QString> ids;
    if (!QFileInfo(directory).isDir()) return ids;
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        const bool packageInfo = name == QStringLiteral("PackageInfo");
        if (!packageInfo && name != QStringLiteral("Distribution")) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot read file"), path);
        const QString content = QString::fromUtf8(file.readAll());
        const QStringList values = packageInfo
                                       ? collectTagAttributeValues(content, QStringLiteral("pkg-info"), QStringLiteral("identifier"))
                                       : collectTagAttributeValues(content, QStringLiteral("pkg-ref"), QStringLiteral("id"));
        for (const QString& value : values) ids.insert(value);
    }
    return ids;
}

MacOSDistributionVerifier::MacOSDistributionVerifier(os::ProcessRunner& runner, CreateTempDirectory createTempDirectory)
    : _runner(runner), _createTempDirectory(std::move(createTempDirectory)) {
    if (!_createTempDirectory) {
        _createTempDirectory = [] {
            QTemporaryDir dir(joinPath(os::StandardDirs::privateTempDir(), QStringLiteral("mirevo_pkg_expand_XXXXXX")));
            if (!dir.isValid()) throw FileSystemException(QStringLiteral("Cannot create temporary directory"), dir.path());
            dir.setAutoRemove(false);
            return dir.path();
        };
    }
}

QCoro::Task<os::ProcessResult> MacOSDistributionVerifier::runChecked(QString executable, QStringList arguments) const {
    QString program = executable;
    QStringList args = arguments;
    auto pending12 = _runner.run(program, args);
    os::ProcessResult result = co_await std::move(pending12);
    if (result.succeeded()) co_return result;
    throw ProcessException(text(result.standardOutput) + errorOutput(result), executable, arguments);
}

QCoro::Task<os::ProcessResult> MacOSDistributionVerifier::verifyDmgPrimarySignature(QString dmg) const {
    const QString spctl = QStringLiteral("/usr/sbin/spctl");
    const QStringList args{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("open"),
                           QStringLiteral("--context"), QStringLiteral("context:primary-signature"),
                           QStringLiteral("--verbose=2"), dmg};
    auto pending13 = runChecked(spctl, args);
    co_return co_await std::move(pending13);
}

QCoro::Task<MountedDmg> MacOSDistributionVerifier::mountDmgReadOnly(QString dmg) const {
    const QString hdiutil = QStringLiteral("/usr/bin/hdiutil");
    const QStringList args{QStringLiteral("attach"), QStringLiteral("-readonly"), QStringLiteral("-nobrowse"), dmg};
    auto pending14 = runChecked(hdiutil, args);
    const os::ProcessResult result = co_await std::move(pending14);
    co_return MountedDmg{parseDmgMountPoint(text(result.standardOutput))};
}

QCoro::Task<MountedDmg> MacOSDistributionVerifier::mountVerifiedDmg(QString dmg, bool verifyPrimarySignature) const {
    if (verifyPrimarySignature) {
        auto pending15 = verifyDmgPrimarySignature(dmg);
        co_await std::move(pending15);
    }
    auto pending16 = mountDmgReadOnly(dmg);
    co_return co_await std::move(pending16);
}

QCoro::Task<os::ProcessResult> MacOSDistributionVerifier::detachDmg(MountedDmg mounted) const {
    const QString hdiutil = QStringLiteral("/usr/bin/hdiutil");
    const QStringList args{QStringLiteral("detach"), mounted.mountPoint};
    auto pending17 = runChecked(hdiutil, args);
    co_return co_await std::move(pending17);
}

QCoro::Task<QString> MacOSDistributionVerifier::withMountedVerifiedDmg(
    QString dmg, bool verifyPrimarySignature, std::function<QCoro::Task<QString>(MountedDmg)> action) const {
    auto pending18 = mountVerifiedDmg(dmg, verifyPrimarySignature);
    const MountedDmg mounted = co_await std::move(pending18);
    QString answer;
    std::exception_ptr failure;
    try {
        auto pending19 = action(mounted);
        answer = co_await std::move(pending19);
    } catch (...) {
        failure = std::current_exception();
    }
    auto pending20 = detachDmg(mounted);
    co_await std::move(pending20);
    if (failure) std::rethrow_exception(failure);
    co_return answer;
}

QCoro::Task<QString> MacOSDistributionVerifier::copyAppFromMountedDmg(QString bundleName, QString stageDirectory,
                                                                      MountedDmg mounted) const {
    const QString source = joinPath(mounted.mountPoint, bundleName);
    const QString target = joinPath(stageDirectory, bundleName);
    const QString ditto = QStringLiteral("/usr/bin/ditto");
    const QStringList args{source, target};
    auto pending21 = runChecked(ditto, args);
    co_await std::move(pending21);
    co_return target;
}

QCoro::Task<void> MacOSDistributionVerifier::verifyPkgInstaller(QStringList expectedPackageIds, QString pkg) const {
    const QString pkgutil = QStringLiteral("/usr/sbin/pkgutil");
    const QStringList signatureArgs{QStringLiteral("--check-signature"), pkg};
    auto pending22 = runChecked(pkgutil, signatureArgs);
    co_await std::move(pending22);
    const QString spctl = QStringLiteral("/usr/sbin/spctl");
    const QStringList assessArgs{QStringLiteral("--assess"), QStringLiteral("--type"), QStringLiteral("install"),
                                 QStringLiteral("--verbose=2"), pkg};
    auto pending23 = runChecked(spctl, assessArgs);
    co_await std::move(pending23);
    const QString xcrun = QStringLiteral("/usr/bin/xcrun");
    const QStringList staplerArgs{QStringLiteral("stapler"), QStringLiteral("validate"), pkg};
    auto pending24 = runChecked(xcrun, staplerArgs);
    co_await std::move(pending24);

    const QString temporary = _createTempDirectory();
    const QString expanded = joinPath(temporary, QStringLiteral("expanded"));
    std::exception_ptr failure;
    try {
        const QStringList expandArgs{QStringLiteral("--expand-full"), pkg, expanded};
        auto pending25 = runChecked(pkgutil, expandArgs);
        co_await std::move(pending25);
        const QSet<QString> found = collectPackageIds(expanded);
        for (const QString& id : expectedPackageIds) {
            if (!found.contains(id)) {
                throw StateError(QStringLiteral("Expanded PKG metadata did not contain expected package identifier ") + id +
                                 QLatin1Char('.'));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (QFileInfo::exists(temporary)) QDir(temporary).removeRecursively();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tamvo::update
