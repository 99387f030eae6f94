#pragma once

#include "os/app_installer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include "engine/encodable_value.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <memory>

namespace tamvo {

// The native end of the update package's "mirevo" channel: the running version, the install of a
// verified stage, and the install transaction's queries, all answered by the installer.
class MirevoPlugin : public QObject {
    Q_OBJECT
public:
    explicit MirevoPlugin(os::AppInstaller& installer, QObject* parent = nullptr);
    ~MirevoPlugin() override;

    void registerWith(uiengine::PluginRegistrar& registrar);
    void attach(uiengine::BinaryMessenger* messenger);

private:
    QCoro::Task<uiengine::EncodableValue> handle(uiengine::MethodCall call);

    os::AppInstaller& _installer;
    std::unique_ptr<uiengine::MethodChannel> _channel;
};

}  // namespace tamvo
