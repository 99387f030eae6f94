#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
constexpr int kSkippedStatus = 77;

// Where the run is, for a crash report: a crash after the last test says which part of the end.
const char* volatile g_phase = "starting";

#if !defined(__SANITIZE_ADDRESS__)
// A crash says where the run was and how it got there before the process dies of it; the
// sanitizer build has reports of its own.
void reportCrash(int signal) {
    const char* name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGFPE ? "SIGFPE" : "SIGABRT";
    const char* phase = g_phase;
    const auto say = [](const char* text) { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); };
    say("\n*** ");
    say(name);
    say(" while ");
    say(phase);
    say("\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void reportCrashes() {
    // Loads the unwinder now: the first backtrace() may allocate, which a crash handler must not.
    void* warm[1];
    backtrace(warm, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) std::signal(signal, reportCrash);
}
#endif

// The HTTP worker threads of this process: each access manager has one until it is destroyed.
int httpWorkerThreads() {
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM")) ++count;
    }
    return count;
}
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
    // The run meets nothing of the desktop it was started from. Outside a session a wrapper made
    // for it (the keyring and accessibility tests run in one, which says so), the run and every
    // process it starts have a bus address that fails at once, never the user's session bus with
    // its keyring, and no display: no D-Bus client launches a session bus on an X display, and no
    // test reads or writes the user's screen or clipboard. Tests that need a display start their own.
    if (qEnvironmentVariable("TAMVO_TEST_OWN_SESSION") != QLatin1String("1")) {
        setenv("DBUS_SESSION_BUS_ADDRESS", tamvo::test::noSessionBus().toUtf8().constData(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("AT_SPI_BUS_ADDRESS");
    }
    // Nor its look: the desktop's scaling, theme, style and input method.
    for (const char* setting : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                                "QT_IM_MODULE"})
        unsetenv(setting);
    // No test reaches the user's sound server, nor has the sound library start one for an ordinary
    // user when none answers (it does, unless told where the server is): the address names a
    // socket nothing creates. A test that needs a sound server starts its own and points PULSE_SERVER at it.
    setenv("PULSE_SERVER", ("unix:" + root + "/run/no-sound-server").constData(), 1);
#if !defined(__SANITIZE_ADDRESS__)
    reportCrashes();
#endif
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        g_phase = "running the tests";
        rc = RUN_ALL_TESTS();
        // A call the last test left under way (its server is gone by now) mostly fails at once; its
        // task unwinds and its access manager, with the worker thread it holds, goes while
        // everything they touch is still there. Now and then one hears nothing of its closed
        // connection, and its deadline runs on the tests' virtual clock: the wait is bounded, and
        // the end below does not depend on it.
        g_phase = "ending the calls the tests left under way";
        if (httpWorkerThreads() > 0) {
            QElapsedTimer bound;
            bound.start();
            QEventLoop ending;
            QTimer look;
            look.setInterval(10);
            QObject::connect(&look, &QTimer::timeout, &ending, [&] {
                if (httpWorkerThreads() == 0 || bound.elapsed() > 2000) ending.quit();
            });
            look.start();
            ending.exec();
            // Dropped, not waited for: said, so that a test that leaves calls behind is seen.
            if (const int left = httpWorkerThreads(); left > 0) {
                std::fprintf(stderr, "%d network access manager%s still had calls under way 2 s after the last test; dropped\n",
                             left, left == 1 ? "" : "s");
            }
        }
        // What the tests left queued (replies, wake-ups, deferred deletes) runs once more, as the
        // app's own loop would run it, so no task is left waiting on an event that is then thrown away.
        g_phase = "running what the tests left queued";
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        tamvo::test::setTempHome(QString());
        g_phase = "destroying the application";
    }
    // A run whose tests passed but some skipped says so with its own status, which CTest reports
    // as skipped rather than passed (SKIP_RETURN_CODE in cmake/TamvoBuild.cmake).
    if (rc == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) rc = kSkippedStatus;
    g_phase = "removing the temporary home";
    home.remove();
    // The process ends as the app's does: without the exit handlers, in which the toolkit tears
    // its libraries' global state down while threads it started may still run.
    g_phase = "ending";
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(rc);
}
