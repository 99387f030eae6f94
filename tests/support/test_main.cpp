#include "test_env.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {
constexpr int kSkippedStatus = 77;
}  // namespace

// Every test binary runs headless in a throw-away home, so nothing touches the real user's files.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    tamvo::test::setTempHome(home.path());
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/.local/state").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    mkdir((root + "/run").constData(), 0700);
    // Outside a bus of its own (the keyring and accessibility tests run in one), the run and
    // every process it starts have a bus address that fails at once, so that no D-Bus client
    // launches a session bus on a test's X display.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) setenv("DBUS_SESSION_BUS_ADDRESS", tamvo::test::noSessionBus().toUtf8().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // What the tests left queued (replies, wake-ups, deferred deletes) runs once more, as the app's
    // own loop would run it, so no task is left waiting on an event that is then thrown away.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    tamvo::test::setTempHome(QString());
    // A run whose tests passed but some skipped says so with its own status, which CTest reports
    // as skipped rather than passed (SKIP_RETURN_CODE in cmake/TamvoBuild.cmake).
    if (rc == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkippedStatus;
    return rc;
}
