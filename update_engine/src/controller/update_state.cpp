#include "controller/update_state.h"

namespace tamvo::update {

namespace {

template <typename... Ts>
struct Names : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Names(Ts...) -> Names<Ts...>;

}  // namespace

QString updateStateName(const UpdateState& state) {
    return std::visit(Names{
                          [](const UpdateIdle&) { return QStringLiteral("UpdateIdle"); },
                          [](const UpdateChecking&) { return QStringLiteral("UpdateChecking"); },
                          [](const UpdateAvailable&) { return QStringLiteral("UpdateAvailable"); },
                          [](const UpdateBlockedBySupportPolicy&) { return QStringLiteral("UpdateBlockedBySupportPolicy"); },
                          [](const UpdateFreshInstallRequired&) { return QStringLiteral("UpdateFreshInstallRequired"); },
                          [](const UpdateDownloading&) { return QStringLiteral("UpdateDownloading"); },
                          [](const UpdateReadyToInstall&) { return QStringLiteral("UpdateReadyToInstall"); },
                          [](const UpdateInstalling&) { return QStringLiteral("UpdateInstalling"); },
                          [](const UpdateFailed&) { return QStringLiteral("UpdateFailed"); },
                      },
                      state);
}

QString manualUpdateCheckResultName(const ManualUpdateCheckResult& result) {
    return std::visit(Names{
                          [](const ManualUpdateCheckAvailable&) { return QStringLiteral("ManualUpdateCheckAvailable"); },
                          [](const ManualUpdateCheckBlockedBySupportPolicy&) {
                              return QStringLiteral("ManualUpdateCheckBlockedBySupportPolicy");
                          },
                          [](const ManualUpdateCheckFreshInstallRequired&) {
                              return QStringLiteral("ManualUpdateCheckFreshInstallRequired");
                          },
                          [](const ManualUpdateCheckFailed&) { return QStringLiteral("ManualUpdateCheckFailed"); },
                          [](const ManualUpdateCheckUpToDate&) { return QStringLiteral("ManualUpdateCheckUpToDate"); },
                      },
                      result);
}

}  // namespace tamvo::update
