#pragma once

#include "engine/engine.h"
#include "native/hotkey_sync.h"
#include "product_host/product_host_fixture.h"
#include "routes/app_coordinator.h"
#include "windows/launch_capture_windows.h"

#include <QStringList>

namespace tamvo::test {

// The native side of start-up: the auth, capture and hotkey channels, each call written to one
// journal as "<channel>:<method>" so the order across channels shows. `failing` makes that one
// call fail; `holding` keeps its answer for the test to give.
class StartupTest : public ProductHostTest {
protected:
    StartupTest();
    ~StartupTest() override;

    static uiengine::EncodableMap authMap(bool signedIn);
    // A capture configuration answer with revision `revision`.
    static QByteArray config(const char* revision);
    int journalIndex(const QString& entry) const { return static_cast<int>(journal.indexOf(entry)); }
    int count(const char* method) const { return static_cast<int>(capture.methods().count(QString::fromLatin1(method))); }

    QStringList journal;
    QString failing;
    QString holding;
    uiengine::EncodableMap authState = authMap(false);
    std::optional<uiengine::EncodableMap> startAnswer;  // the auth "start" answer; authState when unset
    uiengine::EncodableValue permissionsAnswer;
    FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    FakeEventSource authEvents{native(), QStringLiteral("com.tamvo.desktop/auth_events")};
    FakeEventSource captureEvents{native(), QStringLiteral("com.tamvo.desktop/capture_events")};
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
    FakeEventSource keltrigEvents{native(), QStringLiteral("keltrig/events")};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    // The window host answers every call with null, so the multi-window root takes the desk view.
    FakeMethodEnd windowHost{engine.nativeMessenger(), QStringLiteral("panorel")};

private:
    FakeMethodEnd::Script _journalled(const QString& channel, std::function<void(const uiengine::MethodCall&, uiengine::MethodResult)> answer);
};

}  // namespace tamvo::test
