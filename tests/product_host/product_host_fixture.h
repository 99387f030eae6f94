#pragma once

#include "api/tamvo_client.h"
#include "channels_product/ui_channel_fixture.h"
#include "clock/virtual_clock.h"
#include "engine/method_channel.h"
#include "fake_http_server.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::test {

// What the native side got back for one product request.
struct ProductAnswer {
    std::optional<uiengine::EncodableMap> map;  // a success answer
    QString code;                               // an error answer
    QString message;

    bool failed() const { return !map.has_value(); }
};

// The UI layer bound to a real engine messenger and a scripted backend; the test plays the native
// side: it calls the product channel and answers the capture channel.
class ProductHostTest : public UiChannelTest {
protected:
    ProductHostTest();
    ~ProductHostTest() override;

    // One request as the native side sends it, answered once the UI layer has finished.
    ProductAnswer ask(const QString& method, const uiengine::EncodableValue& arguments = {});
    // Runs the event loop until `done()` holds; fails the test after a generous real-time bound.
    static void waitFor(const std::function<bool()>& done, const char* what);

    // UI log lines written since the test began.
    QStringList uiLog(const QString& needle) const;

    // "/api/v1" + path
    static QByteArray api(const char* path);
    // The recorded requests in order, as "METHOD /target".
    QStringList requestLines() const;

    VirtualClock virtualClock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    ScopedClock scopedClock{virtualClock};
    FakeHttpServer server;
    std::shared_ptr<TamvoClient> client;
    FakeMethodEnd capture{native(), QStringLiteral("com.tamvo.desktop/capture")};

private:
    qint64 _logStart = 0;
};

// Three seconds at 16 kHz: with a tone in the middle, and silent.
QByteArray speechWav();
QByteArray silentWav();

}  // namespace tamvo::test
