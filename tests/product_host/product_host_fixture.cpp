#include "product_host_fixture.h"

#include "app_rest/rest_test_util.h"
#include "audio/wav_pcm.h"
#include "native/product_host.h"
#include "native/reminder_sync.h"
#include "platform/debug_log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <numbers>

namespace tamvo::test {

namespace product_host_fixture {

qint64 logSize() { return QFileInfo(DebugLog::filePath()).size(); }

}  // namespace
using namespace product_host_fixture;

ProductHostTest::ProductHostTest() {
    ProductHost::resetForTesting();
    ReminderSync::resetForTesting();
    client = std::make_shared<TamvoClient>(server.origin() + QStringLiteral("/api/v1"), fixedToken(QStringLiteral("tok-1")));
    ProductHost::bind(client);
    DebugLog::start();
    _logStart = logSize();
}

ProductHostTest::~ProductHostTest() {
    ProductHost::resetForTesting();
    ReminderSync::resetForTesting();
}

ProductAnswer ProductHostTest::ask(const QString& method, const uiengine::EncodableValue& arguments) {
    ProductAnswer answer;
    try {
        const uiengine::EncodableValue value =
            run(uiengine::MethodChannel(native(), ProductHost::kChannel).invokeMethod(method, arguments));
        EXPECT_TRUE(value.isMap()) << method.toStdString() << " answered " << value.debugString().toStdString();
        answer.map = value.toMap();
    } catch (const uiengine::PlatformException& error) {
        answer.code = error.code;
        answer.message = error.message.value_or(QString());
    }
    return answer;
}

void ProductHostTest::waitFor(const std::function<bool()>& done, const char* what) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done()) << "timed out waiting for " << what;
}

QStringList ProductHostTest::uiLog(const QString& needle) const {
    QFile file(DebugLog::filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(_logStart);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(needle);
}

QByteArray ProductHostTest::api(const char* path) { return QByteArray("/api/v1") + path; }

QStringList ProductHostTest::requestLines() const {
    QStringList lines;
    for (const RecordedRequest& r : server.requests) lines.append(QString::fromUtf8(r.method + ' ' + r.target + ' ' + r.body));
    return lines;
}

QByteArray speechWav() {
    // Silence, half a second of a tone, silence: polish has something to cut when it strips.
    std::vector<int16_t> samples(48000, 0);
    for (size_t i = 20000; i < 28000; ++i)
        samples[i] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / 16000));
    return WavPcm::write(samples, 1, 16000);
}

QByteArray silentWav() {
    const std::vector<int16_t> samples(48000, 0);
    return WavPcm::write(samples, 1, 16000);
}

}  // namespace tamvo::test
