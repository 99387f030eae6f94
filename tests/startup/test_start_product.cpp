#include "host/desk_config.h"
#include "native/product_host.h"
#include "native/session_controller.h"
#include "startup_fixture.h"
#include "support/test_env.h"
#include "screens/desk_shell/desk_window.h"
#include "updater/updater_controller_holder.h"
#include "windows/start_product.h"
#include "windows/tamvo_app.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_start_product {

using uiengine::EncodableMap;

class StartProductTest : public test::StartupTest {
protected:
    StartProductTest() { startAnswer = withBase(authState); }
    ~StartProductTest() override { product.reset(); }

    EncodableMap withBase(EncodableMap map) const {
        map.set(QStringLiteral("apiBase"), server.origin() + QStringLiteral("/api/v1"));
        return map;
    }
    void start() { product = test::run(runProduct(engine)); }
    TamvoApp* launchedApp() const {
        return engine.mainView() || engine.hasView(1) ? qobject_cast<TamvoApp*>(engine.viewContent(engine.mainView() ? engine.mainView() : 1))
                                                     : nullptr;
    }

    std::unique_ptr<StartedProduct> product;
};

TEST_F(StartProductTest, TheStepsRunInOrderAndTheDeskLaunchesLast) {
    engine.setMainView(engine.createView());
    start();
    ASSERT_TRUE(product);

    // The native side releases product requests only after the product host is bound.
    const int ready = journalIndex(QStringLiteral("capture:productReady"));
    const int captureStart = journalIndex(QStringLiteral("capture:start"));
    const int hotkeys = journalIndex(QStringLiteral("capture:hotkeysSnapshot"));
    const int bindings = journalIndex(QStringLiteral("keltrig:applyBindings"));
    const int session = journalIndex(QStringLiteral("auth:getState"));
    EXPECT_EQ(journalIndex(QStringLiteral("auth:start")), 0) << journal.join(u' ').toStdString();
    EXPECT_GT(ready, 0);
    EXPECT_GT(captureStart, ready);
    EXPECT_GT(hotkeys, captureStart);
    EXPECT_GT(bindings, hotkeys);
    EXPECT_GT(session, bindings);
    EXPECT_EQ(ProductHost::client(), product->client);

    EXPECT_EQ(uiLog(QStringLiteral("main auth signedIn=false base=") + server.origin() + QStringLiteral("/api/v1")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral("updater bootstrap")).size(), 1);
    ASSERT_TRUE(product->holder);
    EXPECT_EQ(product->holder->phase(), QStringLiteral("idle"));
    EXPECT_FALSE(product->holder->mandatory());

    EXPECT_TRUE(captureWindowsLaunched());
    EXPECT_TRUE(DeskWindow::panelWindows && DeskWindow::panelWindows()) << "the desk runs beside panel windows";
    // The multi-window root places the desk once the window host has answered.
    waitFor([this] { return launchedApp() && launchedApp()->state().mounted(); }, "the mounted desk");
    ASSERT_NE(launchedApp(), nullptr);
    EXPECT_EQ(launchedApp(), product->app.data());
    EXPECT_TRUE(product->app->state().mounted());
    EXPECT_EQ(product->app->windowTitle(), QStringLiteral("Tamvo"));
    // Signed out: the desk window opens after the first frame.
    engine.runFrame();
    waitFor([this] { return count("openDesk") == 1; }, "the setup window");
    EXPECT_GT(journalIndex(QStringLiteral("capture:openDesk")), session);
}

TEST_F(StartProductTest, AFailingStepStopsStartUpLogsItAndLaunchesNoWindow) {
    struct Case {
        const char* failing;
        const char* lastCall;  // what the native side still saw
    };
    for (const Case& c : {Case{"start", "auth:start"}, Case{"productReady", "capture:productReady"},
                          Case{"captureStart", "capture:start"}}) {
        SCOPED_TRACE(c.failing);
        journal.clear();
        resetCaptureWindowsForTesting();
        HotkeySync::resetForTesting();
        const QString method = QString::fromLatin1(c.failing) == QLatin1String("captureStart") ? QStringLiteral("start")
                                                                                               : QString::fromLatin1(c.failing);
        failing = method;
        // "start" exists on both channels: the auth one fails only in the first case.
        if (QString::fromLatin1(c.failing) == QLatin1String("captureStart")) {
            auth.answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
                journal.append(QStringLiteral("auth:") + call.method);
                result.success(call.method == QLatin1String("start") ? *startAnswer : authState);
            });
        }
        start();
        EXPECT_FALSE(product);
        EXPECT_EQ(journal.last(), QString::fromLatin1(c.lastCall)) << journal.join(u' ').toStdString();
        EXPECT_EQ(journalIndex(QStringLiteral("auth:getState")), -1) << "the session never started";
        EXPECT_FALSE(captureWindowsLaunched());
        EXPECT_EQ(engine.viewIds().size(), 0u) << "no window content";
        EXPECT_GE(uiLog(QStringLiteral("toolkit platform")).filter(QStringLiteral("native refused ") + method).size(), 1)
            << uiLog(QStringLiteral("toolkit")).join(u'\n').toStdString();
    }
}

TEST_F(StartProductTest, WithoutAnApiBaseTheBuiltInOneIsUsedAndShown) {
    startAnswer = authState;
    start();
    ASSERT_TRUE(product);
    EXPECT_EQ(product->apiBase, DeskConfig::kBuiltInApiBase);
    EXPECT_EQ(product->apiBase, QStringLiteral("http://127.0.0.1:8787/api/v1"));
    EXPECT_EQ(uiLog(QStringLiteral("main auth signedIn=false base=http://127.0.0.1:8787/api/v1")).size(), 1);
}

TEST_F(StartProductTest, SignedInAtStartSyncsTheConfigurationAndArmsThePoll) {
    authState = authMap(true);
    startAnswer = withBase(authState);
    engine.setMainView(engine.createView());
    start();
    ASSERT_TRUE(product);
    // The start does not wait for the first sync; it goes on beside the desk.
    waitFor([this] { return product->session->pollArmed(); }, "the first sync");
    EXPECT_EQ(uiLog(QStringLiteral("main auth signedIn=true")).size(), 1);
    // The sync's requests, in order; the desk's own first loads may have gone out meanwhile.
    const QStringList lines = requestLines();
    const qsizetype config = lines.indexOf(QStringLiteral("GET /api/v1/me/capture-config "));
    const qsizetype reminders = lines.indexOf(QStringLiteral("GET /api/v1/workspace/reminders "));
    EXPECT_TRUE(config >= 0 && reminders > config) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("GET /api/v1/me/capture-config ")), 1);
    EXPECT_EQ(count("applyPresets"), 1);
    EXPECT_EQ(count("applyMacros"), 1);
    EXPECT_EQ(count("applyReminders"), 1);
    EXPECT_TRUE(product->session->signedIn());
    EXPECT_TRUE(product->session->pollArmed());
    EXPECT_EQ(product->session->configRevision(), QStringLiteral("r1"));
    // Every backend request asked the native side for the token (the desk's own first loads may
    // be on their way too by now).
    EXPECT_GE(auth.methods().count(QStringLiteral("sessionToken")), 2);
    waitFor([] { return bool(AuthGate::isSignedIn); }, "the mounted desk");
    EXPECT_TRUE(AuthGate::isSignedIn && AuthGate::isSignedIn());
}

TEST_F(StartProductTest, ProductRequestsAreAnsweredOnceReadyEvenWhileTheSessionSyncs) {
    authState = authMap(true);
    startAnswer = withBase(authState);
    holding = QStringLiteral("applyPresets");  // the session's first push waits
    std::unique_ptr<StartedProduct> started;
    bool done = false;
    [](uiengine::Engine* host, std::unique_ptr<StartedProduct>* out, bool* finished) -> QCoro::Task<void> {
        *out = co_await runProduct(*host);
        *finished = true;
    }(&engine, &started, &done);
    waitFor([this] { return count("applyPresets") == 1; }, "the session's sync");
    // The start ends without waiting for the sync, whose push is still held.
    waitFor([&done] { return done; }, "the end of start-up");
    EXPECT_FALSE(capture.held().empty());
    const test::ProductAnswer answer = ask(QStringLiteral("openUpdates"));
    ASSERT_FALSE(answer.failed()) << answer.message.toStdString();
    for (uiengine::MethodResult& r : capture.held()) r.success();
    capture.held().clear();
    waitFor([&started] { return started && started->session->pollArmed(); }, "the first sync's end");
    EXPECT_TRUE(started);
    product = std::move(started);
}

}  // namespace
}  // namespace tamvo
