// The kit rendered on a private X server: one screenshot, a few pixels checked.
#include "xvfb_fixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace tamvo {
namespace test_kit_screens_xvfb {

class KitScreens : public test::XvfbFixture {};

TEST_F(KitScreens, RendersEveryMember) {
    const QString out = QStringLiteral(TAMVO_PANEL_SCREENS_DIR);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TAMVO_KIT_SCREENS_PROBE), {out});
    // No bound of its own: the test's time-out ends a probe that hangs on a loaded machine.
    ASSERT_TRUE(probe.waitForFinished(-1));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("saved panel-kit"))) << output.toStdString();

    const QImage image(QDir(out).filePath(QStringLiteral("panel-kit.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 600);
    // The orb with its atlas and the fallback circle are both warm and opaque at their centres.
    for (const QString& prefix : {QStringLiteral("orb "), QStringLiteral("gradient ")}) {
        const qsizetype at = output.indexOf(prefix);
        ASSERT_GE(at, 0) << prefix.toStdString();
        const QStringList parts = output.mid(at + prefix.size()).split(QRegularExpression(QStringLiteral("\\s+")));
        ASSERT_GE(parts.size(), 2);
        const QColor c = image.pixelColor(parts[0].toInt(), parts[1].toInt());
        EXPECT_GT(c.red(), c.blue() + 40) << prefix.toStdString();
    }
    EXPECT_TRUE(output.contains(QStringLiteral("atlas 1"))) << "the shipped atlas was not found";
    EXPECT_TRUE(output.contains(QStringLiteral("shown Searching your notes\n"))) << output.toStdString();
    // The card surface is cream.
    EXPECT_EQ(image.pixelColor(60, image.height() - 40), QColor(0xF9, 0xF7, 0xF2));
}

// Runs the orb sprites probe on `display`; `output` is what it printed, and it must end well.
void runOrbSpritesProbe(const QByteArray& display, const QStringList& arguments, QString& output) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TAMVO_ORB_SPRITES_PROBE), arguments);
    ASSERT_TRUE(probe.waitForFinished(-1));
    output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << probe.readAllStandardError().toStdString();
}

TEST_F(KitScreens, OrbFramesCopiedByTheServerAreTheSheetsCells) {
    // An opaque window (24 bits, no compositing manager) and a see-through one (32 bits).
    for (const QString& kind : {QStringLiteral("opaque"), QStringLiteral("see-through")}) {
        SCOPED_TRACE(kind.toStdString());
        QString output;
        ASSERT_NO_FATAL_FAILURE(runOrbSpritesProbe(display, {kind}, output));
        EXPECT_TRUE(output.contains(kind == QStringLiteral("opaque") ? QStringLiteral("depth 24")
                                                                    : QStringLiteral("depth 32")))
            << output.toStdString();
        // Every frame on the server is its cell, and none was painted by Qt meanwhile.
        EXPECT_TRUE(output.contains(QStringLiteral("checked 30 matched 30 paints 0"))) << output.toStdString();
    }
}

TEST_F(KitScreens, OrbFramesPlayedByTheServerOnItsOwnAreTheSheetsCellsAsTheyFallDue) {
    // The server is handed the sheet and the orb's timing: read back at moments of the probe's own
    // choosing, the square shows the frame due then, and neither Qt nor the orb's clock worked for it.
    for (const QString& kind : {QStringLiteral("opaque"), QStringLiteral("see-through")}) {
        SCOPED_TRACE(kind.toStdString());
        QString output;
        ASSERT_NO_FATAL_FAILURE(runOrbSpritesProbe(display, {kind, QStringLiteral("played")}, output));
        EXPECT_TRUE(output.contains(QStringLiteral("checked 30 matched 30 paints 0 ticks 0 copies "))) << output.toStdString();
        // The player went on by itself while the square was read: about 1.4 s of frames of 33 ms.
        static const QRegularExpression copies(QStringLiteral("copies (\\d+)"));
        const QRegularExpressionMatch m = copies.match(output);
        ASSERT_TRUE(m.hasMatch()) << output.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 10) << output.toStdString();
    }
}

}  // namespace test_kit_screens_xvfb
}  // namespace tamvo
