#include "engine/app_loader.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "native_host.h"
#include "os/fake/fake_user_defaults.h"
#include "product_bridge.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using uiengine::Engine;

TEST(NativeHost, LoadsTheUiModuleAndTalksBothWays) {
    tamvo::ProductBridge::resetForTesting();
    Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::os::FakeUserDefaults defaults;
    tamvo::NativeHost host(engine, defaults);
    QSignalSpy ready(&host, &tamvo::NativeHost::productReady);

    ASSERT_EQ(host.start(uiengine::AppLoader::defaultModulePath()), QString());
    EXPECT_EQ(host.deskViewId(), 1);
    EXPECT_EQ(engine.mainView(), 1);

    // The module filled the desk view.
    QWidget* content = engine.viewContent(host.deskViewId());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->objectName(), QStringLiteral("desk"));

    // UI layer to native: "productReady" arrives later, on the event loop.
    EXPECT_FALSE(host.isProductReady());
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return host.isProductReady(); }));
    EXPECT_EQ(ready.count(), 1);

    EXPECT_TRUE(tamvo::ProductBridge::isReady());

    // Native to UI layer: a product request reaches the module's handler, which does not know it yet.
    try {
        tamvo::test::run(tamvo::ProductBridge::runDictate(QByteArray("RIFF"), std::nullopt, std::nullopt, {}));
        ADD_FAILURE() << "the request should have failed";
    } catch (const tamvo::ProductBridgeError& error) {
        EXPECT_EQ(error, tamvo::ProductBridgeError::failed(QStringLiteral("Unexpected product result")));
    }
}

TEST(NativeHost, ProductReadyOnTheCaptureChannelReleasesTheBridge) {
    tamvo::ProductBridge::resetForTesting();
    Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::os::FakeUserDefaults defaults;
    tamvo::NativeHost host(engine, defaults);
    host.start(QStringLiteral("/nonexistent/libApp.so"));  // the UI layer is played by the test
    EXPECT_TRUE(tamvo::ProductBridge::hasChannel());
    EXPECT_FALSE(tamvo::ProductBridge::isReady());

    const uiengine::MethodChannel capture(engine.uiMessenger(), QStringLiteral("com.tamvo.desktop/capture"));
    EXPECT_TRUE(tamvo::test::run(capture.invokeMethod(QStringLiteral("productReady"))).isNull());
    EXPECT_TRUE(host.isProductReady());
    EXPECT_TRUE(tamvo::ProductBridge::isReady());
    EXPECT_THROW(tamvo::test::run(capture.invokeMethod(QStringLiteral("start"))), uiengine::MethodNotImplementedException);
}

TEST(NativeHost, AMissingModuleIsAClearError) {
    Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::os::FakeUserDefaults defaults;
    tamvo::NativeHost host(engine, defaults);
    const QString error = host.start(QStringLiteral("/nonexistent/libApp.so"));
    EXPECT_TRUE(error.contains(QStringLiteral("not found"))) << error.toStdString();
    EXPECT_FALSE(host.isProductReady());
}

TEST(AppLoader, RefusesALibraryWithoutTheEntryPoint) {
    Engine engine(QStringLiteral("tamvo.desk"));
    // Any shared library of ours without the entry point will do.
    const QString other = QFileInfo(uiengine::AppLoader::defaultModulePath()).dir().filePath(QStringLiteral("libkeltrig.so"));
    const QString error = uiengine::AppLoader::loadAndRun(engine, other);
    EXPECT_TRUE(error.contains(QStringLiteral("tamvo_app_main"))) << error.toStdString();
}
