// The framework against the real window host: Qt windows on the offscreen platform, the host's
// "panorel" and screen channels on the engine's native end.
#include "panorel_multi_window.h"
#include "panorel_root.h"

#include "host_application.h"
#include "panorel_impl.h"
#include "qt_host_window.h"
#include "screen_retriever.h"

#include "engine/engine.h"
#include "os/fake/fake_screens.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace test_panorel_ui_host {

using panorel::PanorelImpl;
using uiengine::EncodableValue;

QCoro::Task<void> openDialog(QWidget* context, std::shared_ptr<std::optional<EncodableValue>> result,
                             std::shared_ptr<QString> error) {
    panorel::DialogOptions options;
    options.size = QSizeF(420, 560);
    options.title = QStringLiteral("Tamvo dictate");
    options.titleBarStyle = panorel::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.alwaysOnTop = true;
    options.show = false;
    try {
        *result = co_await panorel::Panorel::addDialog(
            [](QWidget*, int64_t publicId) { return new QLabel(QStringLiteral("panel %1").arg(publicId)); }, options,
            context);
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
}

class RealHostTest : public ::testing::Test {
protected:
    RealHostTest() {
        screens.setScreens({tamvo::os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), "screen", 1}});
        screens.setMouseLocation(QPointF(300, 300));
        impl.engine = &engine;
        impl.setup(engine.nativeMessenger());
        retriever = panorel::PnrScreenRetrieverPlugin::registerWith(engine.nativeMessenger(), screens);

        // The desk window as the native host makes it: its own widget holding the first view.
        auto* mainWidget = new QWidget();
        auto* layout = new QVBoxLayout(mainWidget);
        layout->setContentsMargins(0, 0, 0, 0);
        mainView = engine.createView();
        layout->addWidget(engine.viewWidget(mainView));
        mainWindow = std::make_shared<panorel::QtHostWindow>(mainWidget, panorel::HostWindow::Kind::Main,
                                                             panorel::style::titled | panorel::style::closable,
                                                             screens, app, true);
        mainWindow->setContentSize(QSizeF(960, 640));
        impl.registerMain(mainWindow, mainView);
        mainWindow->makeKeyAndOrderFront();
    }

    ~RealHostTest() override { panorel::disposeMultiApp(engine); }

    tamvo::os::FakeScreens screens;
    panorel::QtHostApplication app;
    PanorelImpl impl{PanorelImpl::Platform{&screens, &app, {}}};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    std::shared_ptr<panorel::PnrScreenRetrieverPlugin> retriever;
    uiengine::ViewId mainView = 0;
    std::shared_ptr<panorel::QtHostWindow> mainWindow;
};

TEST_F(RealHostTest, ADialogIsMadeBuiltAndClosedWithItsParent) {
    QPointer<QLabel> desk;
    tamvo::test::run(panorel::runMultiApp(engine, panorel::MultiAppConfig(), [&desk](QWidget*, int64_t publicId) {
        desk = new QLabel(QStringLiteral("desk %1").arg(publicId));
        return desk.data();
    }));
    panorel::ViewsManagerImpl& manager = panorel::globalRootState().viewsManager();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return desk && impl.mainViewId == mainView; }));
    EXPECT_EQ(desk->text(), QStringLiteral("desk 1"));
    EXPECT_EQ(engine.viewContent(mainView), desk.data());
    EXPECT_EQ(mainWindow->title(), QStringLiteral("Tamvo Assistant"));
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return !impl.terminateAfterLastWindowClosed; }));
    EXPECT_EQ(panorel::viewIdOf(desk), std::optional<int64_t>(mainView));

    auto result = std::make_shared<std::optional<EncodableValue>>();
    auto error = std::make_shared<QString>();
    openDialog(desk, result, error);
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return !manager.dialogEntries().empty() || !error->isEmpty(); }))
        << "no dialog registered";
    ASSERT_TRUE(error->isEmpty()) << error->toStdString();
    const int64_t dialogId = manager.dialogEntries().begin()->first;
    std::shared_ptr<panorel::HostWindow> dialog = impl.window(dialogId);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->title(), QStringLiteral("Tamvo dictate"));
    const auto* content = dialog->widget()->findChild<QLabel*>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), QStringLiteral("panel 2"));
    EXPECT_EQ(panorel::viewIdOf(content), std::optional<int64_t>(dialogId));
    // Created centred on the desk inside the display's visible frame.
    EXPECT_TRUE(QRectF(0, 0, 1440, 900).contains(dialog->frame())) << "dialog placed off screen";
    EXPECT_FALSE(result->has_value());

    // Closing the desk goes through the handshake and takes the dialog with it.
    mainWindow->performClose();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return impl.windows.empty(); }));
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(result->value().isNull()) << result->value().debugString().toStdString();
    EXPECT_TRUE(manager.windowEntries().empty());
    EXPECT_TRUE(manager.dialogEntries().empty());
    EXPECT_TRUE(manager.dialogIds()->value().empty());
    EXPECT_FALSE(manager.anchor().has_value());
    // The closed windows take their engine views with them once they are let go.
    mainWindow.reset();
    dialog.reset();
    tamvo::test::processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !engine.hasView(dialogId) && !engine.hasView(mainView);
    });
    EXPECT_FALSE(engine.hasView(dialogId));
    EXPECT_FALSE(engine.hasView(mainView));
}

}  // namespace test_panorel_ui_host
