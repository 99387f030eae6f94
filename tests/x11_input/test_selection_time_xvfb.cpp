// Taking the primary selection after another client took it later than anything the app heard
// of: without catching up with the window system the take is refused, and said to be; after it,
// the take holds.
#include "xvfb_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace test_selection_time_xvfb {

class SelectionTimeXvfb : public tamvo::test::XvfbFixture {};

TEST_F(SelectionTimeXvfb, ATakeAfterCatchingUpHoldsAndAStaleOneIsReportedRefused) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAMVO_SELECTION_TIME_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted(30000));
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "stale refused\ncaught-up taken\n")
        << probe.readAllStandardError().toStdString();
}

}  // namespace test_selection_time_xvfb
