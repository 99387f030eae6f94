#include "dictate_fixture.h"

#include "product_bridge.h"
#include "product_wire.h"

#include <QCoreApplication>

namespace tamvo::test {

namespace test_dictate_fixture {

// The picker's window, reduced to a count of the windows made.
class CountedView final : public PresetPickerView {
public:
    explicit CountedView(int& count) { ++count; }
    void setRows(const std::array<QString, 3>&) override {}
    void present(const QRectF&) override {}
};

BubbleShot shotOf(const CaptureBubbleModel& model) {
    BubbleShot shot;
    shot.phase = model.phase.kind();
    shot.message = model.phase.payload();
    shot.label = model.label;
    shot.selectionPartCount = model.selectionPartCount;
    shot.isHold = model.isHold;
    shot.latchOpen = model.latchOpen;
    shot.latchIndex = model.latchIndex;
    shot.latchCount = model.latchCount;
    shot.canRetry = static_cast<bool>(model.onRetry);
    shot.heldText = model.heldText;
    shot.canCopy = static_cast<bool>(model.onCopy);
    shot.canPasteHere = static_cast<bool>(model.onPasteHere);
    return shot;
}

}  // namespace test_dictate_fixture

using test_dictate_fixture::CountedView;
using test_dictate_fixture::shotOf;

void PrintTo(const BubbleShot& shot, std::ostream* os) {
    if (shot.hidden) {
        *os << "{hidden}";
        return;
    }
    *os << "{phase " << static_cast<int>(shot.phase) << " \"" << shot.message.toStdString() << "\" label \""
        << shot.label.toStdString() << "\" parts " << shot.selectionPartCount << " hold " << shot.isHold << " latch "
        << shot.latchOpen << ' ' << shot.latchIndex << '/' << shot.latchCount << " retry " << shot.canRetry << " held \""
        << shot.heldText.toStdString() << "\" copy " << shot.canCopy << " paste " << shot.canPasteHere << '}';
}

// ---- RecordingBubbleHosts ----

void RecordingBubbleHosts::showAssistant(std::shared_ptr<CaptureBubbleModel>, VoiceRecorder&) {
    ADD_FAILURE() << "dictation drew in the assistant panel";
}

void RecordingBubbleHosts::hideAssistant() { ADD_FAILURE() << "dictation hid the assistant panel"; }

void RecordingBubbleHosts::showDictate(std::shared_ptr<CaptureBubbleModel> shown, VoiceRecorder&) {
    model = std::move(shown);
    shots.push_back(shotOf(*model));
}

void RecordingBubbleHosts::hideDictate() {
    BubbleShot hidden;
    hidden.hidden = true;
    shots.push_back(hidden);
}

BubbleShot RecordingBubbleHosts::last() const {
    if (shots.empty()) {
        BubbleShot hidden;
        hidden.hidden = true;
        return hidden;
    }
    return shots.back();
}

void RecordingBubbleHosts::tap() {
    ASSERT_TRUE(model);
    const auto action = model->onTap;
    action();
}

void RecordingBubbleHosts::retry() {
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->onRetry);
    const auto action = model->onRetry;
    action();
}

void RecordingBubbleHosts::copy() {
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->onCopy);
    const auto action = model->onCopy;
    action();
}

void RecordingBubbleHosts::pasteHere() {
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->onPasteHere);
    const auto action = model->onPasteHere;
    action();
}

// ---- ProductEnd ----

ProductEnd::ProductEnd(uiengine::BinaryMessenger* messenger) : FakeMethodEnd(messenger, productwire::channelName()) {
    FakeMethodEnd::answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method != QLatin1String("runDictate")) {
            result.success();
        } else if (hold) {
            held().push_back(std::move(result));
        } else if (errorMessage) {
            result.error(errorCode, *errorMessage);
        } else {
            result.success(answer);
        }
    });
}

// ---- DictateFixture ----

DictateFixture::DictateFixture() : messengers(uiengine::BinaryMessenger::createPair()) {
    auto input = std::make_unique<os::FakeAudioInput>();
    microphone = input.get();
    microphone->setInputFormat(os::AudioFormat{sampleRate, 1, os::SampleFormat::float32});
    recorder = std::make_unique<VoiceRecorder>(std::move(input), permissions);

    screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});

    // The editor in front, its focused field holding a selection.
    workspace.addApplication(editor);
    const os::AxElement app = accessibility.addApplication(editor.pid, editor.localizedName);
    const os::AxElement window = accessibility.addElement(app, QStringLiteral("AXWindow"));
    field = accessibility.addTextField(window, QStringLiteral("Dear team, please review"), os::AxRange{11, 13});
    accessibility.setFocused(field);
    workspace.bringToFront(editor.pid);
    events.setPostHook([this](const os::FakeEventTap::PostedKeyStroke& key) {
        if (!editorPastes || key.flags != os::EventFlags::command || key.keyCode != TextSelectionManager::pasteKeyCode)
            return;
        if (const auto text = pasteboard.string()) accessibility.setAttribute(field, QStringLiteral("AXSelectedText"), *text);
    });

    ProductBridge::resetForTesting();
    ProductBridge::setChannel(uiengine::MethodChannel(messengers.first.get(), productwire::channelName()));
    ProductBridge::markReady();
    product = std::make_unique<ProductEnd>(messengers.second.get());

    makeEngine();
    engine->apply(VoiceGestureModifier::option, QString(), {}, true, true);
    engine->armDetector();
}

void DictateFixture::makeEngine() {
    engine.reset();
    settle();
    engine = std::make_unique<DictateEngine>(DictateEngine::Services{
        *recorder, events, permissions, workspace, screens, selection, *engineHosts, hotkeys,
        [this] { return std::make_unique<CountedView>(pickerViews); }});
    engine->hooks = EngineHooks{
        [this](const QString& message) { notes << message; },
        [this] { return captureAllowed; },
        [this] { return signedIn; },
        [this] { return formRecording; },
        [this] { ++deskShown; },
        [this] { ++signInsOpened; },
        [this] { ++dictateSettingsOpened; }};
    engine->hooks.keptOwner = [this] { return signedIn ? keptOwner : KeptOwner{}; };
    engine->onState = [this](const uiengine::EncodableMap& snapshot) { reports.push_back(snapshot); };
}

DictateFixture::~DictateFixture() {
    engine.reset();
    product.reset();
    settle();
    ProductBridge::resetForTesting();
}

void DictateFixture::settle() {
    for (int round = 0; round < 6; ++round) QCoreApplication::processEvents();
}

void DictateFixture::run(int ms) {
    for (int step = 0; step < ms; ++step) {
        clock.advance(std::chrono::milliseconds(1));
        settle();
    }
}

void DictateFixture::feed(int ms, float level) {
    for (int done = 0; done < ms; done += 10) {
        clock.advance(std::chrono::milliseconds(10));
        std::vector<float> samples(framesPerBuffer);
        for (int i = 0; i < framesPerBuffer; ++i) samples[static_cast<size_t>(i)] = (i % 2 == 0) ? level : -level;
        microphone->feed(os::AudioBuffer::fromFloat(sampleRate, 1, samples));
        settle();
    }
}

void DictateFixture::speak(int quietMs, int voiceMs) {
    feed(quietMs, 0.002f);
    feed(voiceMs, 0.05f);
}

void DictateFixture::doubleTap(quint64 flag) {
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(150);
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(60);
}

void DictateFixture::tapAndHold(int heldMs, quint64 flag) {
    events.setModifiers(flag);
    run(80);
    events.setModifiers(0);
    run(150);
    events.setModifiers(flag);
    run(heldMs);
    events.setModifiers(0);
    run(40);
}

void DictateFixture::pressKey(quint16 keyCode, bool isRepeat, os::FakeEventTap::Destination destination) {
    os::InputEvent down;
    down.type = os::InputEventType::keyDown;
    down.keyCode = keyCode;
    down.isRepeat = isRepeat;
    events.inject(down, destination);
    os::InputEvent up = down;
    up.type = os::InputEventType::keyUp;
    events.inject(up, destination);
    settle();
}

CapturePreset DictateFixture::preset(const QString& id, const QString& label, std::optional<int64_t> slot) {
    return CapturePreset{id, label.toLower(), label, QStringLiteral("paste"), slot};
}

std::vector<CapturePreset> DictateFixture::syncedPresets() {
    return {preset(QStringLiteral("s-raw"), QStringLiteral("RAW"), 1), preset(QStringLiteral("s-clean"), QStringLiteral("CLEAN"), 2),
            preset(QStringLiteral("s-en"), QStringLiteral("EN"), 3)};
}

void DictateFixture::applySynced(const QString& activeId) {
    engine->apply(VoiceGestureModifier::option, activeId, syncedPresets(), true, true);
}

void DictateFixture::startTakeAndSpeak(int voiceMs) {
    doubleTap();
    ASSERT_EQ(engine->state(), QStringLiteral("listening"));
    speak(200, voiceMs);
}

QStringList DictateFixture::states() const {
    QStringList list;
    for (const uiengine::EncodableMap& report : reports) list << report.getString(QStringLiteral("state"));
    return list;
}

QString DictateFixture::fieldValue() {
    return accessibility.attribute(field, QStringLiteral("AXValue"))
        .as<QString>()
        .value_or(QStringLiteral("<none>"));
}

const uiengine::EncodableMap* DictateFixture::lastRequest() const {
    for (auto call = product->calls().rbegin(); call != product->calls().rend(); ++call) {
        if (call->method == QLatin1String("runDictate") && call->arguments.isMap()) return &call->arguments.toMap();
    }
    return nullptr;
}

bool DictateFixture::runUntilState(const QString& state, int limitMs) {
    for (int step = 0; step < limitMs; ++step) {
        if (engine->state() == state) return true;
        run(1);
    }
    return engine->state() == state;
}

}  // namespace tamvo::test
