#include "update_app_fixture.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>

namespace tamvo::test {

namespace {
const QString kCapture = QStringLiteral("com.tamvo.desktop/capture");
}

UpdateAppTest::UpdateAppTest()
    : root(QDir(rootDir.path()).canonicalPath()),
      feed(root + QStringLiteral("/feed")),
      virtualClock(QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC)),
      capture(native(), kCapture) {
    QDir().mkpath(root + QStringLiteral("/tmp"));
    capture.answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("captureBusy")) {
            result.success(uiengine::EncodableMap{{QStringLiteral("busy"), _busy},
                                                  {QStringLiteral("dictate"), QStringLiteral("idle")},
                                                  {QStringLiteral("assistant"), QStringLiteral("idle")},
                                                  {QStringLiteral("meeting"), false}});
            return;
        }
        result.success();
    });
}

UpdateAppTest::~UpdateAppTest() = default;

void UpdateAppTest::publish(update::test::TestRelease release) { feed.writeIndex({feed.addRelease(release)}); }

UpdaterConfig UpdateAppTest::config() const {
    UpdaterConfig c;
    c.baseUrl = QUrl::fromLocalFile(feed.root()).toString() + QLatin1Char('/');
    c.trustedReleasePublicKeys = feed.trustedKeys();
    return c;
}

UpdaterFactoryOptions UpdateAppTest::factoryOptions() const {
    UpdaterFactoryOptions o;
    o.config = config();
    o.updateDirectory = root + QStringLiteral("/mirevo");
    o.platform = mirevo;
    o.clientOptions.temporaryParent = root + QStringLiteral("/tmp");
    o.clientOptions.urlPolicy = update::ReleaseUrlPolicy::anyScheme;  // a file: feed
    o.urlOpener = &urlOpener;
    return o;
}

UpdaterBootstrap::ControllerFactory UpdateAppTest::factory() {
    return [this](UpdaterConfig c) {
        UpdaterFactoryOptions o = factoryOptions();
        o.config = std::move(c);
        return createTamvoUpdaterController(std::move(o));
    };
}

std::unique_ptr<update::MirevoController> UpdateAppTest::makeController() {
    return run(createTamvoUpdaterController(factoryOptions()));
}

bool UpdateAppTest::waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

QStringList UpdateAppTest::pushes() const {
    QStringList out;
    for (const uiengine::EncodableValue& arguments : capture.argumentsOf(QStringLiteral("updaterState"))) {
        const uiengine::EncodableMap map = arguments.toMap();
        const uiengine::EncodableValue* version = map.find(QStringLiteral("version"));
        out << map.find(QStringLiteral("phase"))->toString() + QLatin1Char(' ') +
                   (version && version->isString() ? version->toString() : QStringLiteral("null")) + QLatin1Char(' ') +
                   (map.find(QStringLiteral("mandatory"))->toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return out;
}

}  // namespace tamvo::test
