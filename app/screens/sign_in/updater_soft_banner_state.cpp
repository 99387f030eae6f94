#include "screens/sign_in/updater_soft_banner_state.h"

namespace tamvo {

QString UpdaterSoftBannerState::body(const std::optional<QString>& version) {
    return QStringLiteral("Tamvo Assistant ") + version.value_or(kSomeVersion) +
           QStringLiteral(" is ready. You can update now or later.");
}

bool UpdaterSoftBannerState::shows(bool hasHolder, const QString& phase, const std::optional<QString>& version) const {
    return hasHolder && phase == kAvailablePhase && version != _dismissedVersion;
}

}  // namespace tamvo
