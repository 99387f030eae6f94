#pragma once

#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "windows/capture_panel_window.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace tamvo::test {

// Lets queued deliveries and answers run.
void settle();

// The host's end of the capture panels channel: records every call and answers as scripted (null
// by default).
class FakeCaptureHost {
public:
    using Script = std::function<void(const uiengine::MethodCall& call, uiengine::MethodResult result)>;

    explicit FakeCaptureHost(uiengine::BinaryMessenger* messenger);
    ~FakeCaptureHost();

    void answer(Script script) { _script = std::move(script); }
    // Stops answering: the panel's calls then find no handler.
    void remove();
    // Calls the panel's end and waits on the event loop for its answer.
    uiengine::MethodResponse call(const QString& method, const uiengine::EncodableValue& arguments);

    std::vector<uiengine::EncodableValue> argumentsOf(const QString& method) const;
    void clear() { _calls.clear(); }

private:
    uiengine::MethodChannel _channel;
    Script _script;
    std::vector<uiengine::MethodCall> _calls;
};

// One capture panel window in an engine view, driven through its channel: the test is the host
// (a fake native end that answers every call with null unless told otherwise), pushes state maps
// and reads back the calls the panel made. Time runs on a virtual clock; the panels' kit is bound
// to this engine.
class CaptureViewsTest : public ::testing::Test {
protected:
    CaptureViewsTest();
    ~CaptureViewsTest() override;

    // Makes the window of `kind` in a new view and runs frames until it has attached.
    CapturePanelWindow* open(const QString& kind);
    // The host's "state" push for `kind` (the map must carry its own "kind").
    void push(const uiengine::EncodableMap& state);
    void pushBands(const std::vector<double>& bands);
    // One engine frame, then what it started on the event loop.
    void frame();
    void frames(int count = 3);
    // Moves the virtual clock, then runs a frame.
    void advance(Millis by);

    // The argument maps of the calls named `method`, in order.
    std::vector<uiengine::EncodableMap> callsOf(const QString& method) const;
    // The "action" names sent, in order.
    QStringList actions() const;
    // The last "action" call's map; fails the test when there is none.
    uiengine::EncodableMap lastAction() const;
    void clearCalls() { host.clear(); }

    // Escape (or `key`) pressed in the panel: a key-down, or a repeat of a held key.
    void press(CapturePanelWindow* window, int key = Qt::Key_Escape, bool repeat = false);
    // A left click in the middle of `widget`.
    void click(QWidget* widget);

    QStringList reportContexts() const;

    VirtualClock clock;
    ScopedClock scoped{clock};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    FakeCaptureHost host{engine.nativeMessenger()};
    struct Report {
        QString context;
        QString text;
    };
    std::vector<Report> reports;
    std::vector<QPointer<CapturePanelWindow>> windows;
};

// A visible state of `kind` at `revision` with `extra` keys after "kind", "revision", "visible".
uiengine::EncodableMap visibleState(const QString& kind, int64_t revision, const uiengine::EncodableMap& extra = {});
uiengine::EncodableMap hiddenState(const QString& kind, int64_t revision);

}  // namespace tamvo::test
