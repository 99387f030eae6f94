#include "setup_fixture.h"

#include "screens/setup/app_resume.h"
#include "support/test_env.h"

namespace tamvo::test {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

SetupTest::SetupTest() {
    capture = std::make_unique<FakeMethodEnd>(native(), QStringLiteral("com.tamvo.desktop/capture"));
    capture->answer([this](const MethodCall& call, MethodResult result) { _pending.emplace_back(call, std::move(result)); });
    AppResume::bind(&engine);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
}

SetupTest::~SetupTest() {
    AppResume::bind(nullptr);
    // Answers arrive through the event loop: without letting them in, a task still waiting on a
    // call would stay suspended after the test. An answer may prompt another call, so repeat.
    for (int round = 0; round < 10 && !_pending.empty(); ++round) {
        auto waiting = std::move(_pending);
        _pending.clear();
        for (auto& [call, result] : waiting) result.success();
        settle();
    }
    _pending.clear();
    capture.reset();
    // Calls still on their way now meet no handler; their empty answers are let in too.
    settle();
}

int SetupTest::calls(const QString& method) const { return static_cast<int>(capture->methods().count(method)); }

int SetupTest::pending(const QString& method) const {
    int count = 0;
    for (const auto& entry : _pending) count += entry.first.method == method ? 1 : 0;
    return count;
}

EncodableValue SetupTest::lastArguments(const QString& method) const {
    EncodableValue arguments;
    for (const MethodCall& call : capture->calls())
        if (call.method == method) arguments = call.arguments;
    return arguments;
}

void SetupTest::waitUntil(const std::function<bool()>& done, const char* what) {
    const bool reached = processEventsUntil(done, 100000);
    EXPECT_TRUE(reached) << "never happened: " << what;
    settle();
}

MethodResult SetupTest::take(const QString& method) {
    waitUntil([&] { return pending(method) > 0; }, method.toUtf8().constData());
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if (it->first.method != method) continue;
        MethodResult result = std::move(it->second);
        _pending.erase(it);
        return result;
    }
    ADD_FAILURE() << "no pending call of " << method.toStdString();
    return MethodResult([](const QByteArray&) {});
}

void SetupTest::reply(const QString& method, const EncodableValue& value) {
    take(method).success(value);
    settle();
}

void SetupTest::fail(const QString& method, const QString& code, std::optional<QString> message) {
    take(method).error(code, std::move(message));
    settle();
}

void SetupTest::resume() {
    engine.setLifecycleState(uiengine::AppLifecycleState::Inactive);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
    settle();
}

void SetupTest::advance(std::chrono::milliseconds by) {
    virtualClock.advance(by);
    settle();
}

EncodableMap SetupTest::snapshot(const EncodableMap& permissions, bool restart, bool canRestart, bool canDragApp) {
    return EncodableMap{{QStringLiteral("permissions"), permissions},
                        {QStringLiteral("restart"), restart},
                        {QStringLiteral("canRestart"), canRestart},
                        {QStringLiteral("canDragApp"), canDragApp},
                        {QStringLiteral("resumeSetup"), false}};
}

}  // namespace tamvo::test
