#include "updater/updater_controller_factory.h"

#include "core/file_update_diagnostics_sink.h"
#include "core/update_errors.h"
#include "os/standard_dirs.h"
#include "platform/link_opener.h"
#include "staging/stale_staging_cleanup.h"
#include "platform/debug_log.h"
#include "updater/updater_stores.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace tamvo {

bool tamvoIsMinimumOSSupported(const QString& platform, const QString& minimumOS, const QString& osVersionText) {
    if (platform != QLatin1String("macos")) return true;
    bool ok = false;
    int required = minimumOS.section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
    if (!ok) required = 13;
    const QString text = osVersionText.isEmpty() ? QSysInfo::prettyProductName() : osVersionText;
    int current = 0;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Version\\s+(\\d+)")).match(text);
    if (match.hasMatch()) {
        current = match.captured(1).toInt(&ok, 10);
        if (!ok) current = 0;
    }
    if (current == 0) return required <= 13;
    return current >= required;
}

namespace {

// Removes the unfinished downloads and check folders in `folder` and, with `sealedToo`, the sealed
// stages as well; a failure is only logged.
QCoro::Task<void> removeUnfinishedStages(QString folder, bool sealedToo) {
    const QString area = QStringLiteral("updater");
    try {
        const int removed = co_await update::cleanupUnfinishedMirevoStagingDirectories(folder);
        int sealed = 0;
        if (sealedToo) sealed = (co_await update::removeUnusedMirevoStagingDirectories(folder)).deletedCount;
        if (removed + sealed > 0)
            DebugLog::line(area, QStringLiteral("cleanup"),
                           QStringLiteral("removed %1 unfinished and %2 sealed update folder(s) from %3")
                               .arg(removed)
                               .arg(sealed)
                               .arg(folder));
    } catch (const std::exception&) {
        DebugLog::line(area, QStringLiteral("cleanup"), QStringLiteral("failed: ") + update::errorText(std::current_exception()));
    }
}

}  // namespace

QCoro::Task<std::unique_ptr<update::MirevoController>> createTamvoUpdaterController(UpdaterFactoryOptions options) {
    const UpdaterConfig& config = options.config;
    const QString area = QStringLiteral("updater");
    // 1.
    if (!config.keysNonEmpty()) {
        DebugLog::line(area, QStringLiteral("misconfigured"), QStringLiteral("enabled but trustedReleasePublicKeys is empty"));
        co_return std::unique_ptr<update::MirevoController>();
    }
    // 2, 3.
    const QUrl indexUrl = config.appArchiveUrl();
    const QString directory = options.updateDirectory.isEmpty()
                                  ? os::StandardDirs::appSupportDir() + QStringLiteral("/mirevo")
                                  : options.updateDirectory;
    if (!QDir().mkpath(directory))
        throw update::FileSystemException(QStringLiteral("Could not create the update folder."), directory);
    // A run that ended during a download left its partial artifact in the staging folder; nothing
    // of this process downloads yet.
    const QString temporary = options.clientOptions.temporaryParent.isEmpty() ? os::StandardDirs::updateStagingDir()
                                                                              : options.clientOptions.temporaryParent;
    if (!temporary.isEmpty()) co_await removeUnfinishedStages(temporary, false);
    // Earlier builds staged in the runtime folder, in memory on most desktops: whatever they left
    // there goes, sealed or not (a pending install never needs its stage again after the swap).
    // Not awaited: a sealed stage is verified whole before it goes, which never holds the start.
    if (options.clientOptions.temporaryParent.isEmpty()) {
        const QString runtime = os::StandardDirs::privateTempDir();
        if (!runtime.isEmpty() && runtime != temporary) removeUnfinishedStages(runtime, true);
    }
    // 4 to 8.
    auto recoveryStore = std::make_shared<JsonFileUpdateRecoveryStore>(directory + QStringLiteral("/pending-install-") +
                                                                       config.channel + QStringLiteral(".json"));
    auto preferences = std::make_shared<JsonFileUpdatePreferences>(directory);
    const InstallationIdentity identity = co_await InstallationIdentity::loadOrCreate(directory);
    std::shared_ptr<update::UpdateDiagnosticsSink> sink = options.sink;
    if (!sink) {
        auto file = std::make_shared<update::FileUpdateDiagnosticsSink>();
        file->ensureReady();
        sink = file;
    }
    auto recorder = std::make_shared<update::UpdateDiagnosticsRecorder>(sink);
    // 9.
    DebugLog::line(area, QStringLiteral("create"),
                   QStringLiteral("channel=") + config.channel + QStringLiteral(" packageId=") + config.expectedPackageId +
                       QStringLiteral(" archive=") + indexUrl.toString());
    // 10: this build's installer copies the verified stage into place and never moves it away, so
    // there is no moved payload to put back before recovery.
    // 11.
    update::MirevoControllerOptions c;
    c.appArchiveUrl = indexUrl;
    c.diagnostics = recorder;
    c.expectedPackageId = config.expectedPackageId;
    c.installationId = identity.id();
    c.preferences = preferences;
    c.recoveryStore = recoveryStore;
    c.minimumOsCheck = [](const QString& platform, const QString& minimumOS) {
        return tamvoIsMinimumOSSupported(platform, minimumOS);
    };
    os::UrlOpener* opener = options.urlOpener ? options.urlOpener : &desktopUrlOpener();
    c.urlLauncher = [opener](const QUrl& url) { update::defaultExternalUrlLauncher(url, *opener); };
    c.trustedReleaseKeys = config.trustedReleasePublicKeys;
    c.platform = options.platform;
    c.clientOptions = options.clientOptions;
    if (c.clientOptions.urlPolicy == update::ReleaseUrlPolicy::httpsOnly && config.isLocalFeed())
        c.clientOptions.urlPolicy = update::ReleaseUrlPolicy::httpsOrLoopbackHttp;
    if (!c.clientOptions.indexHistory) {
        c.clientOptions.indexHistory = std::make_shared<update::FileReleaseIndexHistory>(
            directory + QStringLiteral("/accepted-index-") + config.channel + QStringLiteral(".json"));
    }
    co_return std::make_unique<update::MirevoController>(std::move(c));
}

}  // namespace tamvo
