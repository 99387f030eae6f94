#include "test_env.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <ctime>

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

bool processEventsUntil(const std::function<bool()>& done, int maxRounds) {
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
    return done();
}

}  // namespace tamvo::test
