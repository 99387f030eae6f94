// The host's events: the soft-close cascade, the pre-confirmation that waits for creations, the
// terminate request, the Dock menu items and per-view events.
#include "panorel_ui_fixture.h"

#include "native_channel.h"
#include "panorel_errors.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QEvent>

#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace test_panorel_ui_close {

using panorel_ui_fixture::Framework;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class Close : public Framework {
protected:
    // Starts with two dialogs of the desk, real ids 2 and 3.
    void startWithTwoDialogs() {
        start();
        first = openDialog();
        settle();
        second = openDialog();
        settle();
        ASSERT_EQ(manager().dialogIds()->value(), (std::vector<int64_t>{2, 3}));
        // The registry's changes go into the trace beside the host calls.
        QObject::connect(manager().dialogIds(), &panorel::IdListNotifier::changed, [this] {
            trace << "dialogs " + panorel_ui_fixture::describe(idList(manager().dialogIds()->value()));
        });
        QObject::connect(manager().windowIds(), &panorel::IdListNotifier::changed, [this] {
            trace << "windows " + panorel_ui_fixture::describe(idList(manager().windowIds()->value()));
        });
        trace.clear();
        clearCalls();
    }

    static EncodableValue idList(const std::vector<int64_t>& ids) {
        uiengine::EncodableList list;
        for (int64_t id : ids) list.emplace_back(id);
        return list;
    }

    std::shared_ptr<panorel_ui_fixture::Outcome> first;
    std::shared_ptr<panorel_ui_fixture::Outcome> second;
};

TEST_F(Close, ConfirmingTheMainWindowRemovesItsDialogsFromTheHighestThenItself) {
    startWithTwoDialogs();
    QPointer<panorel::DialogListNotifier> scope = panorel::DialogScope::of(desk);
    ASSERT_TRUE(scope);
    sendEvent(EncodableMap{{"eventName", "confirm-close"}, {"viewId", int64_t(1)}});
    settle();
    EXPECT_EQ(trace, (QStringList{
                         "destroyWindow {viewId=3}",
                         "dialogs [2]",
                         "destroyWindow {viewId=2}",
                         "dialogs []",
                         "windows []",
                         "confirmClose {viewId=1, confirmClose=true}",
                         "setPreventClose {viewId=1, isPreventClose=false}",
                         "closeWindow {viewId=1}",
                     }));
    EXPECT_TRUE(manager().dialogIds()->value().empty());
    EXPECT_TRUE(manager().windowEntries().empty());
    EXPECT_FALSE(manager().anchor().has_value());
    // Both dialogs' futures complete, empty.
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(first->error.isEmpty() && second->error.isEmpty());
    EXPECT_TRUE(first->value->isNull());
    EXPECT_TRUE(second->value->isNull());
    // The main view's DialogScope went with it.
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(scope);
    EXPECT_TRUE(reportedErrors.isEmpty()) << reportedErrors.join('\n').toStdString();
}

TEST_F(Close, ConfirmingADialogRemovesOnlyItAndCompletesItsFuture) {
    startWithTwoDialogs();
    panorel::DialogListNotifier* scope = panorel::DialogScope::of(desk);
    int scopeChanges = 0;
    QObject::connect(scope, &panorel::DialogListNotifier::changed, [&scopeChanges] { ++scopeChanges; });
    manager().setDialogResult(3, "picked");
    sendEvent(EncodableMap{{"eventName", "confirm-close"}, {"viewId", int64_t(3)}});
    settle();
    EXPECT_EQ(trace, (QStringList{
                         "dialogs [2]",
                         "confirmClose {viewId=3, confirmClose=true}",
                         "setPreventClose {viewId=3, isPreventClose=false}",
                         "closeWindow {viewId=3}",
                     }));
    EXPECT_EQ(scope->value(), (panorel::DialogModalEntries{{2, false}}));
    EXPECT_EQ(scopeChanges, 1);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(*second->value, EncodableValue("picked"));
    EXPECT_FALSE(first->done);
    EXPECT_EQ(manager().anchor(), std::optional<int64_t>(1));
}

TEST_F(Close, APreConfirmationWaitsForTheOutstandingCreation) {
    start();
    creation = Creation::Hold;
    clearCalls();
    const auto opening = openDialog();
    settle();
    sendEvent(EncodableMap{{"eventName", "preconfirm-close"}, {"viewId", int64_t(1)}});
    settle();
    EXPECT_FALSE(calls().contains("preConfirmClose {viewId=1, preConfirmClose=true}"));
    EXPECT_FALSE(methods().contains("closeWindow"));
    const int64_t dialog = deliverCreated(0);
    settle();
    const QStringList all = calls();
    const int asked = all.indexOf("preConfirmClose {viewId=1, preConfirmClose=true}");
    ASSERT_GE(asked, 0) << all.join('\n').toStdString();
    EXPECT_EQ(all.value(asked + 1), "closeWindow {viewId=1}");
    EXPECT_GT(asked, all.indexOf("show {viewId=" + QString::number(dialog) + "}"));
    EXPECT_TRUE(manager().isDialog(dialog));
}

TEST_F(Close, EventsForViewsThatAreNotRegisteredChangeNothing) {
    start();
    clearCalls();
    for (const char* event : {"preconfirm-close", "confirm-close"}) {
        sendEvent(EncodableMap{{"eventName", event}});
        sendEvent(EncodableMap{{"eventName", event}, {"viewId", "1"}});
    }
    sendEvent(EncodableMap{{"eventName", "preconfirm-close"}, {"viewId", int64_t(42)}});
    sendEvent(EncodableMap{{"eventName", "taskbar-callback"}});
    sendEvent(EncodableMap{{"eventName", "resize"}, {"viewId", int64_t(1)}});
    hostEvents.invokeMethod("somethingElse", EncodableMap{{"eventName", "confirm-close"}, {"viewId", int64_t(1)}}, nullptr);
    settle();
    EXPECT_TRUE(calls().isEmpty()) << calls().join('\n').toStdString();
    EXPECT_EQ(manager().windowIds()->value(), std::vector<int64_t>{1});
}

TEST_F(Close, TheTerminateRequestIsAlwaysAllowed) {
    start();
    clearCalls();
    const uiengine::MethodResponse answer =
        host.call("onEvent", EncodableMap{{"eventName", "applicationShouldTerminateRequest"}});
    EXPECT_EQ(answer.kind, uiengine::MethodResponse::Kind::Success);
    EXPECT_TRUE(answer.result.isNull());
    settle();
    EXPECT_EQ(calls(), QStringList{"applicationShouldTerminateResponse {terminate=true}"});
}

QCoro::Task<bool> verdict(bool terminate) { co_return terminate; }

QCoro::Task<bool> brokenVerdict() {
    throw std::runtime_error("the desk could not settle");
    co_return false;
}

TEST_F(Close, TheAppSettlesItselfBeforeItsTerminateAnswer) {
    struct Case {
        const char* name;
        uiengine::EncodableMap request;
        std::optional<bool> appVerdict;  // none: the app's handler fails
        bool expectedMayAsk;
        const char* answer;
        bool reported;
    };
    const std::vector<Case> cases{
        {"the app may end", EncodableMap{{"eventName", "applicationShouldTerminateRequest"}}, true, true,
         "applicationShouldTerminateResponse {terminate=true}", false},
        {"the user keeps the app", EncodableMap{{"eventName", "applicationShouldTerminateRequest"}}, false, true,
         "applicationShouldTerminateResponse {terminate=false}", false},
        {"a session that ends asks nothing",
         EncodableMap{{"eventName", "applicationShouldTerminateRequest"}, {"mayAsk", false}}, true, false,
         "applicationShouldTerminateResponse {terminate=true}", false},
        {"a failing app does not keep itself alive", EncodableMap{{"eventName", "applicationShouldTerminateRequest"}},
         std::nullopt, true, "applicationShouldTerminateResponse {terminate=true}", true},
    };
    std::vector<bool> asked;
    std::optional<bool> appVerdict;
    panorel::MultiAppConfig config;
    config.onShouldTerminate = [&asked, &appVerdict](bool mayAsk) {
        asked.push_back(mayAsk);
        return appVerdict ? verdict(*appVerdict) : brokenVerdict();
    };
    start(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        appVerdict = c.appVerdict;
        clearCalls();
        reportedErrors.clear();
        host.call("onEvent", c.request);
        settle();
        EXPECT_EQ(asked, std::vector<bool>{c.expectedMayAsk});
        EXPECT_EQ(calls(), QStringList{c.answer});
        EXPECT_EQ(!reportedErrors.isEmpty(), c.reported) << reportedErrors.join('\n').toStdString();
    }
}

TEST_F(Close, NoWindowIsSwallowedOnlyWhereTheViewIsCheckedFirst) {
    start();
    struct Case {
        const char* event;
        const char* failing;
        const char* code;
        bool reported;
    };
    const std::vector<Case> cases{
        {"preconfirm-close", "preConfirmClose", "NO_WINDOW", false},
        {"preconfirm-close", "closeWindow", "NO_WINDOW", false},
        {"preconfirm-close", "preConfirmClose", "UNEXPECTED", true},
        {"confirm-close", "confirmClose", "NO_WINDOW", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.failing + " " + c.code);
        panorel::disposeMultiApp(engine);
        start();
        reportedErrors.clear();
        failures = {{c.failing, c.code}};
        sendEvent(EncodableMap{{"eventName", c.event}, {"viewId", int64_t(1)}});
        settle();
        EXPECT_EQ(!reportedErrors.isEmpty(), c.reported) << reportedErrors.join('\n').toStdString();
        failures.clear();
    }

    // A brightness push for a view that vanished meanwhile is dropped quietly; other errors are not.
    panorel::disposeMultiApp(engine);
    start();
    failures = {{"setBrightness", "NO_WINDOW"}};
    EXPECT_NO_THROW(tamvo::test::run(manager().setBrightness(1, uiengine::Brightness::Dark)));
    failures = {{"setBrightness", "UNEXPECTED"}};
    EXPECT_THROW(tamvo::test::run(manager().setBrightness(1, uiengine::Brightness::Dark)), uiengine::PlatformException);
    // A view that is not registered, or whose engine view is gone, is not asked at all.
    clearCalls();
    tamvo::test::run(manager().setBrightness(7, uiengine::Brightness::Dark));
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(Close, DockMenuItemsRunTheirCallbackByIndex) {
    start();
    std::vector<int> runs(3, 0);
    manager().setTaskbarMenuCallbacks({[&runs] { ++runs[0]; }, nullptr, [&runs] { ++runs[2]; }});
    const std::vector<EncodableMap> events{
        {{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(-1)}},
        {{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(1)}},
        {{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(3)}},
        {{"eventName", "taskbarMenuItemSelected"}},
        {{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(2)}},
        {{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(0)}},
    };
    for (const EncodableMap& event : events) sendEvent(event);
    settle();
    EXPECT_EQ(runs, (std::vector<int>{1, 0, 1}));
}

TEST_F(Close, OtherEventsReachTheViewsListeners) {
    start();
    QStringList heard;
    manager().addViewListener(1, [&heard](const QString& name, const EncodableMap&) { heard << name; });
    for (const char* name : {"focus", "resize", "close"}) sendEvent(EncodableMap{{"eventName", name}, {"viewId", int64_t(1)}});
    sendEvent(EncodableMap{{"eventName", "blur"}, {"viewId", int64_t(2)}});
    settle();
    EXPECT_EQ(heard, (QStringList{"focus", "resize", "close"}));
}

TEST_F(Close, ForceCloseSendsItsSecondCallOnlyAfterTheFirstWasAnswered) {
    std::vector<uiengine::MethodResult> held;
    intercept = [&held](const uiengine::MethodCall& call, uiengine::MethodResult& result) {
        if (call.method != QLatin1String("setPreventClose")) return false;
        held.push_back(result);
        return true;
    };
    const auto closing = panorel_ui_fixture::startTask(panorel::NativeChannel::of(engine).forceCloseView(5));
    settle();
    EXPECT_EQ(calls(), QStringList{"setPreventClose {viewId=5, isPreventClose=false}"});
    ASSERT_EQ(held.size(), 1u);
    held.front().success();
    settle();
    EXPECT_EQ(calls(), (QStringList{"setPreventClose {viewId=5, isPreventClose=false}", "closeWindow {viewId=5}"}));
    EXPECT_TRUE(closing->done);
}

TEST_F(Close, BoundsThatAreNotAMapOfNumbersAreATypeError) {
    struct Case {
        const char* name;
        EncodableValue answer;
        bool valid;
    };
    const std::vector<Case> cases{
        {"integers", EncodableMap{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}, true},
        {"reals", EncodableMap{{"x", 1.5}, {"y", 2.0}, {"width", 3.0}, {"height", 4.0}}, true},
        {"text", EncodableMap{{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}, false},
        {"missing", EncodableMap{{"x", 1}, {"y", 2}, {"width", 3}}, false},
        {"null", EncodableValue(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        intercept = [&c](const uiengine::MethodCall&, uiengine::MethodResult& result) {
            result.success(c.answer);
            return true;
        };
        try {
            const QRectF bounds = tamvo::test::run(panorel::NativeChannel::of(engine).getBounds(1));
            EXPECT_TRUE(c.valid);
            EXPECT_EQ(bounds.size(), QSizeF(3, 4));
        } catch (const panorel::TypeError&) {
            EXPECT_FALSE(c.valid);
        }
    }
}

}  // namespace test_panorel_ui_close
