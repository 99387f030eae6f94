#include "channel_fakes.h"

#include "capture_log.h"
#include "ui_channel_fixture.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>

namespace tamvo::test {

using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResponse;
using uiengine::MethodResult;

FakeMethodEnd::FakeMethodEnd(uiengine::BinaryMessenger* messenger, QString channel)
    : _channel(messenger, std::move(channel)) {
    _channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
        _calls.push_back(call);
        if (_script) _script(call, std::move(result));
        else result.success();
    });
}

FakeMethodEnd::~FakeMethodEnd() { _channel.clearMethodCallHandler(); }

void FakeMethodEnd::answerMethod(const QString& method, EncodableValue value) {
    answer([method, value](const MethodCall& call, MethodResult result) {
        result.success(call.method == method ? value : EncodableValue());
    });
}

void FakeMethodEnd::remove() { _channel.clearMethodCallHandler(); }

QStringList FakeMethodEnd::methods() const {
    QStringList names;
    for (const MethodCall& call : _calls) names.append(call.method);
    return names;
}

MethodResponse FakeMethodEnd::call(const QString& method, const EncodableValue& arguments) {
    auto answer = std::make_shared<std::optional<MethodResponse>>();
    _channel.invokeMethod(method, arguments, [answer](const MethodResponse& response, bool) { *answer = response; });
    for (int round = 0; round < 200 && !*answer; ++round) QCoreApplication::processEvents();
    if (!*answer) {
        ADD_FAILURE() << "no answer to " << method.toStdString();
        return MethodResponse::error(QStringLiteral("no-answer"));
    }
    settle();
    return **answer;
}

std::vector<EncodableValue> FakeMethodEnd::argumentsOf(const QString& method) const {
    std::vector<EncodableValue> found;
    for (const MethodCall& call : _calls) {
        if (call.method == method) found.push_back(call.arguments);
    }
    return found;
}

struct FakeEventSource::State : uiengine::StreamHandler {
    std::shared_ptr<uiengine::EventSink> sink;
    int listens = 0;

    std::optional<uiengine::MethodResponse> onListen(const EncodableValue&, std::shared_ptr<uiengine::EventSink> s) override {
        sink = std::move(s);
        ++listens;
        return std::nullopt;
    }
    std::optional<uiengine::MethodResponse> onCancel(const EncodableValue&) override {
        sink.reset();
        return std::nullopt;
    }
};

FakeEventSource::FakeEventSource(uiengine::BinaryMessenger* messenger, QString channel)
    : _state(std::make_shared<State>()) {
    uiengine::EventChannel(messenger, std::move(channel)).setStreamHandler(_state);
}

bool FakeEventSource::listening() const { return _state->sink != nullptr; }

int FakeEventSource::listenCount() const { return _state->listens; }

void FakeEventSource::send(const EncodableValue& event) {
    if (_state->sink) _state->sink->success(event);
}

void FakeEventSource::fail(const QString& code, const QString& message) {
    if (_state->sink) _state->sink->error(code, message);
}

namespace channel_fakes {
QByteArray logBytes() {
    CaptureLog::waitUntilWritten();
    QFile file(CaptureLog::filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}
}  // namespace
using namespace channel_fakes;

LogTail::LogTail() { _start = logBytes().size(); }

QStringList LogTail::lines() const {
    const QString text = QString::fromUtf8(logBytes().mid(_start));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList LogTail::matching(const QString& needle) const { return lines().filter(needle); }

UiChannelTest::UiChannelTest() : pair(uiengine::BinaryMessenger::createPair()) { NativeChannels::bind(pair.second.get()); }

UiChannelTest::~UiChannelTest() { NativeChannels::bind(nullptr); }

void UiChannelTest::settle() { tamvo::test::settle(); }

void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace tamvo::test
