#include "capture_panel_views/capture_views_fixture.h"

#include "panels/panel_kit.h"
#include "windows/panel_windows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tamvo::test {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

FakeCaptureHost::FakeCaptureHost(uiengine::BinaryMessenger* messenger)
    : _channel(messenger, QStringLiteral("com.tamvo.desktop/capture_panels")) {
    _channel.setMethodCallHandler([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        _calls.push_back(call);
        if (_script) _script(call, std::move(result));
        else result.success();
    });
}

FakeCaptureHost::~FakeCaptureHost() { remove(); }

void FakeCaptureHost::remove() { _channel.clearMethodCallHandler(); }

uiengine::MethodResponse FakeCaptureHost::call(const QString& method, const EncodableValue& arguments) {
    auto answer = std::make_shared<std::optional<uiengine::MethodResponse>>();
    _channel.invokeMethod(method, arguments, [answer](const uiengine::MethodResponse& response, bool) { *answer = response; });
    for (int round = 0; round < 200 && !*answer; ++round) QCoreApplication::processEvents();
    if (!*answer) {
        ADD_FAILURE() << "no answer to " << method.toStdString();
        return uiengine::MethodResponse::error(QStringLiteral("no-answer"));
    }
    settle();
    return **answer;
}

std::vector<EncodableValue> FakeCaptureHost::argumentsOf(const QString& method) const {
    std::vector<EncodableValue> found;
    for (const uiengine::MethodCall& call : _calls)
        if (call.method == method) found.push_back(call.arguments);
    return found;
}

CaptureViewsTest::CaptureViewsTest() {
    resetPanelWindowsForTesting();
    engine.setMainView(engine.createView());
    bindPanelEngine(&engine);
    bindCaptureWindows(engine.uiMessenger());
    engine.addErrorHook([this](const QString& context, std::exception_ptr error) {
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
        reports.push_back({context, text});
    });
}

CaptureViewsTest::~CaptureViewsTest() {
    for (const QPointer<CapturePanelWindow>& window : windows) delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bindPanelEngine(nullptr);
    resetPanelWindowsForTesting();
}

CapturePanelWindow* CaptureViewsTest::open(const QString& kind) {
    const uiengine::ViewId view = engine.createView();
    auto* window = new CapturePanelWindow(engine, view, kind);
    engine.setViewContent(view, window);
    // A host places the view in a window of the size start-up asks for.
    QWidget* root = engine.viewWidget(view);
    root->resize(kind == QLatin1String("refine") ? QSize(520, 360) : QSize(600, 360));
    root->show();
    windows.emplace_back(window);
    frames(2);
    return window;
}

void CaptureViewsTest::push(const EncodableMap& state) { host.call(QStringLiteral("state"), state); }

void CaptureViewsTest::pushBands(const std::vector<double>& bands) {
    host.call(QStringLiteral("bands"), EncodableValue(uiengine::Float64List(bands.begin(), bands.end())));
}

void CaptureViewsTest::frame() {
    settle();
    engine.runFrame();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CaptureViewsTest::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void CaptureViewsTest::advance(Millis by) {
    clock.advance(by);
    frame();
}

std::vector<EncodableMap> CaptureViewsTest::callsOf(const QString& method) const {
    std::vector<EncodableMap> found;
    for (const EncodableValue& arguments : host.argumentsOf(method)) found.push_back(arguments.toMap());
    return found;
}

QStringList CaptureViewsTest::actions() const {
    QStringList names;
    for (const EncodableMap& call : callsOf(QStringLiteral("action"))) names << call.getString(QStringLiteral("action"));
    return names;
}

EncodableMap CaptureViewsTest::lastAction() const {
    const std::vector<EncodableMap> all = callsOf(QStringLiteral("action"));
    if (all.empty()) {
        ADD_FAILURE() << "no action was sent";
        return {};
    }
    return all.back();
}

void CaptureViewsTest::press(CapturePanelWindow* window, int key, bool repeat) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QWidget* target = QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget())
                          ? QApplication::focusWidget()
                          : window;
    QApplication::sendEvent(target, &event);
    settle();
}

void CaptureViewsTest::click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
    settle();
}

QStringList CaptureViewsTest::reportContexts() const {
    QStringList contexts;
    for (const Report& report : reports) contexts << report.context + u':' + report.text;
    return contexts;
}

EncodableMap visibleState(const QString& kind, int64_t revision, const EncodableMap& extra) {
    EncodableMap state{{QStringLiteral("kind"), kind}, {QStringLiteral("revision"), revision}, {QStringLiteral("visible"), true}};
    for (const auto& [key, value] : extra) state.set(key, value);
    return state;
}

EncodableMap hiddenState(const QString& kind, int64_t revision) {
    return EncodableMap{{QStringLiteral("kind"), kind}, {QStringLiteral("revision"), revision}, {QStringLiteral("visible"), false}};
}

}  // namespace tamvo::test
