#include "core/current_version.h"

#include "core/mirevo.h"

#include <engine/method_channel.h>

namespace tamvo::update {

namespace {

std::optional<DesktopVersionInfo> unlessEmpty(DesktopVersionInfo info) {
    if (info.isEmpty()) return std::nullopt;
    return info;
}

std::optional<QString> entry(const CurrentVersionAnswer& answer, const char* key) {
    const auto it = answer.find(QString::fromLatin1(key));
    return it == answer.end() ? std::nullopt : it->second;
}

}  // namespace

QCoro::Task<std::optional<DesktopVersionInfo>> currentVersionInfo(MirevoPlatform& platform) {
    std::optional<CurrentVersionAnswer> answer;
    bool implemented = true;
    try {
        answer = co_await platform.getCurrentVersionInfo();
    } catch (const uiengine::MissingPluginException&) {
        implemented = false;
    }
    if (implemented && answer) {
        co_return unlessEmpty(DesktopVersionInfo::fromParts(entry(*answer, "version"), entry(*answer, "buildNumber")));
    }
    const std::optional<QString> text = co_await platform.getCurrentVersion();
    if (!text || text->trimmed().isEmpty()) co_return std::nullopt;
    co_return unlessEmpty(DesktopVersionInfo::fromParts(std::nullopt, *text));
}

QCoro::Task<std::optional<DesktopVersionInfo>> currentVersionInfo() {
    co_return co_await currentVersionInfo(MirevoPlatform::instance());
}

}  // namespace tamvo::update
