#pragma once

#include "client/update_client.h"
#include "controller/mirevo_controller.h"
#include "updater/updater_config.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tamvo {

namespace os {
class UrlOpener;
}

// What the factory builds the controller from. Start-up passes the configuration alone; tests
// also point the update folder, the native side, the diagnostics sink and the client elsewhere.
struct UpdaterFactoryOptions {
    UpdaterConfig config;
    // The update folder; empty: "mirevo" in the app's application-support folder.
    QString updateDirectory;
    // The native side of the update package; none: the process-wide one.
    std::shared_ptr<update::MirevoPlatform> platform;
    // The updater log; none: the updater.log file.
    std::shared_ptr<update::UpdateDiagnosticsSink> sink;
    update::UpdateClientOptions clientOptions;
    // Opens a fresh-install release's download page (not owned, outlives the controller); none:
    // the desktop's opener.
    os::UrlOpener* urlOpener = nullptr;
};

// Builds the process's one update controller with its file-backed stores, or answers none (after
// logging "misconfigured") when no trusted release key is configured; then nothing is created on
// disk. Fails when the update folder or the installation identity cannot be made.
QCoro::Task<std::unique_ptr<update::MirevoController>> createTamvoUpdaterController(UpdaterFactoryOptions options);

// Whether this computer meets a release's minimum OS. Only "macos" releases name one; any other
// platform answers true. `osVersionText` is the system's version text (empty: this system's).
bool tamvoIsMinimumOSSupported(const QString& platform, const QString& minimumOS, const QString& osVersionText = {});

}  // namespace tamvo
