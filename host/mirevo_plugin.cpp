#include "mirevo_plugin.h"

#include <QPointer>

#include <array>

namespace tamvo {

namespace {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::PlatformException;

const QString kChannel = QStringLiteral("mirevo");

constexpr std::array<const char*, 8> kStates{"unknown",   "prepared", "commitAccepted", "completed",
                                             "cancelled", "expired",  "rolledBack",     "manualActionRequired"};
constexpr std::array<const char*, 9> kResultCodes{"none",           "accepted",         "succeeded",
                                                  "rejected",       "endpointUnavailable", "authenticationFailed",
                                                  "invalidResponse", "recoveryRequired", "relaunchFailure"};

EncodableValue text(const std::optional<QString>& value) { return value ? EncodableValue(*value) : EncodableValue(); }

QString argument(const EncodableValue& arguments, const char* key) {
    const EncodableValue* value = arguments.isMap() ? arguments.toMap().find(QString::fromLatin1(key)) : nullptr;
    if (!value || !value->isString())
        throw PlatformException(QStringLiteral("invalidArguments"), QStringLiteral("Missing %1.").arg(QLatin1String(key)));
    return value->toString();
}

EncodableValue statusOf(const os::InstallTransactionResult& result) {
    if (result.error) throw PlatformException(result.error->code, result.error->message);
    if (!result.status) return EncodableValue();
    EncodableMap map;
    map.set(QStringLiteral("transactionId"), result.status->transactionId);
    map.set(QStringLiteral("state"), QString::fromLatin1(kStates.at(size_t(result.status->state))));
    map.set(QStringLiteral("resultCode"), QString::fromLatin1(kResultCodes.at(size_t(result.status->resultCode))));
    return EncodableValue(std::move(map));
}

}  // namespace

MirevoPlugin::MirevoPlugin(os::AppInstaller& installer, QObject* parent) : QObject(parent), _installer(installer) {}

MirevoPlugin::~MirevoPlugin() {
    if (_channel) _channel->clearMethodCallHandler();
}

void MirevoPlugin::registerWith(uiengine::PluginRegistrar& registrar) { attach(registrar.messenger()); }

void MirevoPlugin::attach(uiengine::BinaryMessenger* messenger) {
    _channel = std::make_unique<uiengine::MethodChannel>(messenger, kChannel);
    // The handler goes with this object (see the destructor), so `this` outlives every call it starts.
    _channel->setAsyncMethodCallHandler([this](uiengine::MethodCall call) { return handle(std::move(call)); });
}

QCoro::Task<EncodableValue> MirevoPlugin::handle(uiengine::MethodCall call) {
    const QString method = call.method;
    if (method == QLatin1String("getCurrentVersion")) {
        const std::optional<os::AppVersionInfo> info = _installer.currentVersionInfo();
        co_return text(info ? info->buildNumber : std::nullopt);
    }
    if (method == QLatin1String("getCurrentVersionInfo")) {
        const std::optional<os::AppVersionInfo> info = _installer.currentVersionInfo();
        if (!info) co_return EncodableValue();
        EncodableMap map;
        map.set(QStringLiteral("version"), text(info->version));
        map.set(QStringLiteral("buildNumber"), text(info->buildNumber));
        co_return EncodableValue(std::move(map));
    }
    if (method == QLatin1String("getExecutablePath")) co_return text(_installer.executablePath());
    if (method == QLatin1String("installUpdate")) {
        const os::InstallRequest request{argument(call.arguments, "stagingPath"), argument(call.arguments, "expectedPackageId"),
                                         argument(call.arguments, "expectedArtifactSha256"),
                                         argument(call.arguments, "stageProvenanceSha256"),
                                         argument(call.arguments, "transactionId")};
        auto installing = _installer.installUpdate(request);
        const std::optional<os::InstallerError> error = co_await std::move(installing);
        if (error) throw PlatformException(error->code, error->message);
        co_return EncodableValue();
    }
    if (method == QLatin1String("queryInstallTransaction")) {
        const QString id = argument(call.arguments, "transactionId");
        auto querying = _installer.queryInstallTransaction(id);
        const os::InstallTransactionResult result = co_await std::move(querying);
        co_return statusOf(result);
    }
    if (method == QLatin1String("recoverPendingInstallTransaction")) {
        const QString id = argument(call.arguments, "transactionId");
        auto recovering = _installer.recoverPendingInstallTransaction(id);
        const os::InstallTransactionResult result = co_await std::move(recovering);
        co_return statusOf(result);
    }
    if (method == QLatin1String("openMacOSBackgroundItemsSettings")) {
        if (!_installer.openBackgroundItemsSettings())
            throw PlatformException(QStringLiteral("unsupported"), QStringLiteral("This system has no background-items settings."));
        co_return EncodableValue();
    }
    throw uiengine::MethodNotImplementedException(method);
}

}  // namespace tamvo
