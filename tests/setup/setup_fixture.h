#pragma once

#include "channels_product/ui_channel_fixture.h"
#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace tamvo::test {

// The capture channel's native end holding every call until the test answers it, a virtual
// clock, and an engine whose lifecycle the setup screens watch for resumes.
class SetupTest : public UiChannelTest {
public:
    SetupTest();
    ~SetupTest() override;

    // Native calls of `method` so far, answered or not.
    int calls(const QString& method) const;
    // Calls of `method` waiting for an answer.
    int pending(const QString& method) const;
    // The arguments of the last call of `method`.
    uiengine::EncodableValue lastArguments(const QString& method) const;
    // Waits for a pending call of `method`, answers the oldest one and lets the answer arrive.
    void reply(const QString& method, const uiengine::EncodableValue& value = {});
    void fail(const QString& method, const QString& code, std::optional<QString> message = std::nullopt);
    // Runs the event loop until `done` holds; fails the test when it never does.
    static void waitUntil(const std::function<bool()>& done, const char* what);
    void resume();
    void advance(std::chrono::milliseconds by);

    static uiengine::EncodableMap snapshot(const uiengine::EncodableMap& permissions, bool restart = false,
                                           bool canRestart = false, bool canDragApp = false);

    VirtualClock virtualClock;
    ScopedClock scopedClock{virtualClock};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    std::unique_ptr<FakeMethodEnd> capture;

private:
    uiengine::MethodResult take(const QString& method);

    std::deque<std::pair<uiengine::MethodCall, uiengine::MethodResult>> _pending;
};

}  // namespace tamvo::test
