#include "test_env.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mount.h>

namespace tamvo::test {

namespace {
QString g_home;
}

QString tempHome() { return g_home; }

void setTempHome(const QString& path) { g_home = path; }

ScopedTz::ScopedTz(const char* tz) : _saved(qgetenv("TZ")), _hadTz(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", tz);
    tzset();
}

ScopedTz::~ScopedTz() {
    if (_hadTz) qputenv("TZ", _saved);
    else qunsetenv("TZ");
    tzset();
}

QString noSessionBus() {
    // A socket in the run's own temporary folder that nothing ever creates.
    const QString home = tempHome();
    return QStringLiteral("unix:path=") + (home.isEmpty() ? QStringLiteral("/nonexistent") : home) +
           QStringLiteral("/run/no-session-bus");
}

bool toolsRequired() {
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

namespace {
const char* const kOwnNamespace = "TAMVO_TEST_OWN_NAMESPACE";
}

bool inOwnNamespace() { return qEnvironmentVariable(kOwnNamespace) == QLatin1String("1"); }

NamespaceRun runCurrentTestInOwnNamespace() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOwnNamespace), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child's own mounts stay in its namespace (unshare makes them private) and go with it.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    NamespaceRun run;
    if (!child.waitForStarted(30000)) {
        run.output = QStringLiteral("unshare did not start: ") + child.errorString();
        return run;
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the child did not end within two minutes\n");
    }
    run.output += QString::fromLocal8Bit(child.readAll());
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                 run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
    return run;
}

BindMount::BindMount(const QString& source, const QString& target) : _target(QFile::encodeName(target)) {
    if (::mount(QFile::encodeName(source).constData(), _target.constData(), nullptr, MS_BIND, nullptr) != 0) {
        _error = QString::fromLocal8Bit(std::strerror(errno));
        _target.clear();
    }
}

BindMount::~BindMount() {
    if (_target.isEmpty() || ::umount2(_target.constData(), MNT_DETACH) == 0) return;
    std::perror("umount2");
    std::_Exit(1);
}

bool processEventsUntil(const std::function<bool()>& done, int maxRounds) {
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    return done();
}

}  // namespace tamvo::test
