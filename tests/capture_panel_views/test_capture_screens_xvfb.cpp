#include "xvfb_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace tamvo {
namespace test_capture_screens_xvfb {

// The probe renders every capture panel state into a folder of this run alone, as a real xcb
// application on the private server; these checks look at a few sizes and pixels of each, and the
// shots are then kept under ${build}/panel-screens/<name>.png (another run writing there meanwhile
// cannot change what this one reads).
class CaptureScreens : public test::XvfbFixture {
protected:
    ~CaptureScreens() override {
        const QDir kept(QStringLiteral(TAMVO_PANEL_SCREENS_DIR));
        kept.mkpath(QStringLiteral("."));
        for (const QString& name : QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files)) {
            QFile::remove(kept.filePath(name));
            QFile::copy(QDir(folder.path()).filePath(name), kept.filePath(name));
        }
    }

    struct Run {
        std::map<QString, QSize> shots;
        std::map<QString, QPoint> points;  // "<shot> <part>"
    };

    Run render() {
        Run run;
        EXPECT_TRUE(folder.isValid()) << folder.errorString().toStdString();
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(TAMVO_CAPTURE_SCREENS_PROBE),
                    {folder.path(), QStringLiteral(TAMVO_ORB_ATLAS)});
        // No bound of its own: a loaded machine may take minutes, and the test's own time-out
        // ends a probe that hangs. The shots are read only once every one of them is written.
        probe.waitForFinished(-1);
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) return run;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4 && parts[0] == "shot")
                run.shots[QString::fromUtf8(parts[1])] = QSize(parts[2].toInt(), parts[3].toInt());
            if (parts.size() == 5 && parts[0] == "point")
                run.points[QString::fromUtf8(parts[1] + ' ' + parts[2])] = QPoint(parts[3].toInt(), parts[4].toInt());
        }
        return run;
    }

    QImage image(const QString& name) const {
        return QImage(QDir(folder.path()).filePath(name + QStringLiteral(".png")));
    }
    QTemporaryDir folder;

    QColor at(const Run& run, const QString& shot, const QString& part) const {
        const auto found = run.points.find(shot + u' ' + part);
        if (found == run.points.end()) {
            ADD_FAILURE() << "no point " << part.toStdString() << " in " << shot.toStdString();
            return {};
        }
        return image(shot).pixelColor(found->second);
    }
};

bool reddish(const QColor& c) { return c.red() > 170 && c.green() < 110 && c.blue() < 110; }
bool bronzeish(const QColor& c) { return c.red() > 110 && c.red() < 170 && c.green() > 80 && c.green() < 130 && c.blue() < 90; }
bool greenish(const QColor& c) { return c.green() > 150 && c.red() < 90; }

TEST_F(CaptureScreens, EveryPanelStateRendersAtItsSizeWithItsColours) {
    const Run run = render();
    const QStringList names{"dictate-listening", "dictate-hold", "dictate-loading", "dictate-success", "dictate-error",
                            "dictate-held", "refine-idle", "refine-writing", "refine-ready", "refine-failed", "refine-arabic",
                            "meeting-recording", "meeting-paused", "meeting-processing"};
    ASSERT_EQ(run.shots.size(), size_t(names.size()));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(run.shots.count(name));
        const QSize size = run.shots.at(name);
        const QImage shot = image(name);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), size + QSize(48, 48));
        if (name == QLatin1String("dictate-error") || name == QLatin1String("dictate-held")) {
            EXPECT_GT(size.height(), 52) << "the long message is not wrapped";
            EXPECT_LE(size.width(), 600);
        } else if (name.startsWith(QStringLiteral("dictate"))) {
            EXPECT_EQ(size.height(), 52) << "the 40-point pill padded by 6";
            EXPECT_LE(size.width(), 600);
        } else if (name.startsWith(QStringLiteral("refine"))) {
            EXPECT_EQ(size, QSize(520, 360));
        } else {
            EXPECT_EQ(size.width(), 210) << "the 198-point bar padded by 6";
        }
    }

    // The pill is dark behind its label; the Retry pill is red.
    EXPECT_LT(at(run, "dictate-listening", "capsule").lightness(), 70);
    EXPECT_TRUE(reddish(at(run, "dictate-error", "retry"))) << at(run, "dictate-error", "retry").name().toStdString();
    EXPECT_EQ(run.points.count(QStringLiteral("dictate-listening retry")), 0u);
    // Paste here is a light pill on the dark one.
    EXPECT_GT(at(run, "dictate-held", "paste").lightness(), 180) << at(run, "dictate-held", "paste").name().toStdString();

    // Refine status dots follow the status table; the progress line only while writing.
    EXPECT_TRUE(reddish(at(run, "refine-failed", "dot")));
    EXPECT_TRUE(bronzeish(at(run, "refine-writing", "dot"))) << at(run, "refine-writing", "dot").name().toStdString();
    EXPECT_TRUE(greenish(at(run, "refine-ready", "dot")));
    EXPECT_TRUE(greenish(at(run, "refine-idle", "dot")));
    EXPECT_EQ(run.points.count(QStringLiteral("refine-writing progress")), 1u);
    EXPECT_EQ(run.points.count(QStringLiteral("refine-ready progress")), 0u);
    // "Replace" is filled with ink when it can be used, faded when not.
    EXPECT_LT(at(run, "refine-ready", "replace").lightness(), 60);
    EXPECT_GT(at(run, "refine-idle", "replace").lightness(), 100);

    // Meeting: the dot is red while recording and bronze while paused; Finish is bronze and fades
    // while processing.
    EXPECT_TRUE(reddish(at(run, "meeting-recording", "dot")));
    EXPECT_TRUE(bronzeish(at(run, "meeting-paused", "dot")));
    const QColor finish = at(run, "meeting-recording", "finish");
    const QColor faded = at(run, "meeting-processing", "finish");
    EXPECT_TRUE(bronzeish(finish)) << finish.name().toStdString();
    EXPECT_GT(faded.lightness(), finish.lightness() + 40);
}

}  // namespace test_capture_screens_xvfb
}  // namespace tamvo
