#pragma once

#include "core/desktop_version.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tamvo::update {

class MirevoPlatform;

// The running application's version from the native side: "getCurrentVersionInfo", falling back
// to "getCurrentVersion" (a build number) when the method is not implemented. Answers none when
// nothing comparable came back, so the check fails instead of calling every release "not newer".
QCoro::Task<std::optional<DesktopVersionInfo>> currentVersionInfo(MirevoPlatform& platform);
QCoro::Task<std::optional<DesktopVersionInfo>> currentVersionInfo();

}  // namespace tamvo::update
