#include "xvfb_fixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <map>

namespace tamvo {
namespace test_xvfb_assistant_screens {

// Renders every state of the assistant panel in a probe on the xcb platform, keeps the PNGs under
// panel-screens/ in the build folder, and checks their sizes and a few pixels.
class AssistantScreens : public tamvo::test::XvfbFixture {};

TEST_F(AssistantScreens, EveryStateRendersAtItsReportedSize) {
    const QString folder = QStringLiteral(TAMVO_PANEL_SCREENS);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TAMVO_ASSISTANT_PROBE), {folder});
    // No bound of its own: the test's time-out ends a probe that hangs on a loaded machine.
    ASSERT_TRUE(probe.waitForFinished(-1)) << "the probe did not finish";
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "done");

    std::map<QString, QSize> sizes;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 3) sizes[parts[0]] = QSize(parts[1].toInt(), parts[2].toInt());
    }
    const std::map<QString, int> widths{{"assistant-dock", 172}, {"assistant-typing", 348}, {"assistant-reply", 348},
                                        {"assistant-reply-arabic", 348}, {"assistant-thinking", 348},
                                        {"assistant-listening", 348}, {"assistant-error", 348}};
    for (const auto& [name, width] : widths) {
        ASSERT_TRUE(sizes.count(name)) << name.toStdString() << " was not rendered";
        const QImage image(QDir(folder).filePath(name + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), sizes[name]) << name.toStdString();
        EXPECT_EQ(image.width(), width) << name.toStdString();
        EXPECT_LE(image.height(), 780) << name.toStdString();
    }
    // The reply card's cream surface is drawn under its header, left of the logo.
    const QImage reply(QDir(folder).filePath(QStringLiteral("assistant-reply.png")));
    const QColor cream = reply.pixelColor(20, 64 + 20);
    EXPECT_GT(cream.lightness(), 235) << "cream card";
    // The reply's text is on screen under the header: ink in the card's body.
    int ink = 0;
    for (int y = 115; y < 220 && y < reply.height(); ++y)
        for (int x = 20; x < 330 && x < reply.width(); ++x) ink += reply.pixelColor(x, y).lightness() < 80;
    EXPECT_GT(ink, 200) << "the reply's text is drawn";
    // The dock is on the right edge: its right half has the frosted pill, its far left only backdrop.
    const QImage dock(QDir(folder).filePath(QStringLiteral("assistant-dock.png")));
    EXPECT_GT(dock.pixelColor(dock.width() - 40, dock.height() / 2).lightness(), 220);
}

}  // namespace test_xvfb_assistant_screens
}  // namespace tamvo
