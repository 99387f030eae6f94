// The main view's look shared with secondary views, and each secondary window's light or dark
// appearance following the platform.
#include "panorel_ui_fixture.h"

#include "app_shell.h"

#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace test_panorel_ui_shell {

using panorel_ui_fixture::Framework;

class Shell : public Framework {
protected:
    QStringList brightnessCalls() const { return calls().filter(QRegularExpression("^setBrightness ")); }
};

TEST_F(Shell, EachSecondaryWindowGetsTheBrightnessOncePerChange) {
    start();
    ASSERT_TRUE(root().appShellRegistry().snapshot().has_value());
    openDialog();
    settle();
    openDialog();
    settle();
    EXPECT_EQ(brightnessCalls(), (QStringList{"setBrightness {viewId=2, brightness=light}",
                                              "setBrightness {viewId=3, brightness=light}"}));
    clearCalls();
    for (int frame = 0; frame < 3; ++frame) engine.runFrame();
    settle();
    EXPECT_TRUE(brightnessCalls().isEmpty()) << brightnessCalls().join('\n').toStdString();

    engine.setPlatformBrightness(uiengine::Brightness::Dark);
    engine.runFrame();
    settle();
    engine.runFrame();
    settle();
    QStringList dark = brightnessCalls();
    dark.sort();
    EXPECT_EQ(dark, (QStringList{"setBrightness {viewId=2, brightness=dark}", "setBrightness {viewId=3, brightness=dark}"}));

    // Back and forth before a frame runs counts as no change.
    clearCalls();
    engine.setPlatformBrightness(uiengine::Brightness::Light);
    engine.setPlatformBrightness(uiengine::Brightness::Dark);
    engine.runFrame();
    settle();
    EXPECT_TRUE(brightnessCalls().isEmpty()) << brightnessCalls().join('\n').toStdString();
}

TEST_F(Shell, NothingIsPushedBeforeTheMainLookIsCaptured) {
    start(panorel::MultiAppConfig(), false);
    EXPECT_FALSE(root().appShellRegistry().snapshot().has_value());
    openDialog();
    settle();
    ASSERT_TRUE(manager().isDialog(2));
    EXPECT_TRUE(brightnessCalls().isEmpty());
    // The main view's first frame captures its look; the dialog follows after its next frame.
    engine.runFrame();
    settle();
    engine.runFrame();
    settle();
    EXPECT_EQ(brightnessCalls(), QStringList{"setBrightness {viewId=2, brightness=light}"});
    EXPECT_FALSE(calls().contains("setBrightness {viewId=1, brightness=light}"));
}

TEST_F(Shell, TheMainViewsLookReachesSecondaryViews) {
    start();
    openDialog();
    settle();
    QWidget* wrapper = engine.viewContent(2);
    ASSERT_TRUE(wrapper);
    const QWidget* content = contentOf(2);
    ASSERT_NE(content, wrapper);

    int notifications = 0;
    QObject::connect(&root().appShellRegistry(), &panorel::AppShellRegistry::changed, [&notifications] { ++notifications; });
    // Unchanged frames capture equal looks: nobody is told.
    engine.runFrame();
    engine.runFrame();
    settle();
    EXPECT_EQ(notifications, 0);

    // A label inside the desk shows what the main view's look gives its content.
    auto* probe = new QLabel(QStringLiteral("probe"), desk);
    QPalette palette = desk->palette();
    palette.setColor(QPalette::Window, QColor(12, 34, 56));
    desk->setPalette(palette);
    QFont font = desk->font();
    font.setPointSize(23);
    desk->setFont(font);
    engine.runFrame();
    settle();
    EXPECT_GE(notifications, 1);
    EXPECT_EQ(content->palette().color(QPalette::Window), QColor(12, 34, 56));
    EXPECT_EQ(content->font().pointSize(), 23);

    desk->setStyleSheet(QStringLiteral("QLabel { color: rgb(200, 10, 10); }"));
    engine.runFrame();
    settle();
    EXPECT_EQ(wrapper->styleSheet(), desk->styleSheet());
    probe->ensurePolished();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
        EXPECT_EQ(content->palette().color(role), probe->palette().color(role)) << role;
    EXPECT_EQ(content->palette().color(QPalette::WindowText), QColor(200, 10, 10));
    EXPECT_EQ(content->font().pointSize(), probe->font().pointSize());
}

TEST(AppShellRegistryAlone, ASnapshotEqualToTheCurrentOneDoesNotNotify) {
    panorel::AppShellRegistry registry;
    int notifications = 0;
    QObject::connect(&registry, &panorel::AppShellRegistry::changed, [&notifications] { ++notifications; });
    QLabel label;
    registry.setSnapshot(panorel::AppShellSnapshot::of(label));
    registry.setSnapshot(panorel::AppShellSnapshot::of(label));
    EXPECT_EQ(notifications, 1);
    label.setStyleSheet(QStringLiteral("QLabel { color: blue; }"));
    registry.setSnapshot(panorel::AppShellSnapshot::of(label));
    EXPECT_EQ(notifications, 2);
    registry.setSnapshot(std::nullopt);
    EXPECT_EQ(notifications, 3);

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    EXPECT_FALSE(panorel::resolveViewShellBrightness(registry, engine).has_value());
    registry.setSnapshot(panorel::AppShellSnapshot::of(label));
    engine.setPlatformBrightness(uiengine::Brightness::Dark);
    EXPECT_EQ(panorel::resolveViewShellBrightness(registry, engine), uiengine::Brightness::Dark);
}

}  // namespace test_panorel_ui_shell
