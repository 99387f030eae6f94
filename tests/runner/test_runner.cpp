#include "engine/app_loader.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "native_host.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using uiengine::Engine;

TEST(NativeHost, LoadsTheUiModuleAndTalksBothWays) {
    Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::NativeHost host(engine);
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

    // Native to UI layer: a product request reaches the module's handler and is answered.
    bool notImplemented = false;
    try {
        tamvo::test::run(host.productChannel().invokeMethod(QStringLiteral("runDictate"), uiengine::EncodableMap{}));
    } catch (const uiengine::MethodNotImplementedException&) {
        notImplemented = true;
    }
    EXPECT_TRUE(notImplemented);
}

TEST(NativeHost, AMissingModuleIsAClearError) {
    Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::NativeHost host(engine);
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
