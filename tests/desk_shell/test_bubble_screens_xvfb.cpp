// The in-desk bubble rendered on a private X server in each state: sizes and a few pixels.
#include "xvfb_fixture.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace tamvo {
namespace test_bubble_screens_xvfb {

class BubbleScreens : public test::XvfbFixture {};

struct Shot {
    QRect card;
    QPoint fab;
};

TEST_F(BubbleScreens, EveryStateRenders) {
    const QString out = QStringLiteral(TAMVO_PANEL_SCREENS_DIR);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TAMVO_BUBBLE_SCREENS_PROBE), {out});
    // No bound of its own: the test's time-out ends a probe that hangs on a loaded machine.
    ASSERT_TRUE(probe.waitForFinished(-1));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << probe.readAllStandardError().toStdString();

    QMap<QString, Shot> shots;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList p = line.split(QLatin1Char(' '));
        if (p.size() != 8 || p[0] != QLatin1String("saved")) continue;
        shots.insert(p[1], Shot{QRect(p[2].toInt(), p[3].toInt(), p[4].toInt(), p[5].toInt()), QPoint(p[6].toInt(), p[7].toInt())});
    }
    for (const char* name : {"bubble-idle", "bubble-recording", "bubble-thinking", "bubble-response", "bubble-error"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shots.contains(QString::fromLatin1(name)));
        const Shot shot = shots.value(QString::fromLatin1(name));
        const QImage image(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(shot.card.width(), 380);
        EXPECT_LE(shot.card.height(), 460);
        EXPECT_EQ(shot.fab, QPoint(560 - 24 - 62, 720 - 24 - 62));
        // The card is drawn (not the desk's paper) just inside its left edge, half way down.
        const QColor paper = image.pixelColor(10, 10);
        const QColor inside = image.pixelColor(shot.card.left() + 6, shot.card.top() + 30);
        EXPECT_NE(inside, paper);
        // The mascot's face is drawn at its centre.
        EXPECT_NE(image.pixelColor(shot.fab + QPoint(31, 31)), paper);
    }
    // The conversation makes the card taller than the bare composer.
    EXPECT_GT(shots.value(QStringLiteral("bubble-response")).card.height(), shots.value(QStringLiteral("bubble-idle")).card.height());
    EXPECT_GT(shots.value(QStringLiteral("bubble-thinking")).card.height(), shots.value(QStringLiteral("bubble-idle")).card.height());
    // The error banner is light red at its start.
    const Shot error = shots.value(QStringLiteral("bubble-error"));
    const QImage errorImage(QDir(out).filePath(QStringLiteral("bubble-error.png")));
    const QColor banner = errorImage.pixelColor(error.card.left() + 20, error.card.top() + 16);
    EXPECT_GT(banner.red(), banner.blue() + 8);
}

}  // namespace test_bubble_screens_xvfb
}  // namespace tamvo
