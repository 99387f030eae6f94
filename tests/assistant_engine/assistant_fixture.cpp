#include "assistant_fixture.h"

#include "product_bridge.h"
#include "product_wire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tamvo::test {

namespace test_assistant_fixture {

// The picker's window of the dictation engine, never looked at here.
class SilentPickerView final : public PresetPickerView {
public:
    void setRows(const std::array<QString, 3>&) override {}
    void present(const QRectF&) override {}
};

}  // namespace test_assistant_fixture

using uiengine::EncodableMap;
using uiengine::EncodableValue;

// ---- AssistantBubbleHosts ----

void AssistantBubbleHosts::showAssistant(std::shared_ptr<CaptureBubbleModel> shown, VoiceRecorder&) {
    model = std::move(shown);
    visible = true;
    ++shows;
}

void AssistantBubbleHosts::hideAssistant() {
    visible = false;
    ++hides;
}

void AssistantBubbleHosts::showDictate(std::shared_ptr<CaptureBubbleModel>, VoiceRecorder&) {}

void AssistantBubbleHosts::hideDictate() {}

// ---- AssistantProductEnd ----

AssistantProductEnd::AssistantProductEnd(uiengine::BinaryMessenger* messenger)
    : FakeMethodEnd(messenger, productwire::channelName()) {
    FakeMethodEnd::answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (holding.contains(call.method)) {
            _held[call.method].push_back(std::move(result));
        } else if (const auto error = errors.find(call.method); error != errors.end()) {
            result.error(errorCode, error->second);
        } else if (const auto answer = answers.find(call.method); answer != answers.end()) {
            result.success(answer->second);
        } else {
            result.success();
        }
    });
}

void AssistantProductEnd::release(const QString& method, EncodableValue value, std::optional<QString> error) {
    auto& held = _held[method];
    ASSERT_FALSE(held.empty()) << method.toStdString();
    const uiengine::MethodResult result = held.front();
    held.erase(held.begin());
    if (error) result.error(QStringLiteral("failed"), *error);
    else result.success(std::move(value));
}

int AssistantProductEnd::heldCount(const QString& method) const {
    const auto found = _held.find(method);
    return found == _held.end() ? 0 : static_cast<int>(found->second.size());
}

int AssistantProductEnd::count(const QString& method) const { return static_cast<int>(argumentsOf(method).size()); }

// ---- AssistantFixture ----

AssistantFixture::AssistantFixture() : messengers(uiengine::BinaryMessenger::createPair()) {
    auto input = std::make_unique<os::FakeAudioInput>();
    microphone = input.get();
    microphone->setInputFormat(os::AudioFormat{sampleRate, 1, os::SampleFormat::float32});
    recorder = std::make_unique<VoiceRecorder>(std::move(input), permissions);
    screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
    workspace.addApplication(editor);
    workspace.bringToFront(editor.pid);

    ProductBridge::resetForTesting();
    ProductBridge::setChannel(uiengine::MethodChannel(messengers.first.get(), productwire::channelName()));
    ProductBridge::markReady();
    product = std::make_unique<AssistantProductEnd>(messengers.second.get());
    product->answers[QStringLiteral("startAssistantAudio")] = EncodableMap{{QStringLiteral("live"), true}};
    product->answers[QStringLiteral("finishAssistantAudio")] = EncodableMap{{QStringLiteral("text"), QStringLiteral("hello")}};
    product->answers[QStringLiteral("openAssistant")] = EncodableMap{{QStringLiteral("sessionId"), QStringLiteral("live-1")}};

    engine = std::make_unique<capture::AssistantEngine>(capture::AssistantEngine::Services{
        *recorder, events, permissions, workspace, defaults, selection, hosts, hotkeys, &speech,
        [this] { return panelKeyTap; }, [this] { return keptFolder.path(); }});
    engine->hooks = EngineHooks{[this](const QString& message) { notes << message; },
                                [this] { return captureAllowed; },
                                [] { return true; },
                                [this] { return formRecording; },
                                [this] { ++deskShown; },
                                [] {}};
    engine->hooks.keptOwner = [this] { return keptOwner; };
    engine->onState = [this](const EncodableMap& snapshot) { reports.push_back(snapshot); };
    engine->gesture = VoiceGestureModifier::command;
    engine->armDetector();
}

void AssistantFixture::makeDictation() {
    dictation = std::make_unique<DictateEngine>(DictateEngine::Services{
        *recorder, events, permissions, workspace, screens, selection, hosts, hotkeys,
        [] { return std::make_unique<test_assistant_fixture::SilentPickerView>(); }});
    dictation->hooks = EngineHooks{[](const QString&) {}, [] { return true; }, [] { return true; },
                                   [] { return false; }, [] {}, [] {}};
    dictation->apply(VoiceGestureModifier::option, QString(), {}, true, true);
    dictation->armDetector();
}

AssistantFixture::~AssistantFixture() {
    engine.reset();
    dictation.reset();
    settle();
    product.reset();
    settle();
    ProductBridge::resetForTesting();
}

void AssistantFixture::settle() {
    for (int round = 0; round < 6; ++round) QCoreApplication::processEvents();
}

void AssistantFixture::run(int ms) {
    for (int step = 0; step < ms; ++step) {
        clock.advance(std::chrono::milliseconds(1));
        settle();
    }
}

bool AssistantFixture::waitUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        settle();
        if (done()) return true;
        QThread::msleep(1);
    }
    return done();
}

void AssistantFixture::drainFor(int realMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < realMs) {
        settle();
        QThread::msleep(1);
    }
}

void AssistantFixture::feedFrames(int frames, float level) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = (i % 2 == 0) ? level : -level;
    microphone->feed(os::AudioBuffer::fromFloat(sampleRate, 1, samples));
}

void AssistantFixture::feed(int ms, float level) {
    for (int done = 0; done < ms; done += 10) {
        clock.advance(std::chrono::milliseconds(10));
        feedFrames(framesPerBuffer, level);
        settle();
    }
}

void AssistantFixture::doubleTap(quint64 flag) {
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(150);
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(60);
}

void AssistantFixture::tapAndHold(int heldMs, quint64 flag) {
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(150);
    events.setModifiers(flag);
    run(heldMs);
    events.setModifiers(0);
    run(40);
}

void AssistantFixture::tapOnce(quint64 flag) {
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(40);
}

void AssistantFixture::pressEscape() {
    os::InputEvent down;
    down.type = os::InputEventType::keyDown;
    down.keyCode = os::KeyCodes::escape;
    events.inject(down, os::FakeEventTap::Destination::otherApplication);
    settle();
}

void AssistantFixture::startTake() {
    doubleTap();
    ASSERT_EQ(engine->state(), QStringLiteral("recording"));
}

bool AssistantFixture::waitUntilState(const QString& state) {
    return waitUntil([&] { return engine->state() == state; });
}

bool AssistantFixture::runUntilState(const QString& state, int limitMs) {
    for (int step = 0; step < limitMs; ++step) {
        if (engine->state() == state) return true;
        run(1);
    }
    return engine->state() == state;
}

void AssistantFixture::answerAssistantCalls() {
    for (const QString& method : {QStringLiteral("runAssistantText"), QStringLiteral("commitAssistant"),
                                 QStringLiteral("workspaceAction"), QStringLiteral("undoAssistantTurn"),
                                 QStringLiteral("cancelAssistantAudio")})
        product->answers.try_emplace(method, EncodableMap{});
}

void AssistantFixture::openComposer() {
    engine->typeFromDock();
    settle();
    ASSERT_EQ(engine->state(), QStringLiteral("typing"));
}

void AssistantFixture::sendTyped(const QString& text) {
    ASSERT_TRUE(hosts.model && hosts.model->onSendText);
    const CaptureBubbleContent::TextAction send = hosts.model->onSendText;
    send(text);
    settle();
}

bool AssistantFixture::typedTurn(const QString& text, const EncodableMap& result) {
    answerAssistantCalls();
    product->answers[QStringLiteral("commitAssistant")] = result;
    if (engine->state() == kEngineIdle) {
        engine->typeFromDock();
        settle();
    }
    if (engine->state() != QStringLiteral("typing") && engine->state() != QStringLiteral("showingReply")) return false;
    const size_t before = engine->replies().size();
    sendTyped(text);
    if (!runUntilState(QStringLiteral("loading"), 10)) return false;
    return runUntilState(QStringLiteral("showingReply"), 2000) && engine->replies().size() == before + 1;
}

QStringList AssistantFixture::states() const {
    QStringList list;
    for (const EncodableMap& report : reports) list << report.getString(QStringLiteral("state"));
    return list;
}

std::vector<QByteArray> AssistantFixture::chunks() const {
    std::vector<QByteArray> list;
    for (const EncodableValue& arguments : product->argumentsOf(QStringLiteral("appendAssistantAudio")))
        list.push_back(arguments.isMap() ? arguments.toMap().getBytes(QStringLiteral("pcm")) : QByteArray());
    return list;
}

EncodableMap AssistantFixture::lastArguments(const QString& method) const {
    const std::vector<EncodableValue> all = product->argumentsOf(method);
    if (all.empty() || !all.back().isMap()) return {};
    return all.back().toMap();
}

std::vector<int> AssistantFixture::positionsOf(const QString& method) const {
    std::vector<int> positions;
    const auto& calls = product->calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method == method) positions.push_back(static_cast<int>(i));
    return positions;
}

}  // namespace tamvo::test
