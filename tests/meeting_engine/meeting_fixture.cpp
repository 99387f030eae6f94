#include "meeting_fixture.h"

#include "product_bridge.h"
#include "product_wire.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tamvo::test {

using uiengine::EncodableMap;

namespace {

// A square wave of `frames` frames whose root mean square is `level`.
std::vector<float> square(int frames, float level) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = (i % 2 == 0) ? level : -level;
    return samples;
}

}  // namespace

MeetingProductEnd::MeetingProductEnd(uiengine::BinaryMessenger* messenger)
    : FakeMethodEnd(messenger, productwire::channelName()) {
    FakeMethodEnd::answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("followMeeting")) {
            if (holdFollow) heldFollows.push_back(std::move(result));
            else result.success(summarized);
        } else if (call.method != QLatin1String("runMeetingSession")) {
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

// ---- RecorderFixture ----

RecorderFixture::RecorderFixture() {
    auto input = std::make_unique<os::FakeAudioInput>();
    microphone = input.get();
    microphone->setInputFormat(os::AudioFormat{micRate, micChannels, os::SampleFormat::float32});
    auto system = std::make_unique<os::FakeSystemAudioCapture>();
    systemAudio = system.get();
    recorder = std::make_unique<DualAudioRecorder>(DualAudioRecorder::Services{
        std::move(input), std::move(system), writer, [this] { return folder.path(); }});
}

RecorderFixture::~RecorderFixture() = default;

void RecorderFixture::settle() {
    for (int round = 0; round < 6; ++round) QCoreApplication::processEvents();
}

void RecorderFixture::record(int ms, float micLevel, float systemLevel) {
    for (int done = 0; done < ms; done += 10) {
        microphone->feed(os::AudioBuffer::fromFloat(micRate, micChannels, square(micRate / 100, micLevel)));
        if (systemLevel > 0) systemAudio->feed(os::AudioBuffer::fromFloat(44100, 1, square(441, systemLevel)));
        clock.advance(std::chrono::milliseconds(10));
        settle();
    }
}

void RecorderFixture::start() {
    run(recorder->startRecording());
    settle();
}

// ---- MeetingFixture ----

MeetingFixture::MeetingFixture() : messengers(uiengine::BinaryMessenger::createPair()) {
    permissions.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
    screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
    ProductBridge::resetForTesting();
    ProductBridge::setChannel(uiengine::MethodChannel(messengers.first.get(), productwire::channelName()));
    ProductBridge::markReady();
    product = std::make_unique<MeetingProductEnd>(messengers.second.get());

    makeEngine();
}

void MeetingFixture::makeEngine() {
    engine.reset();
    engine = std::make_unique<MeetingEngine>(MeetingEngine::Services{
        *recorder, panels, meetingDefaults, permissions, [this] { return keptPath(); }, [this] { return legacyPath(); }});
    engine->hooks = EngineHooks{[this](const QString& message) { notes << message; },
                                [this] { return gateOpen; },
                                [] { return true; },
                                [this] { return formRecording; },
                                [this] { ++deskShown; },
                                {}};
    engine->hooks.keptOwner = [this] { return owner; };
}

MeetingFixture::~MeetingFixture() {
    engine.reset();
    ProductBridge::resetForTesting();
}

void MeetingFixture::startMeeting() {
    engine->startMeeting();
    settle();
}

EncodableMap MeetingFixture::panel() const {
    const EncodableMap* state = panels.snapshot(CapturePanelsHost::meetingKind);
    return state ? *state : EncodableMap{};
}

bool MeetingFixture::panelVisible() const { return panel().getBool(QStringLiteral("visible")); }

void MeetingFixture::panelAction(const QString& action, const EncodableMap& arguments) {
    if (panels.meetingAction) panels.meetingAction(action, arguments);
    settle();
}

std::optional<EncodableMap> MeetingFixture::lastRequest() const {
    const auto all = product->argumentsOf(QStringLiteral("runMeetingSession"));
    if (all.empty() || !all.back().isMap()) return std::nullopt;
    return all.back().toMap();
}

QStringList MeetingFixture::keptFiles() const {
    QStringList files;
    for (const QString& item : QDir(keptPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files << QDir(keptPath() + u'/' + item).entryList(QDir::Files, QDir::Name);
    return files;
}

QString MeetingFixture::keptFile(const QString& name) const {
    for (const QString& item : QDir(keptPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(keptPath() + u'/' + item + u'/' + name)) return keptPath() + u'/' + item + u'/' + name;
    return {};
}

void MeetingFixture::run(int ms) {
    for (int done = 0; done < ms; done += 10) {
        clock.advance(std::chrono::milliseconds(10));
        settle();
    }
}

}  // namespace tamvo::test
